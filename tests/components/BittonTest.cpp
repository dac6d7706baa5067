#include "components/Bitton.h"

#include "platform/ui/Idle.h"
#include "tests/components/WindowHost.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// The window the tests' components live in.
struct Host : WindowHost {
    Host() : WindowHost(200, 120) {}
};

// A 10 x 8 red picture whose bottom-left pixel (and so the transparent colour) is white.
QImage RedPicture()
{
    QImage picture(10, 8, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    picture.setPixel(0, 7, qRgb(255, 255, 255));
    return picture;
}

TEST(Caption, AmpersandsShowAndMarkTheAccelerator)
{
    struct Case {
        const char* caption;
        const char* shown;
        int accelerator;
    } cases[] = {
        {"A&&B", "A&B", -1}, {"&Open", "Open", 0}, {"Save &As", "Save As", 5}, {"a&&&b", "a&b", 2}, {"end&", "end", -1},
        {"&&", "&", -1},     {"", "", -1},
    };
    for (const Case& c : cases) {
        int accel = -2;
        EXPECT_EQ(CaptionShownText(QString::fromUtf8(c.caption), &accel), QString::fromUtf8(c.shown)) << c.caption;
        EXPECT_EQ(accel, c.accelerator) << c.caption;
    }
    EXPECT_TRUE(IsCaptionAccelerator("Save &As", Qt::Key_A));
    EXPECT_FALSE(IsCaptionAccelerator("A&&B", Qt::Key_B));
    EXPECT_FALSE(IsCaptionAccelerator("Open", Qt::Key_O));
}

TEST(Bitton, WithoutImageOrActionPaintsNothing)
{
    TBitton button;
    EXPECT_EQ(button.size(), QSize(30, 20));
    button.Repaint();
    const QImage& surface = button.Surface();
    EXPECT_FALSE(button.HasFaces());
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            ASSERT_EQ(PixelOf(surface, x, y), ColorToRGB(clBtnFace)) << x << "," << y;
}

TEST(Bitton, FacesHaveBevelsGradientAndEmbossedDisabledPicture)
{
    TBitton button;
    button.SetImage(RedPicture());
    button.Repaint();
    QImage normal = button.Surface().copy();
    const TColor highlight = ColorToRGB(clBtnHighlight), shadow = ColorToRGB(clBtnShadow);
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_EQ(PixelOf(normal, 0, 0), highlight);
    EXPECT_EQ(PixelOf(normal, 29, 0), face); // the outermost corners of a bevel are button face
    EXPECT_EQ(PixelOf(normal, 0, 19), face);
    EXPECT_EQ(PixelOf(normal, 29, 10), shadow);
    EXPECT_EQ(PixelOf(normal, 10, 19), shadow);
    EXPECT_EQ(PixelOf(normal, 5, 1), RGB(233, 231, 227));       // top of the gradient: highlight and face averaged
    EXPECT_EQ(PixelOf(normal, 10, 6), RGB(255, 0, 0));          // picture centred at ((30-10)/2, (20-8)/2)
    EXPECT_EQ(PixelOf(normal, 10, 13), PixelOf(normal, 9, 13)); // its white corner is transparent

    button.SetEnabled(false);
    EXPECT_TRUE(button.isEnabled()); // the window itself stays enabled
    button.Repaint();
    QImage disabled = button.Surface().copy();
    EXPECT_EQ(PixelOf(disabled, 0, 0), face); // no bevel, flat face
    EXPECT_EQ(PixelOf(disabled, 29, 19), face);
    // Red's brightness is 0.299 * 255 / 511 of the way from shadow (128) to highlight (255).
    EXPECT_EQ(PixelOf(disabled, 10, 6), RGB(146, 146, 146));
    EXPECT_EQ(PixelOf(disabled, 10, 13), face);
}

TEST(Bitton, CaptionUnderThePictureShowsInBothFaces)
{
    TBitton button;
    button.resize(60, 40);
    button.ShowText = true;
    button.SetCaption("A&&B");
    button.SetImage(RedPicture());
    button.Repaint();
    TBitmap measure;
    const int textHeight = measure.Canvas()->TextHeight(QString("A&B"));
    const int top = (40 - 8) / 2 - textHeight / 2; // the picture moves up by half the text's height
    QImage normal = button.Surface().copy();
    EXPECT_EQ(PixelOf(normal, 25, top), RGB(255, 0, 0));
    EXPECT_NE(PixelOf(normal, 25, top - 1), RGB(255, 0, 0));

    // The darkest ink under the picture: the caption's colour, dimmed on the disabled face.
    auto darkestInk = [&](const QImage& image) {
        int darkest = 255;
        for (int y = top + 8; y < std::min(40, top + 8 + textHeight); ++y)
            for (int x = 2; x < 58; ++x)
                darkest = std::min(darkest, GetRValue(PixelOf(image, x, y)));
        return darkest;
    };
    EXPECT_LT(darkestInk(normal), 60);
    button.SetEnabled(false);
    button.Repaint();
    const int dimmed = darkestInk(button.Surface());
    EXPECT_GE(dimmed, 106); // the mean of button text and face
    EXPECT_LT(dimmed, 150);
}

TEST(Bitton, LowColourDepthFacesAreFlatWithShadowedDisabledPicture)
{
    TBitmap picture;
    picture.Assign(RedPicture());
    TBitmap strip;
    BuildButtonFaces(strip, picture, 30, 20, nullptr, 8);
    const QImage& image = strip.Image();
    ASSERT_EQ(image.size(), QSize(90, 20));
    EXPECT_EQ(PixelOf(image, 5, 1), ColorToRGB(clBtnFace));
    EXPECT_EQ(PixelOf(image, 10, 6), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(image, 41, 7), RGB(255, 0, 0)); // pressed: moved by (1, 1)
    EXPECT_EQ(PixelOf(image, 70, 6), ColorToRGB(clBtnShadow));
    EXPECT_EQ(PixelOf(image, 70, 13), ColorToRGB(clBtnFace));
}

TEST(Bitton, ClicksOnlyWhenReleasedInside)
{
    Host host;
    TBitton button;
    button.setParent(&host.window);
    button.move(20, 20);
    button.SetImage(RedPicture());
    button.show();
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };

    QTest::mousePress(host.Handle(), Qt::LeftButton, {}, host.At(&button, 5, 5));
    EXPECT_EQ(button.FaceIndex(), 1);
    button.Repaint();
    EXPECT_EQ(PixelOf(button.Surface(), 11, 7), RGB(255, 0, 0)); // the pressed face shows
    EXPECT_EQ(PixelOf(button.Surface(), 0, 0), ColorToRGB(clBtnShadow));
    QTest::mouseMove(host.Handle(), host.At(&button, 60, 50));
    EXPECT_EQ(button.FaceIndex(), 0);
    QTest::mouseRelease(host.Handle(), Qt::LeftButton, {}, host.At(&button, 60, 50));
    EXPECT_EQ(clicks, 0);

    QTest::mousePress(host.Handle(), Qt::LeftButton, {}, host.At(&button, 5, 5));
    QTest::mouseMove(host.Handle(), host.At(&button, 60, 50));
    QTest::mouseMove(host.Handle(), host.At(&button, 6, 6));
    QTest::mouseRelease(host.Handle(), Qt::LeftButton, {}, host.At(&button, 6, 6));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.FaceIndex(), 0);

    // Other buttons do nothing.
    QTest::mouseClick(host.Handle(), Qt::RightButton, {}, host.At(&button, 5, 5));
    EXPECT_EQ(clicks, 1);
}

