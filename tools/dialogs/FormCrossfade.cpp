/*
 * Lets the user set the length, place and curves of a crossfade between the clipboard sound and
 * the open one, with a drawing and a preview of the result. A changed field asks the Preview
 * widget to repaint; the event filter catches that paint and has PreviewPaint draw into an image
 * first. A preview and a close with OK both go through FormCloseQuery, which refuses a length that
 * the clipboard or the selection cannot hold. The constructor reads the stored settings and
 * KeepSettings writes them back.
 */
#include "tools/dialogs/FormCrossfade.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FramePreview.h"
#include "components/NumEdit.h"
#include "components/RadioGroup.h"
#include "display/Axis.h"
#include "display/DrawHelpers.h"
#include "engine/AudioEditor.h"
#include "engine/DocumentTrain.h"
#include "engine/File.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Dialogs.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace {

constexpr const char* kCrossfadeKey = "CrossfadeForm";
// The box, the fader and the axis all take these two limits, so that they cover the same range.
constexpr double kMinLength = 0.01;
constexpr double kMaxLength = 20;
constexpr int kAxisHeight = 18;
// The colours belong to the sounds, not to the sides: they change places with the position.
constexpr TColor kSoundColour = RGB(0, 0, 128);
constexpr TColor kClipboardColour = RGB(128, 0, 0);

// The top of a fade's coloured column at relative position m (0 where the fade begins, 1 where it ends).
int FadeEdge(int curve, double m, int top, int y)
{
    switch (curve) {
    case 1:
        return top + static_cast<int>(std::trunc(m * y));
    case 2:
        return top + static_cast<int>(std::trunc((1 - (std::pow(10.0, 1 - m) - 1) / 9) * y));
    default:
        return 0;
    }
}

// Dark under light, one pixel apart, over whatever is drawn there.
void ReliefText(TCanvas* canvas, int x, int y, const QString& text)
{
    // The clear brush lets the block's colour show between the letters. Brush style and font
    // colour are put back at the end, so the caller's canvas settings survive.
    const TBrushStyle brush = canvas->Brush.Style;
    const TColor colour = canvas->Font.Color;
    canvas->Brush.Style = bsClear;
    canvas->Font.Color = clBlack;
    canvas->TextOut(x + 2, y + 2, text);
    canvas->Font.Color = clWhite;
    canvas->TextOut(x + 1, y + 1, text);
    canvas->Font.Color = colour;
    canvas->Brush.Style = brush;
}

} // namespace

CrossfadeSpan CrossfadeDrawingSpan(int width, double seconds)
{
    const int half = width / 2;
    // Each second moves both edges outwards by 2.5% of half the width, on top of a fixed 25
    // pixels. For a width of 404 and 5 s, half is 202 and the spread 25.25, which gives x1 151 and
    // x2 252.
    const double spread = seconds * half * 0.05 * 0.5;
    CrossfadeSpan span;
    span.x1 = static_cast<int>(std::trunc(half - spread - 25));
    span.x2 = static_cast<int>(std::trunc(spread + half + 25));
    // PreviewPaint divides by x2 - x1, so the two must not be equal.
    if (span.x2 == span.x1)
        span.x2 = span.x1 + 1;
    return span;
}

QString CrossfadeDisplayName(const std::string& fileName)
{
    if (fileName.empty())
        return QString::fromUtf8(InterfaceText(Text::Untitled));
    const QString name = QString::fromStdString(FileNamePart(fileName));
    // Counted and cut in whole code points, so that a character outside the basic plane is not
    // split into half a surrogate pair. A name of 26 characters becomes 22 and three dots.
    const auto characters = name.toUcs4();
    if (characters.size() <= 25)
        return name;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), 22) + QStringLiteral("...");
}

