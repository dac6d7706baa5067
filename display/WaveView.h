// The sound window: the wave form of one sound plus its scroll bars, its three popup menus (point, range and
// cue menu), its keys and mouse wheel, the close question for a modified sound and its links to the main
// window's status bar. It is a child of the main window's document area; until that exists it also stands
// as a top-level window. It is freed when it closes, and the sound goes with it.
//
// Threads: main thread only.
#pragma once

#include "display/WaveForm.h"

#include <QImage>

class QAction;
class QMenu;
class QScrollBar;

class TWaveView : public TWaveForm {
    Q_OBJECT
public:
    // Scroll codes of the bars' handlers.
    enum ScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

    TWaveView(QWidget* main, std::unique_ptr<AudioEditor> sound);
    // Adds a named sound to the recent files, stops the column threads, lets the sound go.
    ~TWaveView() override;

    // Popup menus and their items.
    QMenu* MenuWave;
    QMenu* MenuWaveRange;
    QMenu* MenuCue;
    QAction *SetStartMarker, *SetFinishMarker, *SetPlaybackCursorItem, *PlayFromHereItem;
    QAction *RangeSelect, *RangeZoom, *RangePlay, *RangeCopy;
    QAction *MenuCuePlay, *MenuCueMoveStart, *MenuCueMoveFinish, *MenuCueMoveToStart, *MenuCueMoveToFinish,
        *MenuMoveCueToPlayback, *N2, *MenuCueNew, *MenuCueEdit, *MenuCueDelete, *MenuCueLines, *MenuCueSelect;
    QScrollBar* VBar;
    QScrollBar* HBar;

    TWaveView* View() override { return this; }
    void Layout() override;
    void EditCue(int index) override;
    void UpdateHorizontalBar() override;
    void UpdateVerticalBar() override;
    const QImage* GetImages(double ratio = 1) override { return ratio == 1 ? &image_ : TWaveForm::GetImages(ratio); }
    void Refresh(int flags) override;
    void SoundReplaced(bool boxes) override;
    void ShowStatusHint(const QString& text) override;
    QMenu* RangeMenu() override { return MenuWaveRange; }
    QMenu* PointMenu() override;
    QMenu* CueMenu() override { return MenuCue; }
    void SetPlaybackCursor(int64_t pos) override;

    void HScroll(ScrollCode code, int position);
    void VScroll(ScrollCode code, int position);
    // Answers whether the key was handled.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // delta > 0 turns away from the user; position in the window's client. Answers whether it was handled.
    bool OnWheel(Qt::KeyboardModifiers modifiers, int delta, QPoint position);
    bool FormCloseQuery();
    bool CloseQuery() override { return FormCloseQuery(); }
    void ZoomallClick() { ViewAll(); }

    // Cue menu handlers (the menu's items run them).
    void MenuCuePopup();
    void MenuCueNewClick();
    void MenuCueSelectClick();
    void MenuCueMoveToPlaybackClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The keys of FormKeyDown, one function per modifier: without one the keys scroll or move the playback
    // cursor, with Shift they move the selection's start, with Shift and Ctrl its finish.
    bool PlainKeyDown(int key, int64_t length);
    bool ShiftKeyDown(int key);
    bool ShiftControlKeyDown(int key, int64_t length);
    // How far Shift (and Ctrl) with an arrow moves a selection edge: a hundredth of the view, at least a sample.
    int64_t KeyStep() const;
    void BuildMenus();
    void AddCommand(QMenu* menu, int command);
    void MoveHovered(bool toStart);
    void DeleteHovered();
    int64_t HoveredFrame() const;

    QImage image_;
};
