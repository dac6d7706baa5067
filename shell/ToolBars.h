// The main window's five tool bars in its tool bar area, in their fixed order: the main bar (main commands), the
// effect bar (effects), the transport bar (the control window's commands) and the two bars that hold the control
// window's Status and Level panes while it is hidden. Each bar is built from its key "Tool Bar\<bar>" (its layout,
// visibility and looks), placed in rows from the stored "(left, top)" positions, and the positions are written back
// at exit. The level bar fills what its row leaves. A bar of buttons that is narrower than its buttons, or whose end
// the control window covers, offers the buttons it cannot show on an overflow button's menu; while a modal window
// blocks the main window, the buttons are disabled.
//
// Main thread only.
#pragma once

#include "engine/SXRegistry.h"

#include <QObject>
#include <array>
#include <string>
#include <vector>

class QToolBar;
class QToolButton;
class QWidget;
class TAction;
class TMainForm;
class TSlickButton;

class ToolBars : public QObject {
    Q_OBJECT
public:
    enum Bar { Main, Effect, Transport, Status, Level, BarCount };
    // The bars' object names, which are also their keys under "Tool Bar".
    static const char* const Names[BarCount];
    // A bar's settings key: "Tool Bar"\<its name>.
    static SXRegistry Key(int bar);

    explicit ToolBars(TMainForm& form);

    QToolBar* Get(int bar) const { return bars_[static_cast<size_t>(bar)]; }
    // What a bar holds: the buttons, or the lent pane; Tag is its content's width (0 for an empty bar).
    QWidget* Holder(int bar) const { return holders_[static_cast<size_t>(bar)]; }
    int Tag(int bar) const { return tags_[static_cast<size_t>(bar)]; }
    std::vector<TSlickButton*> Buttons(int bar) const;

    // Each (re)builds one bar from the settings.
    void BuildMainToolBar();
    void BuildEffectToolBar();
    void BuildControlToolBar();
    // Places the bars by their stored positions (fromRegistry) or by the remembered ones.
    void ArrangeToolBars(bool fromRegistry);
    // Writes each bar's position: where it stands, or for a hidden bar where it was last remembered.
    void SaveToolBarPositions();
    // The control window was shown (its panes go back) or hidden (its panes come onto the status and level bars).
    void ControlWindowShown(QWidget* status, QWidget* level, bool shown);
    // Shows or hides the pictures of the main menu.
    void ShowMenuImages(bool on);
    // The level bar takes the width its row leaves, and its pane the bar's width less 2.
    void SizeLevelBar();
    // Shows on each bar of buttons the buttons that fit in its room, and the overflow button for the rest.
    void FitButtons();
    // The bar's overflow button; null while all its buttons have always fitted.
    QToolButton* MoreButton(int bar) const;

    // The main bar's built-in layout text.
    static std::string DefaultMainLayout();
    // The separator token of the layout texts.
    static std::string SeparatorToken();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearBar(int bar);
    TSlickButton* AddButton(int bar, TAction* action, int x, int y, int width, int height, bool text, bool gray);
    void FinishBar(int bar, int width, int height, bool visible);
    SXPoint PositionOf(int bar) const;
    bool ControlVisible() const;
    // The width of the bar's holder that can be clicked: up to where the control window covers it.
    int Room(int bar) const;

    TMainForm& form_;
    std::array<QToolBar*, BarCount> bars_{};
    std::array<QWidget*, BarCount> holders_{};
    std::array<int, BarCount> tags_{};
    std::array<SXPoint, BarCount> remembered_{};
};
