// The control window's building (a part of TControlView): its actions with their keys and button pictures, the
// panel's buttons and faders, the play buttons' popup and the faders' popups.
#include "components/Action.h"
#include "components/Bitton.h"
#include "components/Fader.h"
#include "platform/ui/DrawnIcon.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "playback/DevicePlay.h"
#include "shell/control/ControlView.h"
#include "shell/control/ControlViewParts.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

// Buttons sit on a grid of 34 by 18 points, so a 33 by 17 button leaves one point to its
// neighbour. The last row starts at 39 and ends at 39 + 17 = 56, exactly the panel's height; a
// change to one size has to be carried into the places in BuildButtons.
constexpr int kButtonWidth = 33;
constexpr int kButtonHeight = 17;
constexpr int kPanelWidth = 263;
constexpr int kPanelHeight = 56;

// The speed popup's items: caption and tag (the speed in hundredths). Each letter is an item's own (the half
// speed's is its point, the quarter's its 0): a letter two items hold only moves the highlight.
struct PopupItem {
    const char* name;
    const char* caption;
    // The unit depends on the table. SpeedPopupClick divides the tag by 100 to get a fader
    // position, while BalancePopupClick uses it as the position itself.
    int tag;
};
const PopupItem kSpeedItems[7] = {
    {"SpeedPopupNormal", "正常速度(&1.0)", 100}, {"SpeedPopupQuarter", "四分之一速度(&0.25)", 25},
    {"SpeedPopupHalf", "半速(0&.5)", 50},        {"SpeedPopupDouble", "双倍速(&2.0)", 200},
    {"SpeedPopupTriple", "三倍速(&3.0)", 300},   {"SpeedPopupQuadruple", "四倍速(&4.0)", 400},
    {"QuadrupleSeptuple", "五倍速(&5.0)", 500}};
// The tags are the balance fader's two ends and its middle. Choosing -100 moves the fader there,
// and the device then gets -100 / 100.0 = -1.0.
const PopupItem kBalanceItems[3] = {
    {"BalancePopupCenter", "居中(&C)", 0}, {"BalancePopupLeft", "左(&L)", -100}, {"BalancePopupRight", "右(&R)", 100}};

// The pictures of the transport buttons (16 x 12 points), by image index: green and yellow play, stop, rewind, fast
// forward, pause, record, pause record, stop record, setup.
void DrawButtonPicture(QPainter& p, int index)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Without a pen the ellipses below get no outline and are painted by the brush alone, so each
    // case that draws one sets its brush first.
    p.setPen(Qt::NoPen);
    // The upright edge stands at `left` and the tip at `right`, so passing a tip smaller than the
    // edge turns the arrow round: (8, 1) points left, (1, 8) points right. The tip's height of 6
    // is the middle of the 12-point picture.
    auto triangle = [&](double left, double right, const QColor& colour) {
        QPainterPath path;
        path.moveTo(left, 1);
        path.lineTo(right, 6);
        path.lineTo(left, 11);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    const QColor dark(40, 40, 40);
    switch (index) {
    case 0:
        triangle(4, 13, QColor(0, 160, 0));
        break;
    case 1:
        triangle(4, 13, QColor(220, 190, 0));
        break;
    case 2:
    case 8:
        p.fillRect(QRectF(4, 2, 8, 8), dark);
        break;
    case 3:
        triangle(8, 1, dark);
        triangle(15, 8, dark);
        break;
    case 4:
        triangle(1, 8, dark);
        triangle(8, 15, dark);
        break;
    case 5:
    case 7:
        p.fillRect(QRectF(4, 2, 3, 8), dark);
        p.fillRect(QRectF(9, 2, 3, 8), dark);
        break;
    case 6:
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QRectF(4, 2, 8, 8));
        break;
    case 9: // setup: three dots
        p.setBrush(dark);
        // The dots start at 2, 6.5 and 11 and are 3 wide, so the last ends at 14 and both sides
        // keep a margin of 2 in the 16-point width.
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF(2 + 4.5 * i, 5, 3, 3));
        break;
    // ControlUndock passes index 10, which lands here and paints nothing.
    default:
        break;
    }
}

} // namespace

