/*
 * Draws the splash window into an off-screen picture and shows the start-up stage in a label below
 * it. SetStage() sets the text, redraws the whole picture through Draw() and, once the window is
 * visible, paints it at once. Two bitmaps of the same size work together: logo_ holds the gold
 * gradient, frame_ first serves as the mask for the logo's shapes and then takes the finished
 * picture. Painting only copies frame_, unless the screen's pixel ratio has changed.
 */
#include "shell/startup/FormSplash.h"

#include "display/DrawHelpers.h"
#include "display/Gradient.h"
#include "engine/Switches.h"
#include "engine/Texts.h"
#include "engine/Version.h"
#include "platform/ui/Canvas.h"
#include "shell/startup/Logo.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace {

constexpr int kWidth = 216;
constexpr int kSplashHeight = 98;
// The last index into kStageTexts, so it changes together with that table. Draw() also counts on
// eight steps of 0.125 making a whole.
constexpr int kLastStage = 8;
// The stage texts in stage order.
constexpr Text kStageTexts[] = {
    Text::StageLoadingSettings,    Text::StageLoadingEffects,   Text::StageLoadingFilePlugins,
    Text::StageCreatingToolBars,   Text::StageCreatingControls, Text::StageCreatingPluginOptions,
    Text::StageCreatingOpenFilter, Text::StageLoadingKeyboard,  Text::StageDone};

// Paints `layer` (a logo-sized piece) onto image at (x, y), leaving out its black pixels.
void DrawTransparent(QImage& image, const QImage& layer, int x, int y)
{
    for (int row = 0; row < layer.height(); ++row)
        for (int col = 0; col < layer.width(); ++col) {
            // The alpha byte is left out of the test, so opaque black counts as black too. Points
            // outside the image are skipped because setPixel() needs valid coordinates.
            const QRgb pixel = layer.pixel(col, row);
            if ((pixel & 0xFFFFFF) != 0 && image.rect().contains(x + col, y + row))
                image.setPixel(x + col, y + row, pixel);
        }
}

} // namespace

QString SplashStageText(int stage)
{
    // Checked before the table is indexed; a stage outside 0 to 8 gives an empty text.
    if (stage < 0 || stage > kLastStage)
        return {};
    QString text = QString::fromUtf8(InterfaceText(kStageTexts[stage]));
    if (stage != kLastStage)
        text += QStringLiteral("...");
    return text;
}

bool SplashWanted(bool batchMode)
{
    return !batchMode && FindSwitch("nosplash", true) == 0;
}

TSplashForm::TSplashForm(QWidget* owner) : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Sonatrix"));
    setFixedSize(kWidth, kSplashHeight);
    setFont(DefaultFont());
    // The window paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    Status = new QLabel(this);
    Status->setAlignment(Qt::AlignCenter);
    Status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Status->setAutoFillBackground(true);
    // The label's height follows the font. LogoRect() and Draw() read it back, so it must be set
    // before the first SetStage().
    const int statusHeight = Status->fontMetrics().height() + 4;
    Status->setGeometry(0, kSplashHeight - statusHeight, kWidth, statusHeight);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    MakeLayers();
    SetStage(0);
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::MakeLayers()
{
    // At the screen's own pixels.
    const double ratio = devicePixelRatioF();
    logo_ = std::make_unique<TBitmap>(kWidth, kSplashHeight, ratio);
    frame_ = std::make_unique<TBitmap>(kWidth, kSplashHeight, ratio);
    // Both layers exist or neither does; without them Draw() and painting do nothing, and the
    // label still shows the stage.
    if (logo_->Empty() || frame_->Empty()) {
        logo_.reset();
        frame_.reset();
    }
}

QRect TSplashForm::LogoRect() const
{
    const int left = 5, top = 5, right = kWidth - 5, bottom = kSplashHeight - 5 - Status->height();
    // Whole units only: the division drops the rest of the 206 pixels between the margins, and the
    // return line halves what is left over to centre the logo.
    const int unit = (right - left) / kLogoUnitsWide;
    const int w = kLogoUnitsWide * unit, h = kLogoUnitsHigh * unit;
    return QRect(left + (right - left - w) / 2, top + (bottom - top - h) / 2, w, h);
}

