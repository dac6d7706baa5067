/*
 * Extends a number row in decibels with a percentage label and a menu of common levels. The field
 * holds the only copy of the level: Value reads it as decibels, Volume as a gain factor, and the
 * label is derived from it. Each path that changes the field, whether typing, the menu or a
 * setter, therefore ends in UpdatePercent. MinIsOff turns the bottom of the range into silence for
 * the gain, the label and the menu alike. It is a plain field, so code that changes it later must
 * call UpdatePercent itself.
 */
#include "components/FrameVol.h"

#include "components/Fader.h"
#include "components/LevelColours.h"
#include "components/NumEdit.h"
#include "display/Gradient.h"
#include "engine/LevelConversion.h"
#include "platform/ui/Idle.h"

#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <charconv>

// A click counts when the left button is released inside the label, so the user can cancel by
// dragging off it before letting go.
void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

QString GainPercentText(double gain)
{
    // Fixed notation of any double fits in 330 characters; the level range keeps it far shorter.
    char text[340];
    // One byte is held back because to_chars writes no terminating zero. A gain of 0.125 becomes
    // 12.50%.
    auto result = std::to_chars(text, text + sizeof text - 1, gain * 100, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return QStringLiteral("?%");
    *result.ptr = '\0';
    return QString::fromLatin1(text) + QLatin1Char('%');
}

// The comparison is exact: with a minimum of -160, a field at -159.9 still gives a tiny gain above
// 0. Only the minimum itself is turned into silence.
double FieldGain(NumField& field, bool minIsOff)
{
    const double dB = field.GetLimitedValue();
    if (minIsOff && dB == field.Min())
        return 0;
    return DbToGain(dB);
}

namespace {

// The tag holds the gain as whole thousandths, so 12.5% fits as 125, and 0 is free to mean Off.
struct LevelEntry {
    const char* name;
    int tag;
    const char* caption;
};

// Gains times 1000 with their captions, in menu order; Off comes last.
constexpr LevelEntry kLevels[] = {
    {"ActionDouble", 2000, "   6.02 dB  (200%)"},    {"ActionOneAndAHalf", 1500, "   3.52 dB  (150%)"},
    {"ActionUnchanged", 1000, "   0.00 dB  (100%)"}, {"ActionThreeQuarters", 750, "  -2.50 dB  (75%)"},
    {"ActionHalf", 500, "  -6.02 dB  (50%)"},        {"ActionOneQuarter", 250, "-12.04 dB  (25%)"},
    {"ActionOneEighth", 125, "-18.06 dB  (12.5%)"},  {"ActionOneTenth", 100, "-20.00 dB  (10%)"},
    {"ActionOneTwentyth", 50, "-26.02 dB  (5%)"},    {"ActionOneFortieth", 25, "-32.04 dB  (2.5%)"},
    {"ActionOneHunderdth", 10, "-40.00 dB  (1%)"},   {"ActionOff", 0, "关闭"},
};

} // namespace

TVolFrame::TVolFrame(QWidget* owner) : TNumFrame(owner)
{
    resize(width(), 41);
    Fader->SetLine(0.1);
    Fader->SetPage(1);
    Fader->OnDrawSlot = [this](TCanvas* canvas, const TRect& r) { VolumeFaderDrawSlot(canvas, r); };

    PercentLabel = new TClickLabel(QStringLiteral("100%"), this);
    PercentLabel->setGeometry(ValueEdit->x(), 24, ValueEdit->width(), 17);
    PercentLabel->setAlignment(Qt::AlignCenter);
    QFont font = PercentLabel->font();
    font.setUnderline(true);
    PercentLabel->setFont(font);
    PercentLabel->setAutoFillBackground(true);
    PercentLabel->setCursor(Qt::PointingHandCursor);
    PercentLabel->OnClick = [this] { PercentClick(); };

    ValueEdit->Percent = true;

    VolumeMenu = new QMenu(this);
    for (const LevelEntry& entry : kLevels) {
        auto* action = new TAction(this);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setText(QString::fromUtf8(entry.caption));
        const int tag = entry.tag;
        action->OnExecute = [this, tag](TAction*) { ChooseLevel(tag); };
        VolumeMenu->addAction(action);
        // ActionOff returns the last element, so the order of the table must be kept here.
        levelActions_.push_back({action, tag});
    }
    connect(VolumeMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });

    ActionMenu = new TAction(this);
    ActionMenu->setObjectName(QStringLiteral("ActionMenu"));
    ActionMenu->setShortcut(QKeySequence(Qt::ALT | Qt::Key_V));
    // The key works only while the focus is inside this row, so several volume rows in one window
    // can share Alt+V without clashing.
    ActionMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionMenu->OnExecute = [this](TAction*) { OpenMenuAtField(); };
    addAction(ActionMenu);

    SetMax(0);
    SetDecimal(2);
    // Comes last because it needs both the label and the field with its final range.
    UpdatePercent();
}