// `handler` may be null for a command that needs arguments or several calls. The caller must then
// replace OnExecute before the action can run, because the lambda set here would call through the
// null pointer.
TAction* TControlView::MakeAction(const char* name, const QString& caption, const QString& hint, int image,
                                  const QKeySequence& key, void (TControlView::*handler)())
{
    auto* a = new TAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setText(caption);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setShortcut(key);
    // The transport keys work from any window of the program, not just while the control window
    // has the focus. A key given here must therefore not be held by another enabled action that is
    // active at the same time, or Qt treats it as ambiguous.
    a->setShortcutContext(Qt::ApplicationShortcut);
    a->Category = QStringLiteral("控制器");
    a->setIcon(DrawnIcon(
        QSize(16, 12), [image](QPainter& p) { DrawButtonPicture(p, image); }, QImage::Format_ARGB32));
    a->OnExecute = [this, handler](TAction*) { (this->*handler)(); };
    actions_.push_back(a);
    return a;
}

// Has to run before BuildButtons, which copies these action pointers into its table and reads
// their object names.
void TControlView::BuildActions()
{
    ControlPlayGreen = MakeAction("ControlPlayGreen", QStringLiteral("播放"), QStringLiteral("按绿色按钮的设置播放"), 0,
                                  QKeySequence(Qt::Key_F4), &TControlView::PlayGreen);
    ControlPlayYellow = MakeAction("ControlPlayYellow", QStringLiteral("播放"), QStringLiteral("按黄色按钮的设置播放"),
                                   1, QKeySequence(Qt::SHIFT | Qt::Key_F4), &TControlView::PlayYellow);
    ControlStop = MakeAction("ControlStop", QStringLiteral("StopAction"), QStringLiteral("停止播放"), 2,
                             QKeySequence(Qt::Key_F8), &TControlView::StopPlay);
    ControlRewind = MakeAction("ControlRewind", QStringLiteral("RewindAction"), QStringLiteral("倒放"), 3,
                               QKeySequence(Qt::Key_F5), &TControlView::Rewind);
    ControlFastForward = MakeAction("ControlFastForward", QStringLiteral("FastAction"), QStringLiteral("快进"), 4,
                                    QKeySequence(Qt::Key_F6), &TControlView::Fast);
    ControlPause = MakeAction("ControlPause", QStringLiteral("PauseAction"), QStringLiteral("暂停播放"), 5,
                              QKeySequence(Qt::Key_F7), &TControlView::Pause);
    ControlPause->setCheckable(true); // checked while paused: the pause button stays down
    ControlRecord = MakeAction("ControlRecord", QStringLiteral("RecordAction"), QStringLiteral("开始录音"), 6,
                               QKeySequence(Qt::CTRL | Qt::Key_F9), nullptr);
    // StartRecording takes an argument and so does not fit MakeAction's handler type, hence the
    // null handler above and the lambda here.
    ControlRecord->OnExecute = [this](TAction*) { StartRecording(true); };
    ControlPauseRecord = MakeAction("ControlPauseRecord", QStringLiteral("PauseRecordAction"),
                                    QStringLiteral("暂停录音"), 7, QKeySequence(Qt::CTRL | Qt::Key_F7), nullptr);
    // The commas run the calls from left to right, so the buttons and the status are refreshed
    // only after the recorder has been told to pause.
    ControlPauseRecord->OnExecute = [this](TAction*) { Recording().Pause(), UpdateButtons(true), UpdateStatus(); };
    ControlStopRecord = MakeAction("ControlStopRecord", QStringLiteral("StopRecordAction"), QStringLiteral("停止录音"),
                                   8, QKeySequence(Qt::CTRL | Qt::Key_F8), nullptr);
    ControlStopRecord->OnExecute = [this](TAction*) { Recording().Stop(nullptr), UpdateButtons(true), UpdateStatus(); };
    ControlSetup = MakeAction("ControlSetup", QStringLiteral("SetupAction"), QStringLiteral("设置控制器属性"), 9,
                              QKeySequence(Qt::Key_F11), nullptr);
    ControlSetup->OnExecute = [this](TAction*) { ShowProperties(-1); };
    // Without a properties dialog there is nothing to set up.
    ControlSetup->OnUpdate = [](TAction* a) { a->setEnabled(Properties().Available()); };
    // Sets the state at once, so the command does not look usable before OnUpdate first runs.
    ControlSetup->setEnabled(Properties().Available());
    ControlUndock = MakeAction("ControlUndock", QStringLiteral("Control Window"), QStringLiteral("显示控制器"), 10,
                               QKeySequence(), nullptr);
    ControlUndock->OnExecute = [this](TAction*) { show(); };
    // The idle pass keeps the transport's commands in step with the devices.
    for (TAction* a : {ControlPlayGreen, ControlPlayYellow, ControlStop, ControlRewind, ControlFastForward,
                       ControlPause, ControlRecord, ControlPauseRecord, ControlStopRecord})
        a->OnUpdate = [this](TAction*) { UpdateButtons(true); };
}

