// The cue strip under the main wave box: a time grid with one triangle per cue. Cues are hovered for their
// name and text, dragged to new positions (one undo step), double-clicked for editing and right-clicked for
// the cue menu.
//
// Threads: main thread only.
#pragma once

#include "platform/ui/CustomControl.h"

#include <QString>
#include <string>

class AudioEditor;
class TWaveForm;

// The text when it is at most n + 3 characters long, else its first n characters and "...".
std::string EllipsisText(const std::string& text, int n);

class CueBox : public TCustomControl {
public:
    CueBox(TWaveForm* owner, AudioEditor* sound);

    // The first cue (in list order) whose column lies within 3 pixels of x, or -1.
    int CueAt(int x) const;
    int Hovered() const { return hovered_; }
    void ClearHovered() { hovered_ = -1; }
    int Dragged() const { return dragged_; }
    int PressX() const { return pressX_; }
    const QString& HintText() const { return hint_; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void DblClick() override;

private:
    TWaveForm* owner_;
    AudioEditor* sound_;
    bool doubleClicked_ = false;
    bool rightPressed_ = false;
    int hovered_ = -1;
    int dragged_ = -1;
    int pressX_ = 0;
    QString hint_;
};