TVolFrame::~TVolFrame() = default;

// The base goes first, so the label is lined up with the field's position after the change.
void TVolFrame::SetValueWidth(int w)
{
    TNumFrame::SetValueWidth(w);
    // Called from the base's resize handling before the label exists.
    if (PercentLabel)
        PercentLabel->setGeometry(ValueEdit->x(), PercentLabel->y(), w, PercentLabel->height());
}

double TVolFrame::Value()
{
    return ValueEdit->GetLimitedValue();
}

void TVolFrame::SetValue(double v)
{
    ValueEdit->SetValue(v);
    UpdatePercent();
}

double TVolFrame::Volume()
{
    return FieldGain(*ValueEdit, MinIsOff);
}

void TVolFrame::SetVolume(double gain)
{
    ValueEdit->SetValue(GainToDb(gain));
    UpdatePercent();
}

void TVolFrame::UpdatePercent()
{
    const double volume = Volume();
    QPalette palette = PercentLabel->palette();
    // Both conditions are needed: without MinIsOff a gain of 0 is still shown as a percentage.
    if (volume == 0 && MinIsOff) {
        palette.setColor(QPalette::WindowText, ToQColor(clRed));
        PercentLabel->setText(QString::fromUtf8(FieldMessages[0]));
    } else {
        palette.setColor(QPalette::WindowText, ToQColor(clBlue));
        PercentLabel->setText(GainPercentText(volume));
    }
    PercentLabel->setPalette(palette);
}

// Levels are compared in decibels against the current range. With a range of -30 to 0, tag 1000 (0
// dB) and tag 50 (-26.02 dB) are shown, while 2000 (6.02 dB) and 25 (-32.04 dB) are hidden.
void TVolFrame::UpdateMenu()
{
    const double low = Min(), high = Max();
    for (const LevelAction& entry : levelActions_) {
        if (entry.tag == 0) {
            entry.action->setVisible(MinIsOff);
            continue;
        }
        const double dB = GainToDb(entry.tag / 1000.0);
        entry.action->setVisible(dB >= low && dB <= high);
    }
}

void TVolFrame::PercentClick()
{
    UpdateMenu();
    VolumeMenu->popup(PercentLabel->mapToGlobal(QPoint(0, PercentLabel->height())));
}

void TVolFrame::OpenMenuAtField()
{
    // Pressing the shortcut again while the menu is open must not pop it up a second time.
    if (VolumeMenu->isVisible())
        return;
    UpdateMenu();
    VolumeMenu->popup(ValueEdit->mapToGlobal(QPoint(0, ValueEdit->height())));
}

// Off moves the field to its minimum, which FieldGain reads as 0; the entry is visible only when
// MinIsOff is set. Other tags go through the gain: 750 becomes 0.75, about -2.50 dB.
void TVolFrame::ChooseLevel(int tag)
{
    if (tag == 0)
        SetValue(Min());
    else
        SetVolume(tag / 1000.0);
    if (OnChange)
        OnChange();
}

// The colours are worked out from the range at each drawing, so a changed Min or Max shows at the
// next repaint without any stored state to refresh.
void TVolFrame::VolumeFaderDrawSlot(TCanvas* canvas, const TRect& r)
{
    GradientX gradient(clBlack, clBlack);
    BuildLevelGradient(gradient, Min(), Max());
    gradient.Draw(canvas, &r);
}

// The label is brought up to date before the base handles the change.
void TVolFrame::ValueEditChange()
{
    UpdatePercent();
    TNumFrame::ValueEditChange();
}
