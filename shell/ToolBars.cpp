#include "shell/ToolBars.h"

#include "components/Action.h"
#include "components/Bitton.h"
#include "engine/Texts.h"
#include "platform/ui/ModalLoop.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/SlickButton.h"
#include "shell/startup/Startup.h"
#include "shell/ToolBarLayout.h"
#include "shell/ToolIcons.h"

#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace {

// Where each bar stands before anything is stored: the main bar on the first row, the effect bar on the second,
// the transport, status and level bars side by side on the third.
constexpr SXPoint kDesigned[ToolBars::BarCount] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};

template <typename T, typename Read> T ReadSetting(int bar, T value, Read read)
{
    ReadKeeping(value, [&](T current) { return read(ToolBars::Key(bar), current); });
    return value;
}

bool ReadBool(int bar, const char* name, bool value)
{
    return ReadSetting(bar, value, [name](const SXRegistry& r, bool d) { return r.ReadBool(name, d); });
}

std::string ReadText(int bar, const char* name, const std::string& value)
{
    return ReadSetting(bar, value, [name](const SXRegistry& r, const std::string& d) { return r.ReadString(name, d); });
}

// A command's caption as an entry of an overflow menu, without its access letter: the menu gathers commands of
// several menus, whose letters would clash there. A letter in brackets of its own goes with them ("提示点(&C)..."
// gives "提示点...").
QString OverflowEntryText(const QString& caption)
{
    int letter = -1;
    QString shown = CaptionShownText(caption, &letter);
    if (letter > 0 && letter + 1 < shown.size() && shown[letter - 1] == u'(' && shown[letter + 1] == u')')
        shown.remove(letter - 1, 3);
    return shown.replace(u'&', QStringLiteral("&&"));
}

// What a bar holds: the buttons' row at its full width where the row of bars has room, narrower where it has not,
// so that a bar never makes the main window wider than the screen. The buttons past the room it has stand on the
// menu of an overflow button at the room's end, as on a standard tool bar, so that every button can be reached.
class BarHolder : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return maximumSize(); }

    QToolButton* More() const { return more_; }

    // Shows the buttons that end within `room` pixels of the left edge, and the overflow button for the others.
    void Fit(int room)
    {
        const QList<TSlickButton*> buttons = findChildren<TSlickButton*>(Qt::FindDirectChildrenOnly);
        std::vector<int> rights;
        for (const TSlickButton* b : buttons)
            rights.push_back(b->x() + b->width());
        const ToolBarFit fit = FitToolBar(rights, room, MoreWidth());
        for (qsizetype i = 0; i < buttons.size(); ++i)
            buttons[i]->setVisible(static_cast<size_t>(i) < fit.Shown);
        if (fit.MoreLeft < 0) {
            if (more_)
                more_->hide();
            return;
        }
        if (!more_)
            MakeMore();
        more_->setGeometry(fit.MoreLeft, 0, MoreWidth(), height());
        more_->show();
        more_->raise();
    }

    // The narrowest the holder gets: room for the overflow button alone.
    int MoreWidth() const { return style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, this); }

private:
    void MakeMore()
    {
        more_ = new QToolButton(this);
        more_->setObjectName(QStringLiteral("MoreButtons"));
        more_->setAutoRaise(true);
        more_->setIcon(style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, this));
        auto* menu = new QMenu(more_);
        menu->setObjectName(QStringLiteral("MoreButtonsMenu"));
        QObject::connect(menu, &QMenu::aboutToShow, more_, [this, menu] { FillMore(menu); });
        // The menu drops from the button as a standard tool bar's does, without the arrow of a menu button.
        QObject::connect(more_, &QToolButton::clicked, menu,
                         [this, menu] { menu->popup(more_->mapToGlobal(QPoint(0, more_->height()))); });
    }

    // The buttons the bar has no room for, in their order; a gap between two (a separator of the layout) stays one.
    // Each entry runs its command as the button does (its data is the command); it holds no key, the command keeps
    // its own.
    void FillMore(QMenu* menu) const
    {
        menu->clear();
        int previousRight = -1;
        for (const TSlickButton* b : findChildren<TSlickButton*>(Qt::FindDirectChildrenOnly)) {
            if (!b->isHidden() || !b->Action())
                continue;
            if (previousRight >= 0 && b->x() > previousRight)
                menu->addSeparator();
            TAction* action = b->Action();
            QAction* entry = menu->addAction(action->icon(), OverflowEntryText(action->text()));
            entry->setEnabled(action->isEnabled());
            entry->setCheckable(action->isCheckable());
            entry->setChecked(action->isChecked());
            entry->setStatusTip(action->statusTip());
            entry->setData(QVariant::fromValue<QObject*>(action));
            QObject::connect(entry, &QAction::triggered, menu, [command = QPointer<TAction>(action)] {
                if (command)
                    command->Execute();
            });
            previousRight = b->x() + b->width();
        }
    }

    QToolButton* more_ = nullptr;
};

