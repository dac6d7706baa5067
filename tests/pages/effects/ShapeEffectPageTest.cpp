// The settings pages of pan and volume shape in a host that places them as the page dialog does, under the offscreen
// platform: the page flags and sizing, the point fields following the curve editor (and the keys that step through
// the points), Apply handing the curve to the effect, the pan's mixing choice, and the sound drawn behind the curve
// only when asked for (the pan's balance, the volume shape's envelope), read from the pixels the box painted.
#include "tests/effects/EffectFixtures.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"
#include "effects/EffectPan.h"
#include "effects/EffectVolumeShape.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/FormPan.h"
#include "pages/effects/FormVolumeShape.h"
#include "platform/ui/Color.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace EffectTest;

namespace {

class ShapePageHost {
public:
    explicit ShapePageHost(Sbase::Page* hosted, int width = 500, int height = 300) : page(hosted)
    {
        panel = new QWidget(&window);
        QWidget* form = page->CreateWindow(panel);
        form->setParent(panel);
        panel->setGeometry(0, 0, width, height);
        window.resize(width, height);
        page->SetSize(width, height);
        page->Show();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QWidget* panel;
    Sbase::Page* page;
};

class ShapePages : public ::testing::Test {
protected:
    EffectPages pages;
    ScriptedMessageSink messages;
};

template <class Form> Form& FormOf(Sbase::Page* page)
{
    auto* form = dynamic_cast<Form*>(page->CreateWindow(nullptr));
    EXPECT_NE(form, nullptr);
    return *form;
}

// Until the page's computer has filled every column, or half a minute (a loaded machine is slow, never wrong).
bool ColumnsDone(Waveformer& columns)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        QCoreApplication::processEvents();
        if (columns.ColumnCount() > 0 && columns.IsIdle(false) && columns.ValidCount() == columns.ColumnCount())
            return true;
        QTest::qWait(5);
    }
    return false;
}

// The box painted now, as the screen would show it.
QImage Painted(TShapeBox* box)
{
    box->Refresh();
    box->Repaint();
    return box->Surface();
}

// The rows, in order, where the colour shows in columns x-2..x+2 (box pixels): a grid line may cross column x.
std::vector<int> RowsOf(const QImage& image, int x, TColor colour)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int dx = -2; dx <= 2; ++dx)
            if (FromQRgb(image.pixel(x + dx, y)) == colour) {
                rows.push_back(y);
                break;
            }
    return rows;
}

int CountOf(const QImage& image, TColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += FromQRgb(image.pixel(x, y)) == colour;
    return n;
}

TEST_F(ShapePages, BothAreSizeablePagesThatApply)
{
    struct Case {
        Text name;
        const char* help;
        const char* caption;
        int minimumWidth;
    } cases[] = {{Text::Pan, "EffectPan.html", "Pan", 342},
                 {Text::ShapeVolume, "VolumeShape.html", "Volume Shape", 430}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(c.name);
        Sbase::Page* page = effect->CreatePage();
        ASSERT_NE(page, nullptr) << c.help;
        EXPECT_EQ(effect->CreatePage(), page);
        EXPECT_STREQ(page->GetHelpTopic(), c.help);
        EXPECT_EQ(page->GetFlags(), Sbase::PageIsForm | Sbase::PageHasHelp | Sbase::PageCanApply | Sbase::PageSizeable);
        auto& form = FormOf<TFormEffectShape>(page);
        EXPECT_EQ(form.windowTitle(), QString::fromLatin1(c.caption));
        EXPECT_EQ(form.minimumWidth(), c.minimumWidth);
        EXPECT_EQ(form.minimumHeight(), 150);
        {
            ShapePageHost host(page, 520, 320);
            EXPECT_EQ(form.size(), QSize(520, 320));
            // The box fills the page; the row of fields stays at its bottom right.
            EXPECT_EQ(form.ShapeBox->x(), 4);
            EXPECT_GT(form.ShapeBox->width(), 500);
            EXPECT_EQ(form.width() - (form.Y->x() + form.Y->width()), 4);
            EXPECT_EQ(form.height() - form.Y->y(), 233 - 207);
            const QRect box = form.ShapeBox->geometry();
            page->SetSize(600, 400);
            EXPECT_EQ(form.ShapeBox->size(), box.size() + QSize(80, 80));
            EXPECT_EQ(form.height() - form.Y->y(), 233 - 207);
            // Without a source there is no sound to show behind the curve.
            EXPECT_FALSE(dynamic_cast<TFormSoundShape&>(form).Waveform->isEnabled());
            EXPECT_TRUE(page->Apply());
            EXPECT_TRUE(messages.Shown.empty());
            page->Release();
        }
        EXPECT_EQ(dynamic_cast<SXEffect&>(*effect).page, nullptr);
    }
}