// The sound is held by reference and must outlive the dialog; its display name is worked out once,
// here.
TCrossfadeForm::TCrossfadeForm(QWidget* owner, AudioEditor& sound)
    : TPreviewForm(owner, &sound), sound_(sound), displayName_(CrossfadeDisplayName(sound.GetFileName()))
{
    setObjectName(QStringLiteral("CrossfadeForm"));
    setWindowTitle(QStringLiteral("交叉渐弱"));
    ButtonHelp->SetHelpKey("EditCrossfade.html");
    SetClientSize(420, 300);
    // The preview buttons at the left of the dialog's buttons.
    PreviewFrame->move(50, 274);

    auto* prompt = new QLabel(QStringLiteral("长度(&L)："), this);
    prompt->setGeometry(8, 10, 60, 17);
    Length = new TTimeBox(this);
    Length->setGeometry(332, 8, 80, 21);
    Length->setEditable(true);
    for (const char* item : {"0.5", "1.0", "1.5", "2", "2.5", "3", "3.5", "4", "5", "7.5", "10"})
        Length->addItem(QString::fromLatin1(item));
    Length->SetMin(kMinLength);
    Length->SetMax(kMaxLength);
    Length->SetDecimal(-2); // two decimals (a positive count would be a frame fraction)
    Length->LineChange = 0.01;
    Length->PageChange = 0.5;
    Length->SetLabel("长度");
    prompt->setBuddy(Length);
    LengthFader = new TFader(this);
    LengthFader->setGeometry(70, 8, 256, 16);
    LengthFader->SetMin(kMinLength);
    LengthFader->SetMax(kMaxLength);
    LengthFader->SetLine(0.01);
    LengthFader->SetPage(0.5);
    LengthFader->SetAssociate(Length);
    Length->SetBuddy(LengthFader);
    LengthAxis = new TDogAxis(this);
    LengthAxis->setGeometry(70, 24, 256, 16);
    LengthAxis->SetMin(kMinLength);
    LengthAxis->SetMax(kMaxLength);
    LengthAxis->SetAssociate(LengthFader);

    Position = new TRadioGroup(this, QStringLiteral(" 剪贴位置 "), {"文件结尾", "文件开头"});
    Position->setGeometry(8, 46, 130, 82);
    OutCurve = new TRadioGroup(this, QStringLiteral(" 淡出曲线 "), {"无", "直线型", "对数型"});
    OutCurve->setGeometry(145, 46, 130, 82);
    InCurve = new TRadioGroup(this, QStringLiteral(" 淡入曲线 "), {"无", "直线型", "对数型"});
    InCurve->setGeometry(282, 46, 130, 82);

    Preview = new QWidget(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setGeometry(8, 136, 404, 120);
    Preview->installEventFilter(this);

    // An error from the store ends the reading without stopping the dialog: fields already set
    // keep their stored values and the later ones stay as they were.
    try {
        const SXRegistry key(kCrossfadeKey);
        Length->SetValue(key.ReadFloat("Length", 5));
        Position->SetItemIndex(key.ReadBool("Position", false) ? 1 : 0);
        InCurve->SetItemIndex(key.ReadInteger("InCurve", 1));
        OutCurve->SetItemIndex(key.ReadInteger("OutCurve", 1));
    } catch (const Registry::Error&) {
    }
    // Connected after the stored values are in, so that loading them does not call Change.
    Length->OnChange = [this] { Change(); };
    for (TRadioGroup* group : {Position, OutCurve, InCurve})
        group->OnChange = [this] { Change(); };
}

// Both limits are compared in seconds, each sound by its own rate, as the two rates may differ:
// 441000 clipboard frames at 44100 Hz allow up to 10 s. The clipboard is tested first, so when
// both are too short only its message appears.
bool TCrossfadeForm::FormCloseQuery()
{
    const double seconds = Length->GetLimitedValue();
    const AudioEditor& clipboard = ClipboardSound();
    if (seconds > static_cast<double>(clipboard.TotalLength()) / clipboard.GetRate()) {
        MessageDlg(InterfaceText(Text::ClipboardTooShortForCrossfade), mtError, mbOK);
        return false;
    }
    const double rate = sound_.GetRate();
    if (seconds > sound_.GetFinish() / rate - sound_.GetStart() / rate) {
        MessageDlg(InterfaceText(Text::SelectionTooShortForCrossfade), mtError, mbOK);
        return false;
    }
    return true;
}

bool TCrossfadeForm::CloseQuery()
{
    // Without OK the lengths are not checked, so a dialog with an unsuitable length can still be
    // cancelled.
    if (ModalResult() != mrOk)
        return TPreviewForm::CloseQuery();
    // The fields first, so that the lengths compared are the ones typed.
    return TPreviewForm::CloseQuery() && FormCloseQuery();
}

TrainEffect* TCrossfadeForm::CreatePreview()
{
    if (!FormCloseQuery())
        return nullptr;
    AudioEditor& clipboard = ClipboardSound();
    // The sound cannot be previewed against itself; this refusal comes without a message.
    if (&clipboard == &sound_)
        return nullptr;
    const double seconds = Length->GetLimitedValue();
    // Rounded to the nearest frame at the open sound's rate, not the clipboard's: 0.5 s at 11025
    // Hz is 5512.5 and gives 5513.
    const auto frames = static_cast<int64_t>(std::floor(sound_.GetRate() * seconds + 0.5));
    return new TrainCrossfade(&sound_, &clipboard, frames, seconds, OutCurve->ItemIndex(), InCurve->ItemIndex(),
                              Position->ItemIndex() == 0);
}

void TCrossfadeForm::KeepSettings()
{
    SaveDialogValues(kCrossfadeKey, [this](SXRegistry& key) {
        key.WriteFloat("Length", Length->GetLimitedValue());
        // Stored as a flag, false for the end of the file and true for its start, which the
        // constructor turns back into item 0 or 1.
        key.WriteBool("Position", Position->ItemIndex() != 0);
        key.WriteInteger("InCurve", InCurve->ItemIndex());
        key.WriteInteger("OutCurve", OutCurve->ItemIndex());
    });
}

void TCrossfadeForm::Change()
{
    Preview->update();
}

bool TCrossfadeForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Preview && event->type() == QEvent::Paint) {
        // A new QImage has undefined pixels, so PreviewPaint has to cover the whole surface.
        QImage surface(Preview->size(), QImage::Format_RGB32);
        {
            TCanvas canvas(&surface);
            PreviewPaint(&canvas, TRect{0, 0, Preview->width(), Preview->height()});
        }
        QPainter painter(Preview);
        painter.drawImage(0, 0, surface);
        // Stops the event here, so the widget's own painting does not follow.
        return true;
    }
    return TPreviewForm::eventFilter(watched, event);
}