TEST(Bitton, KeyboardNeedsFocusAllowedAndOwnEnabledState)
{
    Host host;
    TBitton button;
    button.setParent(&host.window);
    button.SetImage(RedPicture());
    button.SetCaption("&Go");
    button.show();
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };

    button.setFocus();
    QTest::keyClick(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 0); // FocusAllowed is off

    button.FocusAllowed = true;
    QTest::mouseClick(host.Handle(), Qt::LeftButton, {}, host.At(&button, 3, 3));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.hasFocus()); // a click takes the focus

    QTest::keyPress(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(button.FaceIndex(), 1);
    EXPECT_EQ(clicks, 1);
    for (int i = 0; i < 3; ++i) { // a held key repeats: only the final release clicks
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(&button, &up);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(&button, &down);
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button.FaceIndex(), 1);
    QTest::keyRelease(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(host.Handle(), Qt::Key_G);
    EXPECT_EQ(clicks, 3); // the accelerator character
    QTest::keyClick(host.Handle(), Qt::Key_H);
    EXPECT_EQ(clicks, 3);

    button.SetEnabled(false);
    QTest::keyClick(host.Handle(), Qt::Key_Space);
    QTest::keyClick(host.Handle(), Qt::Key_G);
    QTest::mouseClick(host.Handle(), Qt::LeftButton, {}, host.At(&button, 3, 3));
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(button.FaceIndex(), 2);
}

TEST(Bitton, FocusLossEndsAPress)
{
    Host host;
    TBitton button;
    TBitton other;
    button.setParent(&host.window);
    other.setParent(&host.window);
    other.move(100, 0);
    button.SetImage(RedPicture());
    button.FocusAllowed = true;
    button.show();
    other.show();
    int clicks = 0;
    button.OnClick = [&] { ++clicks; };
    button.setFocus();
    QTest::keyPress(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(button.FaceIndex(), 1);
    other.setFocus();
    EXPECT_EQ(button.FaceIndex(), 0);
    QTest::keyRelease(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
}

TEST(Bitton, ActionLendsCaptionStateIconAndExecution)
{
    TAction action;
    int executed = 0;
    action.OnExecute = [&](TAction*) { ++executed; };
    // An icon with a transparent border: the background it is put on becomes the transparent colour.
    QImage iconImage(12, 12, QImage::Format_ARGB32);
    iconImage.fill(Qt::transparent);
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x)
            iconImage.setPixel(x, y, qRgb(0, 0, 255));
    QPixmap icon = QPixmap::fromImage(iconImage);
    action.setIcon(QIcon(icon));
    action.setText("&Play");

    TBitton button;
    button.SetAction(&action);
    EXPECT_EQ(button.Caption(), QString("&Play"));
    button.Repaint();
    EXPECT_TRUE(button.HasFaces());
    EXPECT_TRUE(button.GetImage()->Empty()); // the faces keep the icon, the image does not
    EXPECT_EQ(PixelOf(button.Surface(), 9 + 2, 4 + 2), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(button.Surface(), 9, 4), PixelOf(button.Surface(), 8, 4)); // border shows the face

    button.Click();
    EXPECT_EQ(executed, 1);
    action.setEnabled(false);
    EXPECT_FALSE(button.GetEnabled());
}

TEST(HelpButton, OpensTheTopicThenRunsOnClick)
{
    std::vector<std::string> calls;
    SetHelpHandler([&](const std::string& topic) { calls.push_back("help " + topic); });
    THelpButton button;
    button.OnClick = [&] { calls.push_back("click"); };
    button.click();
    button.SetHelpKey("FileNew.html");
    button.click();
    SetHelpHandler(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"click", "help FileNew.html", "click"}));
}