// The actions must exist by now, and BuildFaderPopups can only follow, since it is handed the
// speed and balance faders made here.
void TControlView::BuildControls()
{
    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(0, 1, kPanelWidth, kPanelHeight);
    // Its buttons and faders look what they are while a modal window is up: out of use, as the tool bars' buttons.
    DisableWhileBlocked(this, Panel);
    BuildButtons();
    BuildFaders();
}

void TControlView::BuildButtons()
{
    struct Place {
        // Points at the view's own member, so that the loop can store the new button in it.
        TBitton** button;
        TAction* action;
        int x, y;
    };
    // RecordButton and PauseRecordButton share the place at 0, 39, so only one of them should be
    // visible at a time. The later one is created on top and would cover the other, which is why
    // it is hidden after the loop.
    const Place places[] = {{&PlayButtonGreen, ControlPlayGreen, 0, 0},
                            {&PlayButtonYellow, ControlPlayYellow, 34, 0},
                            {&StopButton, ControlStop, 68, 0},
                            {&RewindButton, ControlRewind, 0, 18},
                            {&FastButton, ControlFastForward, 34, 18},
                            {&PauseButton, ControlPause, 68, 18},
                            {&RecordButton, ControlRecord, 0, 39},
                            {&PauseRecordButton, ControlPauseRecord, 0, 39},
                            {&StopRecordButton, ControlStopRecord, 34, 39},
                            {&SetupButton, ControlSetup, 68, 39}};
    for (const Place& p : places) {
        auto* b = new TBitton(Panel);
        b->SetAction(p.action);
        b->setGeometry(p.x, p.y, kButtonWidth, kButtonHeight);
        b->setObjectName(p.action->objectName() + QStringLiteral("Button"));
        *p.button = b;
    }
    // Replaces the name the loop derived, which would be ControlSetupButton.
    SetupButton->setObjectName(QStringLiteral("SetupButton"));
    PauseRecordButton->hide();
    PlayButtonGreen->setContextMenuPolicy(Qt::CustomContextMenu);
    PlayButtonYellow->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both play buttons share one menu, so PopupFor has to run with this button's index before the
    // menu opens. PlayPopup is read only when the click comes, which lets BuildPopups run after
    // this.
    connect(PlayButtonGreen, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupFor(0), PlayPopup->popup(PlayButtonGreen->mapToGlobal(at)); });
    connect(PlayButtonYellow, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupFor(1), PlayPopup->popup(PlayButtonYellow->mapToGlobal(at)); });
}

void TControlView::BuildFaders()
{
    auto fader = [this](const char* name, double low, double high, double line, double page, double position, int y,
                        int tag) {
        auto* f = new TFader(Panel);
        f->setObjectName(QString::fromLatin1(name));
        f->SetMin(low);
        f->SetMax(high);
        f->SetLine(line);
        f->SetPage(page);
        // The range is already set, so the start position is placed within the fader's own limits.
        // OnChange is assigned only after this lambda returns, so the start position does not
        // reach playDevice_ through those handlers.
        f->MovePosition(position);
        f->ShowHint = true;
        f->setProperty("tag", tag);
        f->setGeometry(kFaderLeft, y, kPanelWidth - kFaderLeft, kFaderHeight);
        // Lets TControlView::eventFilter see the wheel and give the fader under the mouse the
        // focus; the event is then passed on.
        f->installEventFilter(this);
        return f;
    };
    VolumeBar = fader("VolumeBar", 0, 100, 1, 10, 100, 0, 0);
    // The fader counts in percent and the device takes a fraction: position 50 gives 0.5.
    VolumeBar->OnChange = [this] { playDevice_->SetVolume(VolumeBar->Position() / 100.0); };
    BalanceBar = fader("BalanceBar", -100, 100, 1, 10, 0, 20, 1);
    BalanceBar->OnChange = [this] { playDevice_->SetBalance(BalanceBar->Position() / 100.0); };
    // Position 1 is normal speed. The lower end is 0.01 rather than 0, so the range holds no
    // standstill.
    SpeedBar = fader("SpeedBar", 0.01, 5, 0.01, 0.1, 1, 40, 2);
    SpeedBar->SetHintFormat("%1.2f");
    SpeedBar->OnChange = [this] { playDevice_->SetSpeed(static_cast<int>(SpeedThousandths(SpeedBar->Position()))); };
}