void TSplashForm::SetStage(int stage)
{
    stage_ = stage;
    Status->setText(SplashStageText(stage));
    Draw();
    // repaint() paints without waiting for the event loop, so the stage shows even while start-up
    // work keeps the loop from running.
    if (isVisible()) {
        update();
        repaint();
    }
}

QImage TSplashForm::Picture() const
{
    return frame_ ? frame_->Image() : QImage();
}

void TSplashForm::Draw()
{
    if (!logo_ || !frame_)
        return;
    const QRect logoRect = LogoRect();
    const int unit = logoRect.width() / kLogoUnitsWide;
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 for a TRect's
    // exclusive edges.
    const TRect logoArea{logoRect.left(), logoRect.top(), logoRect.right() + 1, logoRect.bottom() + 1};
    const TRect whole{0, 0, kWidth, kSplashHeight};

    // The logo layer: the gold gradient, its bright band rising as the stages go by.
    TCanvas* logo = logo_->Canvas();
    FillSolidRect(logo, &whole, clBlack);
    GradientY gold(RGB(208, 192, 0), RGB(176, 160, 0));
    gold.StripeWidth = 1;
    // Stage 0 puts the band at 0.8 * 32768, about 26214, and stage 8 at 0.1 * 32768, about 3277.
    gold.AddStop(RGB(255, 255, 64), static_cast<int>(std::lround((0.8 - stage_ * 0.125 * 0.7) * 32768)));
    gold.Draw(logo, &logoArea);

    // The logo's shapes in white on black, laid over the gradient so that it stays only inside them.
    TCanvas* frame = frame_->Canvas();
    FillSolidRect(frame, &logoArea, clBlack);
    frame->Brush = TBrush{clWhite, bsSolid};
    frame->Pen = TPen{clWhite, 1, psSolid};
    for (const auto& polygon : LogoPolygonsAt(unit, logoRect.left(), logoRect.top()))
        frame->Polygon(polygon);
    // Mask and gradient are cut out in device pixels, so they match pixel for pixel at any screen
    // ratio. The mask must be copied before the blue gradient below paints over it.
    const QRect logoPixels = DeviceRect(logoArea, frame_->Ratio());
    const QImage mask = frame_->Image().copy(logoPixels);
    QImage gradient = logo_->Image().copy(logoPixels);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, (gradient.pixel(x, y) & mask.pixel(x, y)) | 0xFF000000);

    // The frame: a blue gradient, a bevel and the logo's shadow, then the logo itself.
    GradientY blue(RGB(0, 0, 255), RGB(0, 0, 128));
    blue.StripeWidth = 1;
    blue.Draw(frame, &whole);
    DrawBevel(frame, &whole, 2, false);
    frame->Brush = TBrush{RGB(0, 0, 96), bsSolid};
    frame->Pen = TPen{RGB(0, 0, 112), 1, psSolid};
    // One pixel right and down of the logo, so a rim of the shadow stays visible once the logo
    // lies on top.
    for (const auto& polygon : LogoPolygonsAt(unit, logoRect.left() + 1, logoRect.top() + 1))
        frame->Polygon(polygon);
    // The logo is merged into a QImage pixel by pixel, so the canvas is given up for that and
    // fetched anew after Assign().
    frame->Release();
    QImage picture = frame_->Image();
    DrawTransparent(picture, gradient, logoPixels.left(), logoPixels.top());
    frame_->Assign(picture);

    // The version at the bottom right of the working area, engraved.
    const QString version = QStringLiteral("v") + QString::fromStdString(ProgramVersionText());
    frame = frame_->Canvas();
    frame->Brush.Style = bsClear;
    const TSize extent = frame->TextExtent(version);
    const int right = kWidth - 5, bottom = kSplashHeight - 5 - Status->height();
    // The dark copy goes first; the light one, one pixel up and left, must cover it to look
    // engraved.
    frame->Font.Color = clBlack;
    frame->TextOut(right - extent.cx, bottom - extent.cy, version);
    frame->Font.Color = RGB(128, 128, 224);
    frame->TextOut(right - extent.cx - 1, bottom - extent.cy - 1, version);
    frame->Release();
}

void TSplashForm::paintEvent(QPaintEvent*)
{
    if (frame_ && frame_->Ratio() != devicePixelRatioF()) {
        // Shown on a screen of another ratio than the one it was drawn for.
        MakeLayers();
        Draw();
    }
    // Tested only now because MakeLayers() above may just have dropped both layers.
    if (!frame_)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, frame_->Image());
}