TEST(RadioAndCheck, WriteBackOnlyWhatIsChecked)
{
    QWidget group;
    int choice = 2;
    TRadio a(&group), b(&group), c(&group);
    a.Connect(choice, 1);
    b.Connect(choice, 2);
    c.Connect(choice, 3);
    EXPECT_TRUE(b.isChecked());
    c.setChecked(true);
    for (TRadio* r : {&a, &b, &c})
        r->Transfer(); // the unchecked ones leave the variable alone
    EXPECT_EQ(choice, 3);

    TRadio unbound(&group);
    unbound.setChecked(true);
    unbound.Transfer();

    bool flag = true;
    TCheck check;
    check.Connect(flag);
    EXPECT_TRUE(check.isChecked());
    check.setChecked(false);
    EXPECT_TRUE(flag);
    check.Transfer();
    EXPECT_FALSE(flag);
}

TEST(Link, ShowsDoubledAmpersandOnceAndClicksWithSpace)
{
    Host host;
    TLink link;
    link.setParent(&host.window);
    link.resize(80, 17);
    link.SetLinkText("A&&B");
    link.show();
    link.Repaint();

    // The same text drawn plainly as "A&B" must give the same pixels, on the clear surface of a control without a
    // background of its own.
    QImage expected(80, 17, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        TCanvas canvas(&expected);
        TSize extent = canvas.TextExtent(QString("A&B"));
        canvas.Brush.Style = bsClear;
        canvas.Font.Color = clWindowText;
        canvas.TextOut(0, (17 - extent.cy) / 2, QString("A&B"));
    }
    QImage actual = link.Surface().copy();
    int differing = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 80; ++x)
            differing += actual.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0);

    int clicks = 0;
    link.OnClick = [&] { ++clicks; };
    link.SetLinked(true);
    EXPECT_EQ(link.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    link.setFocus();
    QTest::keyClick(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::keyPress(host.Handle(), Qt::Key_Space);
    link.clearFocus(); // losing the focus forgets the pressed space bar
    link.setFocus();
    QTest::keyRelease(host.Handle(), Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(host.Handle(), Qt::LeftButton, {}, host.At(&link, 3, 3));
    EXPECT_EQ(clicks, 2);
    link.SetLinked(false);
    EXPECT_EQ(link.focusPolicy(), Qt::NoFocus);
}

TEST(Link, AlignsItsTextAndEngravesItWhenDisabled)
{
    QWidget parent;
    TLink link(&parent);
    link.resize(120, 17);
    link.SetLinkText("Link");
    TCanvas* canvas = link.Canvas();
    const int textWidth = canvas->TextWidth(QString("Link"));
    auto inkColumns = [&](int& first, int& last) {
        link.Repaint();
        const QImage& image = link.Surface();
        first = -1;
        last = -1;
        // Ink is what covers the clear surface.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qAlpha(image.pixel(x, y)) != 0) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
    };
    int first, last;
    inkColumns(first, last);
    EXPECT_LT(first, 3);
    link.SetAlignment(taRightJustify);
    inkColumns(first, last);
    EXPECT_GE(first, 120 - textWidth - 1);
    EXPECT_GE(last, 115);
    link.SetAlignment(taCenter);
    inkColumns(first, last);
    EXPECT_NEAR((first + last) / 2.0, 60, 3);

    link.SetLinked(true);
    link.Repaint();
    bool blue = false;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 120; ++x)
            blue |= PixelOf(link.Surface(), x, y) == clBlue;
    EXPECT_TRUE(blue); // linked text (and its underline) in blue

    link.SetEnabled(false);
    link.Repaint();
    bool highlight = false, shadow = false;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 120; ++x) {
            highlight |= PixelOf(link.Surface(), x, y) == ColorToRGB(clBtnHighlight);
            shadow |= PixelOf(link.Surface(), x, y) == ColorToRGB(clBtnShadow);
        }
    EXPECT_TRUE(highlight);
    EXPECT_TRUE(shadow);
}