void TControlView::BuildPopups()
{
    PlayPopup = new QMenu(this);
    PlayPopup->setObjectName(QStringLiteral("PlayPopup"));
    // A QActionGroup is exclusive by default, so checking one region clears the one before. The
    // loop item added below stays out of the group and is checked independently.
    auto* group = new QActionGroup(PlayPopup);
    for (int region = 0; region < 9; ++region) {
        QAction* item = PlayPopup->addAction(QString::fromUtf8(kRegionCaptions[region]));
        item->setCheckable(true);
        item->setData(region);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, region] { RunCommand([this, region] { PlayPopupClick(region); }); });
        PlayPopupItems[region] = item;
    }
    PlayPopup->addSeparator();
    PlayPopupLoop = PlayPopup->addAction(QStringLiteral("循环"));
    PlayPopupLoop->setCheckable(true);
    // The click itself flips the check; the handler reads the check from before it.
    connect(PlayPopupLoop, &QAction::triggered, this, [this] {
        // An unchecked item arrives here already checked and is set back, so PlayPopupLoopClick
        // finds it unchecked. setChecked emits toggled but not triggered, so this does not call
        // itself again.
        PlayPopupLoop->setChecked(!PlayPopupLoop->isChecked());
        RunCommand([this] { PlayPopupLoopClick(); });
    });
}

void TControlView::BuildFaderPopups()
{
    // `menu` is a reference so that the view's member gets filled, but `fader` is a plain copy of
    // the pointer and must already be built. `actions` needs room for `count` entries; nothing
    // here checks that.
    auto build = [this](QMenu*& menu, const char* name, const PopupItem* items, int count, QAction** actions,
                        TFader* fader, void (TControlView::*setup)(), void (TControlView::*click)(int)) {
        menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(name));
        // Radio items that may all be clear: a fader position between the items checks none.
        auto* group = new QActionGroup(menu);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (int i = 0; i < count; ++i) {
            QAction* item = menu->addAction(QString::fromUtf8(items[i].caption));
            item->setObjectName(QString::fromLatin1(items[i].name));
            item->setCheckable(true);
            // The setup methods read this property back to find the item that matches the fader's
            // position.
            item->setProperty("tag", items[i].tag);
            group->addAction(item);
            const int tag = items[i].tag;
            // triggered comes from the user's choice and not from setChecked, so the setup methods
            // can change the checks without moving the fader.
            connect(item, &QAction::triggered, this,
                    [this, click, tag] { RunCommand([this, click, tag] { (this->*click)(tag); }); });
            actions[i] = item;
        }
        // The fader may have moved since the menu was last open, so the checks are worked out anew
        // each time. With the speed at 2 the setup looks for tag 200 and checks that item; at 1.5
        // it looks for 150 and leaves all clear.
        connect(menu, &QMenu::aboutToShow, this, [this, setup] { (this->*setup)(); });
        fader->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(fader, &QWidget::customContextMenuRequested, this,
                [menu, fader](const QPoint& at) { menu->popup(fader->mapToGlobal(at)); });
    };
    // The count is written by hand and must stay equal to the length of the item table and within
    // that of the member array.
    build(SpeedPopup, "SpeedPopup", kSpeedItems, 7, SpeedPopupItems, SpeedBar, &TControlView::SpeedPopupSetup,
          &TControlView::SpeedPopupClick);
    build(BalancePopup, "BalancePopup", kBalanceItems, 3, BalancePopupItems, BalanceBar,
          &TControlView::BalancePopupSetup, &TControlView::BalancePopupClick);
}