// The bars whose holders carry buttons.
constexpr int kButtonBars[] = {ToolBars::Main, ToolBars::Effect, ToolBars::Transport};

void WalkMenu(QMenu* menu, bool images)
{
    for (QAction* a : menu->actions()) {
        a->setIconVisibleInMenu(images);
        if (a->menu())
            WalkMenu(a->menu(), images);
    }
}

} // namespace

const char* const ToolBars::Names[BarCount] = {"MainToolBar", "EffectToolBar", "ControlToolBar", "StatusToolBar",
                                               "LevelToolBar"};

SXRegistry ToolBars::Key(int bar)
{
    return SXRegistry("Tool Bar", Names[bar]);
}

ToolBars::ToolBars(TMainForm& form) : QObject(&form), form_(form)
{
    for (int bar = 0; bar < BarCount; ++bar) {
        auto* toolBar = new QToolBar(&form);
        toolBar->setObjectName(QString::fromLatin1(Names[bar]));
        toolBar->setMovable(true);
        toolBar->setFloatable(false);
        toolBar->setAllowedAreas(Qt::TopToolBarArea);
        toolBar->layout()->setContentsMargins(0, 0, 0, 0);
        toolBar->layout()->setSpacing(0);
        auto* holder = new BarHolder(toolBar);
        holder->setObjectName(QString::fromLatin1(Names[bar]) + QStringLiteral("Holder"));
        holder->setFixedSize(0, 0);
        toolBar->addWidget(holder);
        form.addToolBar(Qt::TopToolBarArea, toolBar);
        toolBar->hide();
        toolBar->installEventFilter(this);
        holder->installEventFilter(this);
        bars_[static_cast<size_t>(bar)] = toolBar;
        holders_[static_cast<size_t>(bar)] = holder;
        remembered_[static_cast<size_t>(bar)] = kDesigned[bar];
    }
    // Qt blocks the main window while a modal window is up: the bars' buttons grey out meanwhile, as its menu bar does.
    for (int bar : kButtonBars)
        DisableWhileBlocked(&form, Holder(bar));
    form.installEventFilter(this);
}

std::string ToolBars::SeparatorToken()
{
    return InterfaceText(Text::Separator);
}

std::string ToolBars::DefaultMainLayout()
{
    return JoinToolBarLayout(BuiltinMainLayout(SeparatorToken()));
}

std::vector<TSlickButton*> ToolBars::Buttons(int bar) const
{
    const QList<TSlickButton*> buttons = Holder(bar)->findChildren<TSlickButton*>(Qt::FindDirectChildrenOnly);
    return {buttons.begin(), buttons.end()};
}

bool ToolBars::ControlVisible() const
{
    return form_.Control() && form_.Control()->isVisible();
}

void ToolBars::ClearBar(int bar)
{
    Get(bar)->hide();
    tags_[static_cast<size_t>(bar)] = 0;
    // A button may be the one whose click rebuilds the bar: it leaves the bar now and goes once its click is over.
    for (TSlickButton* b : Buttons(bar)) {
        b->hide();
        b->setParent(nullptr);
        b->deleteLater();
    }
    Holder(bar)->setFixedSize(0, 0);
}

TSlickButton* ToolBars::AddButton(int bar, TAction* action, int x, int y, int width, int height, bool text, bool gray)
{
    auto* button = new TSlickButton(Holder(bar));
    button->setGeometry(x, y, width, height);
    button->SetText(text);
    button->SetGray(gray);
    button->SetAction(action);
    button->show();
    return button;
}

void ToolBars::FinishBar(int bar, int width, int height, bool visible)
{
    if (Buttons(bar).empty())
        return;
    tags_[static_cast<size_t>(bar)] = width;
    auto* holder = static_cast<BarHolder*>(Holder(bar));
    holder->setMinimumSize(std::min(width, holder->MoreWidth()), height);
    holder->setMaximumSize(width, height);
    holder->resize(width, height);
    Get(bar)->setVisible(visible);
    FitButtons();
}

void ToolBars::ShowMenuImages(bool on)
{
    for (QAction* a : form_.menuBar()->actions())
        if (a->menu())
            WalkMenu(a->menu(), on);
}

