// The volume row: a number frame holding a level in decibels that also shows the gain as a percentage,
// paints the fader's slot with the level colours and offers a menu of common levels.
#pragma once

#include "components/FrameNum.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Types.h"

#include <QLabel>
#include <vector>

class NumField;
class QMenu;
class TAction;

// A static text that answers clicks (the percentage opens the level menu).
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The percentage text of a gain: "50.00%"; always with '.' whatever the locale.
QString GainPercentText(double gain);
// The gain a field of decibels holds: 0 at the field's minimum when that minimum stands for silence.
double FieldGain(NumField& field, bool minIsOff);

class TVolFrame : public TNumFrame {
    Q_OBJECT
public:
    explicit TVolFrame(QWidget* owner = nullptr);
    ~TVolFrame() override;

    // When set, the field's Min stands for silence: Volume reads 0 there and the label says so.
    bool MinIsOff = false;
    TClickLabel* PercentLabel = nullptr;
    QMenu* VolumeMenu = nullptr;

    // The level menu's entries in menu order; Tag is the gain times 1000 (0 for Off).
    struct LevelAction {
        TAction* action;
        int tag;
    };
    const std::vector<LevelAction>& LevelActions() const { return levelActions_; }
    TAction* ActionOff() const { return levelActions_.back().action; }
    TAction* ActionMenu = nullptr; // Alt+V: opens the level menu under the field

    // Decibels.
    double Value() override;
    void SetValue(double v) override;
    // The gain factor; 0 at Min when MinIsOff.
    double Volume();
    void SetVolume(double gain);

    void SetValueWidth(int w) override;
    void UpdatePercent();
    // Shows the entries whose level lies within Min..Max (Off only with MinIsOff).
    void UpdateMenu();
    void PercentClick();
    void OpenMenuAtField();
    // Paints the level colour scale of Min..Max over the slot.
    void VolumeFaderDrawSlot(TCanvas* canvas, const TRect& r);

protected:
    void ValueEditChange() override;

private:
    void ChooseLevel(int tag);

    std::vector<LevelAction> levelActions_;
};
