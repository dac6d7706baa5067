// The main window's window menu: tiling the sound windows, showing the control window and its three placements.
#include "components/Action.h"
#include "shell/MainForm.h"
#include "shell/WindowFrames.h"
#include "shell/control/ControlPlacement.h"
#include "shell/control/ControlView.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

void TMainForm::BuildWindowMenu()
{
    windowMenu_ = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    AddAction(windowMenu_, "WindowTile", QStringLiteral("平铺(&P)"))->OnExecute = [this](TAction*) {
        TileSoundWindows();
    };
    windowMenu_->addSeparator();
    TMainAction* tool = AddAction(windowMenu_, "ToolControl", QStringLiteral("控制器(&C)"));
    tool->setCheckable(true);
    tool->OnExecute = [this](TAction*) {
        if (control_->isVisible())
            control_->hide();
        else
            control_->show();
    };
    tool->OnUpdate = [this](TAction* a) { a->setChecked(control_ && control_->isVisible()); };
    AddControlLayoutCommands(windowMenu_);
}

void TMainForm::AddControlLayoutCommands(QMenu* menu)
{
    struct LayoutItem {
        const char* name;
        const char* caption;
    };
    const LayoutItem layouts[] = {{"WindowClassicControls", "传统风格控制器(&S)"},
                                  {"WindowHorizontalControls", "水平放置控制器(&Z)"},
                                  {"WindowVerticalControls", "垂直放置控制器(&T)"}};
    for (int i = 0; i < 3; ++i) {
        TMainAction* a = AddAction(menu, layouts[i].name, QString::fromUtf8(layouts[i].caption));
        a->setCheckable(true);
        a->OnExecute = [this, i](TAction*) { PlaceControlWindow(i, true); };
        a->OnUpdate = [this, i](TAction* action) { action->setChecked(control_ && control_->Layout() == i); };
    }
}

void TMainForm::TileSoundWindows()
{
    mdi_->tileSubWindows();
}

namespace {

// The room a window of the program is given at a start: the work area less a pixel each way. Window managers (kwin,
// mutter) maximise a window mapped as wide or as high as their work area, and kwin marks a window as high as it
// maximised vertically; neither is asked for at a start, and a window maximised so cannot stand beside another.
QRect StartRoom(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return work.adjusted(0, 0, -1, -1);
}

// What a window manager's frame adds to a window it has yet to frame, taken large (a tall title bar), so that a window
// sized by it before it is mapped comes out no larger than meant; the frame is set right once it is known.
constexpr QMargins kFrameToCome(8, 40, 8, 8);

// Each placement of the control window counts: one that waits for the main window's frame gives way to any that
// came after it.
int controlPlacements = 0;

// Gives the control window the layout's size and puts it beside the main window by the frames known now, making room
// on the screen by shrinking the main window where the layout asks for that.
void PlaceBesideMain(QWidget* main, TControlView* c, int layout)
{
    c->SetLayout(layout, true);
    const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect desktop = screen ? screen->geometry() : work;
    const bool normal = !(main->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    // Until the window manager has framed the main window (or was given up on) its place and size are only the
    // designed ones: the main window keeps them, and the control window goes where they say for now.
    const QMargins mainFrame = FrameMargins(main);
    const bool settled = FrameKnown(main);
    // A control window not framed yet is taken to get the main window's frame.
    const QMargins controlFrame = FrameMargins(c).isNull() ? mainFrame : FrameMargins(c);
    const QRect mainBefore = main->geometry().marginsAdded(mainFrame);
    const QRect controlBefore = c->geometry().marginsAdded(controlFrame);
    const ControlPlacement placed = PlaceControl(layout, normal, work, desktop, mainBefore, controlBefore);
    // A main window not mapped yet takes its size at once, as the window manager judges a window by the size it is
    // mapped with.
    if ((settled || !main->isVisible()) && placed.Main != mainBefore)
        SetFrameGeometry(main, placed.Main, mainFrame);
    SetFrameGeometry(c, placed.Control, controlFrame);
}

} // namespace

void TMainForm::PlaceControlWindow(int layout, bool show)
{
    PlaceBesideMain(this, control_.get(), layout);
    if (show)
        control_->show();
    // Placed without the main window's frame, the control window is placed again by the frames once the window
    // manager has framed the main window, however late that is.
    const int placement = ++controlPlacements;
    if (FrameToCome(this))
        WhenFramed(this, [this, layout, placement] {
            if (placement == controlPlacements && control_)
                PlaceBesideMain(this, control_.get(), layout);
        });
}

void TMainForm::FitMainWindowForStart()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const QSize room = StartRoom(this).size();
    const QMargins frame = FrameToCome(this) ? kFrameToCome : FrameMargins(this);
    const QSize outer = size().grownBy(frame);
    if (outer.width() > room.width() || outer.height() > room.height())
        resize(outer.boundedTo(room).shrunkBy(frame));
}

void TMainForm::KeepWindowsOnScreen()
{
    if (!control_ || (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    const QRect room = StartRoom(this);
    const QRect frame = frameGeometry();
    const bool controlNormal = !(control_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    const bool controlKnown = controlNormal && control_->isVisible() && FrameKnown(control_.get());
    // Two stored places each whole on the screen may still overlap (the main window moved under the control window,
    // which stays above it): the main window then comes back to the corner too, where the layout has room beside it.
    const bool mainPlaced = room.contains(frame) && !(controlKnown && frame.intersects(control_->frameGeometry()));
    if (!mainPlaced)
        SetFrameGeometry(this, QRect(room.topLeft(), frame.size().boundedTo(room.size())), FrameMargins(this));
    if (!mainPlaced || (controlKnown && !room.contains(control_->frameGeometry())))
        PlaceControlWindow(control_->Layout(), false);
}