// A link has no background of its own: around its text it shows what it stands on, whatever paints that (a tab page's
// pane, a self-drawn parent's colour, a panel's own background), enabled and engraved alike. The oracle is the same
// place of the window with the link hidden.
TEST(Link, StandsOnTheBackgroundBeneathIt)
{
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget& window)> ground; // builds the link's parent in the window
    } cases[] = {
        {"a frame on a tab page",
         [](QWidget& window) {
             auto* tabs = new QTabWidget(&window);
             tabs->setGeometry(0, 0, 200, 120);
             auto* page = new QWidget;
             tabs->addTab(page, QStringLiteral("转换"));
             tabs->addTab(new QWidget, QStringLiteral("输出"));
             auto* frame = new QWidget(page);
             frame->setGeometry(4, 4, 180, 60);
             tabs->show();
             return frame;
         }},
        {"a self-drawn control with a colour of its own",
         [](QWidget& window) {
             auto* control = new TCustomControl(&window);
             control->setGeometry(10, 10, 180, 60);
             control->SetColor(clWindow);
             return control;
         }},
        {"a panel that fills its own background",
         [](QWidget& window) {
             auto* panel = new QWidget(&window);
             panel->setGeometry(10, 10, 180, 60);
             QPalette palette = panel->palette();
             palette.setColor(QPalette::Window, QColor(0xC0, 0xD0, 0xE0));
             panel->setPalette(palette);
             panel->setAutoFillBackground(true);
             return panel;
         }},
    };
    for (const Case& c : cases)
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (enabled ? ", enabled" : ", disabled"));
            Host host;
            QWidget* ground = c.ground(host.window);
            ground->show();
            auto* link = new TLink(ground);
            link->setGeometry(8, 8, 120, 17);
            link->SetLinkText(QStringLiteral("音质："));
            link->SetEnabled(enabled);
            link->show();
            QApplication::sendPostedEvents(); // the tab page's layout
            const QImage shown = host.window.grab().toImage();
            link->hide();
            const QImage beneath = host.window.grab().toImage();
            // The text's cell, one pixel more for the engraving's highlight.
            const TSize extent = link->Canvas()->TextExtent(CaptionShownText(link->Caption()));
            const QPoint origin = link->mapTo(&host.window, QPoint(0, 0));
            const QRect ink(origin + QPoint(0, (link->height() - extent.cy) / 2), QSize(extent.cx + 1, extent.cy + 1));
            int around = 0, differing = 0, inked = 0;
            for (int y = origin.y(); y < origin.y() + link->height(); ++y)
                for (int x = origin.x(); x < origin.x() + link->width(); ++x) {
                    const bool differs = shown.pixel(x, y) != beneath.pixel(x, y);
                    if (ink.contains(x, y)) {
                        inked += differs;
                    } else {
                        ++around;
                        differing += differs;
                    }
                }
            EXPECT_GT(around, 0);
            EXPECT_EQ(differing, 0) << "pixels around the text unlike the background beneath";
            EXPECT_GT(inked, 0) << "the text shows";
        }
}