void ToolBars::BuildMainToolBar()
{
    ClearBar(Main);
    // Every command with a picture shows it in the menus and can stand on the bar.
    for (TAction* a : form_.ActionList())
        if (a->icon().isNull())
            a->setIcon(MainActionIcon(a->objectName()));
    ShowMenuImages(ReadBool(Main, "MenuImages", !ScreenReaderFlag()));
    const bool visible = ReadBool(Main, "Visible", true);
    const std::string list = ReadText(Main, "List", DefaultMainLayout());
    if (list.empty() || !visible)
        return;
    const bool gray = ReadBool(Main, "Gray", false);
    const bool text = ReadBool(Main, "Text", true);
    const int size = text ? 32 : 22;
    const std::string separator = SeparatorToken();
    int x = 0;
    const std::vector<TAction*> all = form_.ActionList();
    for (const std::string& item : SplitToolBarLayout(list)) {
        if (item == separator) {
            x += 7;
            continue;
        }
        const QString name = QString::fromStdString(item);
        const auto it = std::find_if(all.begin(), all.end(), [&](TAction* a) { return a->objectName() == name; });
        if (it == all.end())
            continue;
        TAction* action = *it;
        TSlickButton* button = AddButton(Main, action, x, 0, size, size, text, gray);
        // A caption wider than the square button widens it: captions never run into each other.
        button->resize(std::max(size, button->CaptionWidth()), size);
        // Undo's button lists the steps it can undo, so several are undone with one choice.
        if (action->objectName() == QStringLiteral("EditUndo"))
            button->OnContextPopup = [this, button](const QPoint& at) { form_.EditUndoContextPopup(button, at); };
        x += button->width();
    }
    FinishBar(Main, x, size, visible);
}

void ToolBars::BuildEffectToolBar()
{
    ClearBar(Effect);
    const bool visible = ReadBool(Effect, "Visible", true);
    const std::string list = MigrateToolBarNames(ReadText(Effect, "List", "Default"));
    if (list.empty() || !visible)
        return;
    const bool gray = ReadBool(Effect, "Gray", false);
    std::vector<TEffectAction*> actions;
    if (list == "Default") {
        for (TEffectAction* a : form_.EffectActions())
            if (a->property("Tag").toInt() != 0)
                actions.push_back(a);
    } else {
        const std::string separator = SeparatorToken();
        for (const std::string& item : SplitToolBarLayout(list)) {
            if (item == separator) {
                actions.push_back(nullptr);
                continue;
            }
            const auto& all = form_.EffectActions();
            const auto it =
                std::find_if(all.begin(), all.end(), [&](TEffectAction* a) { return a->EffectLocation() == item; });
            if (it != all.end())
                actions.push_back(*it);
        }
    }
    int x = 0;
    for (TEffectAction* action : actions) {
        if (!action) {
            x += 7;
            continue;
        }
        TSlickButton* button = AddButton(Effect, action, x, 0, 22, 22, false, gray);
        button->OnContextPopup = [this, action](const QPoint& at) { form_.EffectContextPopup(action, at); };
        x += 22;
    }
    FinishBar(Effect, x, 22, visible);
}

void ToolBars::BuildControlToolBar()
{
    ClearBar(Transport);
    TControlView* control = form_.Control();
    if (!control)
        return;
    // The control window stays above the main window: where it covers a bar, the bar's buttons move to its menu.
    control->installEventFilter(this);
    const bool visible = ReadBool(Transport, "Visible", false);
    const bool gray = ReadBool(Transport, "Gray", false);
    const QList<TBitton*> bittons = control->Panel->findChildren<TBitton*>();
    int x = 0;
    int count = 0;
    for (TAction* action : control->Actions()) {
        TSlickButton* button = AddButton(Transport, action, x, 2, 30, 18, false, gray);
        // The button's menu is the one of the control window's button that runs the same command.
        for (TBitton* b : bittons) {
            if (b->Action() != action || b->contextMenuPolicy() != Qt::CustomContextMenu)
                continue;
            QPointer<TBitton> source = b;
            button->OnContextPopup = [source](const QPoint& at) {
                if (source)
                    emit source->customContextMenuRequested(source->mapFromGlobal(at));
            };
            break;
        }
        x += 30;
        if (++count % 3 == 0)
            x += 7;
    }
    FinishBar(Transport, x, 22, visible && !ControlVisible());
}

SXPoint ToolBars::PositionOf(int bar) const
{
    const QToolBar* b = Get(bar);
    return b->isVisible() ? SXPoint{b->x(), b->y()} : remembered_[static_cast<size_t>(bar)];
}

