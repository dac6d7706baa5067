// The main window's window menu: tiling the sound windows, showing the control window and its three placements.
#include "components/Action.h"
#include "shell/ControlView.h"
#include "shell/MainForm.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>

void TMainForm::BuildWindowMenu()
{
    windowMenu_ = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    AddAction(windowMenu_, "WindowTile", QStringLiteral("平铺(&T)"))->OnExecute = [this](TAction*) {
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

void TMainForm::PlaceControlWindow(int layout, bool show)
{
    TControlView* c = control_.get();
    c->SetLayout(layout, true);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect desktop = screen ? screen->geometry() : work;
    const QSize size = c->frameGeometry().size();
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    QRect main = frameGeometry();
    switch (layout) {
    case 0:
        c->move(work.right() + 1 - size.width(), work.bottom() + 1 - size.height());
        break;
    case 1:
        if (!normal) {
            c->setGeometry(work.left(), work.bottom() + 1 - size.height(), work.width(), c->height());
        } else {
            if (work.height() < main.top() + main.height() + size.height()) {
                resize(width(), std::max(100, work.height() - main.top() - size.height() - (main.height() - height())));
                main = frameGeometry();
            }
            c->move(main.left(), main.bottom() + 1);
            c->resize(main.width() - (size.width() - c->width()), c->height());
        }
        break;
    default:
        if (!normal) {
            c->move(desktop.right() + 1 - size.width(), desktop.top());
            c->resize(c->width(), desktop.height() - (size.height() - c->height()));
        } else {
            if (desktop.width() < main.left() + main.width() + size.width()) {
                int w = desktop.width() - main.left() - size.width();
                if (w < 350) {
                    const int left = desktop.width() - 350 - size.width();
                    if (left > 0)
                        move(left, y());
                    w = 350;
                }
                resize(w - (main.width() - width()), height());
                main = frameGeometry();
            }
            c->move(main.right() + 1, main.top());
            c->resize(c->width(), main.height() - (size.height() - c->height()));
        }
        break;
    }
    if (show)
        c->show();
}