// A link disabled with its parent (a frame whose option is off) looks as one disabled on its own, and enabled again
// with it, as one never disabled.
TEST(Link, LooksAsItActsWhenItsParentIsDisabledOrEnabled)
{
    Host host;
    auto* frame = new QWidget(&host.window);
    frame->setGeometry(0, 0, 200, 60);
    // The face of a link enabled or not on its own, painted once with the frame as it is at first, then with the frame
    // as it is after.
    auto faceOf = [&](bool ownEnabled, bool frameAtFirst, bool frameAfter) {
        TLink link(frame);
        link.setGeometry(8, 8, 120, 17);
        link.SetLinkText(QStringLiteral("音质："));
        link.SetEnabled(ownEnabled);
        frame->setEnabled(frameAtFirst);
        frame->show();
        link.show();
        (void)link.grab();
        frame->setEnabled(frameAfter);
        return link.grab().toImage();
    };
    const QImage enabled = faceOf(true, true, true);
    const QImage disabled = faceOf(false, true, true);
    ASSERT_NE(enabled, disabled);
    EXPECT_EQ(faceOf(true, true, false), disabled) << "disabled with its frame";
    EXPECT_EQ(faceOf(true, false, true), enabled) << "enabled again with its frame";
    EXPECT_EQ(faceOf(false, false, true), disabled) << "still disabled on its own";
}

} // namespace