TEST_F(ShapePages, TheFieldsFollowTheCurrentPointAndMoveIt)
{
    EffectPtr effect = Make(Text::ShapeVolume);
    auto& volume = As<VolumeShapeEffect>(effect);
    auto source = Source(Frames(400, 2, [](int64_t i, int) { return 0.001 * i; }), 2, -1, 100);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Shape curve = volume.Curve();
    curve.count = 4;
    curve.points[0] = {0.0, 0.5};
    curve.points[1] = {1.0, 1.5};
    curve.points[2] = {2.0, 0.25};
    curve.points[3] = {4.0, 1.0};
    volume.SetShape(curve, 0);
    effect->Rewind();

    Sbase::Page* page = effect->CreatePage();
    ShapePageHost host(page);
    auto& form = FormOf<TVolumeShapeForm>(page);
    TShapeBox* box = form.ShapeBox;
    ASSERT_EQ(box->Count(), 4);
    EXPECT_EQ(box->XMax(), 4.0);
    EXPECT_EQ(box->YMax(), 2.0);
    EXPECT_EQ(box->Line(), clAqua);
    EXPECT_EQ(box->XAxis(), ShapeCurve::Time);

    // The first point: its time is the selection's start and stays there.
    EXPECT_EQ(form.Point->text(), QStringLiteral("1"));
    EXPECT_EQ(form.Point->Max(), 4.0);
    EXPECT_FALSE(form.X->isEnabled());
    EXPECT_TRUE(form.Y->isEnabled());
    EXPECT_EQ(form.Y->text(), QStringLiteral("0.5000"));
    EXPECT_FALSE(form.RemovePoint->GetEnabled());

    // Ctrl+. steps to the next point from whichever control has the keys; the key goes no further.
    form.Y->setFocus();
    QTest::keyClick(form.Y, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(box->Point(), 2);
    EXPECT_EQ(form.Point->text(), QStringLiteral("2"));
    EXPECT_EQ(form.Y->text(), QStringLiteral("1.5000"));
    EXPECT_TRUE(form.X->isEnabled());
    EXPECT_EQ(form.X->Min(), box->PointAt(0).x + box->Spacing());
    EXPECT_EQ(form.X->Max(), box->PointAt(2).x - box->Spacing());
    EXPECT_TRUE(form.RemovePoint->GetEnabled());

    // Typing moves the point, within where it may go.
    form.X->setText(QStringLiteral("1.5"));
    EXPECT_EQ(box->PointAt(1).x, 1.5);
    form.X->setText(QStringLiteral("9"));
    EXPECT_EQ(box->PointAt(1).x, 2.0 - box->Spacing());
    form.Y->setText(QStringLiteral("1.75"));
    EXPECT_EQ(box->PointAt(1).y, 1.75);

    // Ctrl+, steps back and stops at the first point.
    QTest::keyClick(box, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(form.Point, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(box->Point(), 1);
    EXPECT_EQ(form.Point->text(), QStringLiteral("1"));
    EXPECT_FALSE(form.RemovePoint->GetEnabled());

    // The last point, chosen in the field: not removable, its time fixed at the end.
    form.Point->setText(QStringLiteral("4"));
    EXPECT_EQ(box->Point(), 4);
    EXPECT_FALSE(form.RemovePoint->GetEnabled());
    EXPECT_FALSE(form.X->isEnabled());
    QTest::keyClick(form.Point, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(box->Point(), 4);

    // Adding from the last point halves the segment before it; the fields show the new point and count.
    form.AddPoint->Click();
    ASSERT_EQ(box->Count(), 5);
    EXPECT_EQ(box->Point(), 4);
    EXPECT_EQ(form.Point->Max(), 5.0);
    EXPECT_EQ(form.Point->text(), QStringLiteral("4"));
    EXPECT_EQ(form.X->text(), QStringLiteral("3.0000"));
    EXPECT_TRUE(form.RemovePoint->GetEnabled());
    form.RemovePoint->Click();
    ASSERT_EQ(box->Count(), 4);
    EXPECT_EQ(box->Point(), 3);
    EXPECT_EQ(form.Point->Max(), 4.0);

    // Nothing reaches the effect before Apply; Apply hands the curve over and, before a preview has read
    // anything, moves the stage to the current point's time.
    EXPECT_EQ(volume.Curve().points[1].y, 1.5);
    ASSERT_TRUE(page->Apply());
    const Shape applied = volume.Curve();
    ASSERT_EQ(applied.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(applied.points[i].x, box->PointAt(i).x) << i;
        EXPECT_EQ(applied.points[i].y, box->PointAt(i).y) << i;
    }
    EXPECT_EQ(source->position, 200);

    // Hiding the curve leaves nothing to edit.
    form.SetShapeVisible(false);
    EXPECT_FALSE(form.Point->isEnabled());
    EXPECT_FALSE(form.PointUpDown->isEnabled());
    EXPECT_FALSE(form.AddPoint->GetEnabled());
    EXPECT_FALSE(form.Y->isEnabled());
    form.SetShapeVisible(true);
    EXPECT_TRUE(form.Point->isEnabled());
    EXPECT_TRUE(form.Y->isEnabled());
    page->Release();
}

TEST_F(ShapePages, ASettingsBlockReadWhileThePageIsOpenShowsInIt)
{
    EffectPtr effect = Make(Text::Pan);
    auto& pan = As<PanEffect>(effect);
    auto source = Source(Frames(200, 2, [](int64_t i, int c) { return 0.001 * i; }), 2, -1, 100);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Sbase::Page* page = effect->CreatePage();
    ShapePageHost host(page);
    auto& form = FormOf<TPanForm>(page);
    EXPECT_EQ(form.ShapeBox->YMin(), -1.0);
    EXPECT_EQ(form.ShapeBox->YMax(), 1.0);
    EXPECT_FALSE(form.VolumeOnly->isChecked());
    form.VolumeOnly->click();
    EXPECT_FALSE(pan.Mix());
    form.VolumeOnly->click();
    EXPECT_TRUE(pan.Mix());

    Bytes block;
    PutInt32(block, 3);
    for (double v : {0.0, 1.0, 0.5, -0.5, 1.0, 0.0})
        PutDouble(block, v);
    block.push_back(0);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_TRUE(form.VolumeOnly->isChecked());
    ASSERT_EQ(form.ShapeBox->Count(), 3);
    EXPECT_EQ(form.ShapeBox->PointAt(1).x, 1.0);
    EXPECT_EQ(form.ShapeBox->PointAt(1).y, -0.5);
    EXPECT_EQ(form.Point->Max(), 3.0);
    page->Release();
}

TEST_F(ShapePages, PanShowsTheBalanceOnlyWhenAsked)
{
    // Louder on the left over the first half of the selection, on the right over the second.
    EffectPtr effect = Make(Text::Pan);
    auto source = Source(Frames(20000, 2,
                                [](int64_t i, int c) {
                                    const bool leftLoud = i < 10000;
                                    return (c == 0) == leftLoud ? 0.8 : 0.1;
                                }),
                         2, -1, 10000);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Sbase::Page* page = effect->CreatePage();
    ShapePageHost host(page);
    auto& form = FormOf<TPanForm>(page);
    ASSERT_TRUE(form.Waveform->isEnabled());
    ASSERT_FALSE(form.Waveform->isChecked());

    EXPECT_EQ(CountOf(Painted(form.ShapeBox), clYellow), 0);
    EXPECT_EQ(form.Columns().ColumnCount(), 0) << "no column job without the balance";

    form.Waveform->click();
    Painted(form.ShapeBox);
    ASSERT_TRUE(ColumnsDone(form.Columns()));
    const TRect graph = form.ShapeBox->GetShapeRect();
    EXPECT_EQ(form.Columns().ColumnCount(), graph.Width());
    const QImage shown = Painted(form.ShapeBox);
    // The balance is d = 0.7 above the middle, then 0.7 below it: y = bottom - trunc(d * (h / 2) + 0.5) - h / 2 - 1.
    const int half = graph.Height() / 2;
    for (int x : {graph.Left + 10, graph.Left + graph.Width() / 4}) {
        const std::vector<int> rows = RowsOf(shown, x, clYellow);
        ASSERT_FALSE(rows.empty()) << x;
        const int y = graph.Bottom - static_cast<int>(0.7 * half + 0.5) - half - 1;
        EXPECT_LE(rows.front(), y) << x;
        EXPECT_GE(rows.back(), y) << x;
    }
    for (int x : {graph.Right - 10, graph.Right - graph.Width() / 4}) {
        const std::vector<int> rows = RowsOf(shown, x, clYellow);
        ASSERT_FALSE(rows.empty()) << x;
        const int y = graph.Bottom - static_cast<int>(-0.7 * half + 0.5) - half - 1;
        EXPECT_LE(rows.front(), y) << x;
        EXPECT_GE(rows.back(), y) << x;
    }
    // Green above the middle and maroon below, where nothing else is drawn.
    EXPECT_FALSE(RowsOf(shown, graph.Left + 5, clGreen).empty());
    EXPECT_FALSE(RowsOf(shown, graph.Left + 5, clMaroon).empty());

    form.Waveform->click();
    EXPECT_EQ(CountOf(Painted(form.ShapeBox), clYellow), 0);
    page->Release();

    // A source that cannot seek has no balance to show.
    EffectPtr other = Make(Text::Pan);
    auto fixed = Source(Frames(100, 2, [](int64_t, int) { return 0.5; }), 2);
    fixed->refuseSeek = true;
    ASSERT_TRUE(other->SetSource(fixed.get()));
    Sbase::Page* otherPage = other->CreatePage();
    EXPECT_FALSE(FormOf<TPanForm>(otherPage).Waveform->isEnabled());
    otherPage->Release();
}

TEST_F(ShapePages, VolumeShapeShowsTheEnvelopeOnlyWhenAsked)
{
    // Peaks of 0.5 on the left and 1.0 on the right.
    EffectPtr effect = Make(Text::ShapeVolume);
    auto source =
        Source(Frames(30000, 2, [](int64_t i, int c) { return (i % 2 ? 1 : -1) * (c ? 1.0 : 0.5); }), 2, -1, 10000);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Sbase::Page* page = effect->CreatePage();
    ShapePageHost host(page);
    auto& form = FormOf<TVolumeShapeForm>(page);
    form.SetShapeVisible(false); // no points in lime over the picture
    const TRect graph = form.ShapeBox->GetShapeRect();

    const QImage plain = Painted(form.ShapeBox);
    EXPECT_EQ(CountOf(plain, clLime), 0);
    EXPECT_EQ(CountOf(plain, clRed), 0);
    EXPECT_EQ(form.Columns().ColumnCount(), 0) << "no column job without the envelope";
    // The gradient alone: dark red at the top, green at the bottom, the bright band at gain 1.
    const TColor top = FromQRgb(plain.pixel(graph.Left + 40, graph.Top + 1));
    const TColor bottom = FromQRgb(plain.pixel(graph.Left + 40, graph.Bottom - 2));
    EXPECT_GT(top & 0xFF, 0x60u);
    EXPECT_LT(top & 0xFF00, 0x1000u);
    EXPECT_GT(bottom & 0xFF00, 0x4000u);
    EXPECT_EQ(bottom & 0xFF, 0u);

    form.Waveform->click();
    Painted(form.ShapeBox);
    ASSERT_TRUE(ColumnsDone(form.Columns()));
    const QImage shown = Painted(form.ShapeBox);
    const int height = graph.Bottom - graph.Top;
    for (int x = graph.Left + 10; x < graph.Right - 10; x += 37) {
        // Left at 0.5 x 0.5 of the height, right at 0.5 x 1.0 of it, one pixel lower and to the right.
        const int left = graph.Bottom - static_cast<int>(height * 0.5 * 0.5 + 0.5);
        const int right = graph.Bottom + 1 - static_cast<int>(height * 0.5 * 1.0 + 0.5);
        const std::vector<int> lime = RowsOf(shown, x, clLime);
        ASSERT_FALSE(lime.empty()) << x;
        EXPECT_LE(lime.front(), left) << x;
        EXPECT_GE(lime.back(), left) << x;
        const std::vector<int> red = RowsOf(shown, x + 1, clRed);
        ASSERT_FALSE(red.empty()) << x;
        EXPECT_LE(red.front(), right) << x;
        EXPECT_GE(red.back(), right) << x;
    }

    form.Waveform->click();
    const QImage again = Painted(form.ShapeBox);
    EXPECT_EQ(CountOf(again, clLime), 0);
    EXPECT_EQ(CountOf(again, clRed), 0);
    page->Release();
}

TEST_F(ShapePages, AShortSelectionShowsTimesToTheMicrosecond)
{
    // A selection of 5 ms: four decimals of a second could not tell its points apart.
    struct Case {
        int64_t start, end;
        int decimals;
        const char* firstX;
    } cases[] = {{100, 150, 6, "0.010000"}, {100, 200, 4, "0.0100"}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::ShapeVolume);
        auto source = Source(Frames(400, 2, [](int64_t i, int) { return 0.001 * i; }), 2, -1, 10000);
        source->start = c.start;
        source->end = c.end;
        ASSERT_TRUE(effect->SetSource(source.get()));
        Sbase::Page* page = effect->CreatePage();
        ShapePageHost host(page);
        auto& form = FormOf<TVolumeShapeForm>(page);
        EXPECT_EQ(form.X->Decimal(), c.decimals) << c.start << ".." << c.end;
        EXPECT_EQ(form.X->text(), QString::fromLatin1(c.firstX)) << c.start << ".." << c.end;
        page->Release();
    }
}

TEST_F(ShapePages, AnEffectDestroyedWhileItsPageMeasuresTheSoundStopsTheMeasureFirst)
{
    // The page goes with its effect; the column computer, busy reading through the effect, stops before either
    // goes.
    const std::vector<float> sound =
        Frames(400000, 2, [](int64_t i, int c) { return (c ? 0.3 : 0.6) * std::sin(0.01 * i); });
    for (Text name : {Text::ShapeVolume, Text::Pan}) {
        auto source = Source(sound, 2, -1, 44100);
        EffectPtr effect = Make(name);
        ASSERT_TRUE(effect->SetSource(source.get()));
        Sbase::Page* page = effect->CreatePage();
        ShapePageHost host(page);
        auto& form = FormOf<TFormSoundShape>(page);
        QPointer<QWidget> alive(&form);
        form.Waveform->click();
        Painted(form.ShapeBox);
        EXPECT_GT(form.Columns().ColumnCount(), 0);
        effect.reset();
        EXPECT_TRUE(alive.isNull());
        // The source is where the effect left it: the computer put it back after each read.
        EXPECT_EQ(source->position, 0);
    }
}

} // namespace