void ToolBars::ArrangeToolBars(bool fromRegistry)
{
    std::vector<ToolBarPlace> places;
    for (int bar = 0; bar < BarCount; ++bar) {
        SXPoint& at = remembered_[static_cast<size_t>(bar)];
        if (fromRegistry) {
            ReadKeeping(at, [bar](SXPoint current) { return Key(bar).ReadPoint("Position", current); });
        }
        places.push_back({at.X, at.Y});
    }
    // The tool bar area lays the bars out row by row: a new row wherever the stored top grows.
    std::array<bool, BarCount> shown{};
    for (int bar = 0; bar < BarCount; ++bar) {
        shown[static_cast<size_t>(bar)] = !Get(bar)->isHidden();
        if (form_.toolBarBreak(Get(bar)))
            form_.removeToolBarBreak(Get(bar));
    }
    int lastTop = 0;
    bool first = true;
    for (int bar : ToolBarOrder(places)) {
        const int top = places[static_cast<size_t>(bar)].Top;
        if (!first && top != lastTop)
            form_.addToolBarBreak(Qt::TopToolBarArea);
        form_.addToolBar(Qt::TopToolBarArea, Get(bar));
        lastTop = top;
        first = false;
    }
    for (int bar = 0; bar < BarCount; ++bar)
        Get(bar)->setVisible(shown[static_cast<size_t>(bar)]);
    SizeLevelBar();
}

void ToolBars::SaveToolBarPositions()
{
    for (int bar = 0; bar < BarCount; ++bar) {
        try {
            Key(bar).WritePoint("Position", PositionOf(bar));
        } catch (const Registry::Error&) {
        }
    }
}

void ToolBars::ControlWindowShown(QWidget* status, QWidget* level, bool shown)
{
    if (shown) {
        for (int bar = 0; bar < BarCount; ++bar)
            if (Get(bar)->isVisible())
                remembered_[static_cast<size_t>(bar)] = PositionOf(bar);
        for (int bar : {Level, Status, Transport})
            Get(bar)->hide();
        return;
    }
    if (status) {
        status->setParent(Holder(Status));
        status->move(1, 1);
        Holder(Status)->setFixedSize(status->width() + 2, status->height() + 2);
        tags_[Status] = status->width() + 2;
        status->show();
    }
    if (level) {
        level->setParent(Holder(Level));
        level->move(1, 1);
        // The pane's width comes from what the bar's row leaves (SizeLevelBar).
        Holder(Level)->setFixedSize(2, level->height() + 2);
        tags_[Level] = 2;
        level->show();
    }
    Get(Transport)->setVisible(!Buttons(Transport).empty() && ReadBool(Transport, "Visible", true));
    Get(Status)->setVisible(status && ReadBool(Status, "Visible", true));
    Get(Level)->setVisible(level && ReadBool(Level, "Visible", true));
    ArrangeToolBars(false);
}

void ToolBars::SizeLevelBar()
{
    QToolBar* level = Get(Level);
    QWidget* holder = Holder(Level);
    QWidget* pane = holder->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (!level->isVisible() || !pane)
        return;
    // The other bars of its row, each with what it takes beside its content.
    std::vector<int> others;
    for (int bar = 0; bar < BarCount; ++bar)
        if (bar != Level && Get(bar)->isVisible() && Get(bar)->y() == level->y())
            others.push_back(Get(bar)->sizeHint().width());
    const int width = LevelBandWidth(form_.width(), others);
    level->setFixedWidth(width);
    // The pane fills the bar less its grabber and a pixel each side.
    const int room = std::max(2, width - (level->sizeHint().width() - holder->width()));
    holder->setFixedWidth(room);
    pane->resize(room - 2, pane->height());
    tags_[Level] = room;
}

int ToolBars::Room(int bar) const
{
    QWidget* holder = Holder(bar);
    const QWidget* control = form_.Control();
    if (!control || !control->isVisible() || !holder->isVisible())
        return holder->width();
    const QRect cover = control->frameGeometry();
    const QRect area(holder->mapToGlobal(QPoint(0, 0)), holder->size());
    if (!cover.intersects(area))
        return holder->width();
    return std::clamp(cover.left() - area.left(), 0, holder->width());
}

void ToolBars::FitButtons()
{
    // The bars' own events come while they are made, before every holder is.
    for (int bar : kButtonBars)
        if (Holder(bar))
            static_cast<BarHolder*>(Holder(bar))->Fit(Room(bar));
}

QToolButton* ToolBars::MoreButton(int bar) const
{
    return static_cast<BarHolder*>(Holder(bar))->More();
}

bool ToolBars::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool bar = std::find(bars_.begin(), bars_.end(), watched) != bars_.end();
    if ((watched == &form_ && type == QEvent::Resize) || (bar && type == QEvent::Move))
        SizeLevelBar();
    // Where the buttons stand changes with the bars' sizes and places and with the control window's.
    if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide)
        FitButtons();
    return QObject::eventFilter(watched, event);
}