void TCrossfadeForm::PreviewPaint(TCanvas* canvas, const TRect& client)
{
    const double seconds = Length->GetLimitedValue();
    DrawBevel(canvas, &client, -1, false);
    const int left = client.Left + 1, top = client.Top + 1, right = client.Right - 1, bottom = client.Bottom - 1;
    // The span is counted from 0, not from client.Left, so the client rectangle is expected to
    // start at 0, as the event filter passes it.
    const CrossfadeSpan span = CrossfadeDrawingSpan(client.Right - client.Left, seconds);
    const int y = bottom - kAxisHeight;

    const bool soundFirst = Position->ItemIndex() == 0;
    const TColor leftColour = soundFirst ? kSoundColour : kClipboardColour;
    const TColor rightColour = soundFirst ? kClipboardColour : kSoundColour;
    const QString clipboardName = QString::fromUtf8(InterfaceText(Text::Clipboard));
    const QString leftName = soundFirst ? displayName_ : clipboardName;
    const QString rightName = soundFirst ? clipboardName : displayName_;

    const TRect leftBlock{left, top, span.x1, y}, rightBlock{span.x2, top, right, y}, strip{left, y, right, bottom};
    FillSolidRect(canvas, &leftBlock, leftColour);
    FillSolidRect(canvas, &rightBlock, rightColour);
    FillSolidRect(canvas, &strip, clBtnFace);
    XAxis axis(0, seconds, span.x2 - span.x1, 0);
    axis.Draw(canvas, span.x1, y);

    const int outCurve = OutCurve->ItemIndex(), inCurve = InCurve->ItemIndex();
    // The two fades share the area by alternate columns: the left sound takes x1, x1 + 2 and so
    // on, the right sound the columns between, so both curves stay visible where they overlap.
    for (int i = span.x1; i < span.x2; i += 2) {
        const double m = static_cast<double>(i - span.x1) / (span.x2 - span.x1);
        const int outEdge = FadeEdge(outCurve, m, top, y);
        DrawVLine(canvas, top, outEdge, i, clBtnFace);
        DrawVLine(canvas, std::max(outEdge, top), y, i, leftColour);
        // With an odd width the last pair has no second column: for 151 to 252, i ends at 251 and
        // column 252 already belongs to the right block.
        if (i + 1 >= span.x2)
            break;
        // The fade-in is the fade-out mirrored: 1 - m starts at 1, silence, and falls towards 0,
        // full level.
        const int inEdge = FadeEdge(inCurve, 1 - m, top, y);
        DrawVLine(canvas, top, inEdge, i + 1, clBtnFace);
        DrawVLine(canvas, std::max(inEdge, top), y, i + 1, rightColour);
    }

    ReliefText(canvas, left, top, leftName);
    // The dark copy is drawn 2 pixels further right, so the 3 keeps it inside the right edge.
    ReliefText(canvas, right - canvas->TextWidth(rightName) - 3, top, rightName);
}
