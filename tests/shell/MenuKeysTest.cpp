// The keys of the main window: no access letter twice in any menu, submenu or popup menu (a letter held twice only
// moves the highlight), no key held by two actions that can fire in one window (Qt fires neither) and the keys that
// Qt also gives a sound window's frame reaching the program's commands, the built-in shortcuts of both windows
// against the list the program is built to, the range items' keys of their own beside the keyboard list, and the
// channel cycle reached from the channel menu by its letters.
#include "ShellFixtures.h"

#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "shell/options/FormKeyboard.h"
#include "shell/options/Keyboard.h"

#include <QApplication>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

using namespace ShellTest;

namespace {

// Two seconds of stereo noise, made by sox once.
std::string MenuKeysSoundFile()
{
    const std::string path = SxTest::ScratchPath("keys.wav");
    if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 2 -b 16 " + SxTest::Quote(path) + " synth 2 whitenoise vol 0.3"));
    }
    return path;
}

// The access letter of a caption, upper case; 0 without one.
int AccessLetter(const QString& caption)
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
    return mnemonic.isEmpty() ? 0 : mnemonic[0].key();
}

// Every letter a menu's entries hold twice, as "path: first / second"; then the same for its submenus. Menus that
// fill themselves as they open are filled first; each menu is walked once.
void FindTwiceHeldLetters(const QString& path, const QList<QAction*>& entries, std::vector<std::string>& twice,
                          std::set<const QMenu*>& walked)
{
    std::map<int, QString> holders;
    for (QAction* a : entries) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        if (const int letter = AccessLetter(a->text())) {
            const auto [held, fresh] = holders.emplace(letter, a->text());
            if (!fresh)
                twice.push_back((path + ": " + held->second + " / " + a->text()).toStdString());
        }
        if (QMenu* sub = a->menu(); sub && walked.insert(sub).second) {
            emit sub->aboutToShow();
            FindTwiceHeldLetters(path + " > " + a->text(), sub->actions(), twice, walked);
        }
    }
}

// The same for every popup menu of the program's windows that the menu bar does not reach: the sound windows'
// menus, the frames' own menus, the control window's and the buttons' menus.
void FindTwiceHeldLettersInPopups(std::vector<std::string>& twice, std::set<const QMenu*>& walked)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QMenu* menu : top->findChildren<QMenu*>()) {
            if (!walked.insert(menu).second)
                continue;
            emit menu->aboutToShow();
            const QString owner =
                menu->parentWidget() ? QString::fromLatin1(menu->parentWidget()->metaObject()->className()) : QString();
            FindTwiceHeldLetters(owner + " " + menu->objectName() + " " + menu->title(), menu->actions(), twice,
                                 walked);
        }
}

// The keyboard file is looked for in the test's own data folder and nowhere shared.
void MakeDataFolder()
{
    const std::filesystem::path folder = std::filesystem::path(KeyboardFileName()).parent_path();
    ASSERT_EQ(folder, std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "sonatrix");
    std::filesystem::create_directories(folder);
}

// The user's keyboard file for as long as it lives.
struct KeyboardFile {
    explicit KeyboardFile(const std::string& text)
    {
        MakeDataFolder();
        std::ofstream file(KeyboardFileName(), std::ios::binary | std::ios::trunc);
        file << text;
    }
    ~KeyboardFile() { std::filesystem::remove(KeyboardFileName()); }
    KeyboardFile(const KeyboardFile&) = delete;
    KeyboardFile& operator=(const KeyboardFile&) = delete;
};

void Activate(QWidget* window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST(MenuKeys, NoMenuHoldsALetterTwice)
{
    MainProgram program;
    // With a sound open every menu has its entries, the window list included.
    TWaveView* w = program.Open(MenuKeysSoundFile());
    ASSERT_NE(w, nullptr);
    QMdiSubWindow* frame = program.form->DocumentArea()->currentSubWindow();
    ASSERT_NE(frame, nullptr);
    program.form->UpdateActions();
    std::vector<std::string> twice;
    std::set<const QMenu*> walked;
    FindTwiceHeldLetters(QStringLiteral("menu bar"), program.form->menuBar()->actions(), twice, walked);
    EXPECT_GE(walked.size(), 16u) << "the walk reached every menu and submenu";
    FindTwiceHeldLettersInPopups(twice, walked);
    EXPECT_EQ(twice, std::vector<std::string>{});
    for (const QMenu* popup : {w->MenuWave, w->MenuWaveRange, w->MenuCue, frame->systemMenu()})
        EXPECT_TRUE(walked.count(popup)) << "the walk reached the sound window's and its frame's menus";
}

TEST(MenuKeys, TheChannelCycleIsInTheChannelMenuAndItsLettersReachIt)
{
    MainProgram program;
    TWaveView* w = program.Open(MenuKeysSoundFile());
    ASSERT_NE(w, nullptr);
    program.form->UpdateActions();
    TAction* cycle = program.Action("EditChannel");
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(cycle->text(), QStringLiteral("切换声道(&N)"));
    ASSERT_EQ(w->Sound().GetChannelSelection(), -1);

    // Alt+E opens the Edit menu, H its channel menu, N the cycle: both channels become the left one.
    Activate(program.form.get());
    QTest::keyClick(program.form.get(), Qt::Key_E, Qt::AltModifier);
    QWidget* edit = QApplication::activePopupWidget();
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_H);
    QWidget* channels = QApplication::activePopupWidget();
    ASSERT_NE(channels, nullptr);
    ASSERT_NE(channels, edit);
    ASSERT_TRUE(static_cast<QMenu*>(channels)->actions().contains(cycle));
    QTest::keyClick(channels, Qt::Key_N);
    QTRY_COMPARE(w->Sound().GetChannelSelection(), 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Whether a key of the action, held with the context given, can fire while `window` is active, as Qt decides it:
// an application's key wherever a shown widget holds it, a window's key where a shown widget of the window holds it.
// A menu holds its entries through its own entry, so the entries of a popup menu that nothing holds fire only
// while it is open, and a window's key in a menu fires where the menu bar or widget holding the menu lies.
bool CanFireIn(Qt::ShortcutContext context, const QAction* a, const QWidget* window, int depth = 0)
{
    for (QObject* holder : a->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(holder)) {
            if (depth < 8 && CanFireIn(context, menu->menuAction(), window, depth + 1))
                return true;
        } else if (auto* w = qobject_cast<QWidget*>(holder)) {
            if (!w->isVisible() || !w->isEnabled())
                continue;
            if (context == Qt::ApplicationShortcut || w->window() == window)
                return true;
        }
    }
    return false;
}

// Every key that two enabled actions hold where both can fire in the window, as "window: key: first / second".
std::vector<std::string> KeysHeldTwice(const QWidget* window, const std::vector<QAction*>& actions)
{
    std::map<int, std::vector<const QAction*>> holders;
    for (const QAction* a : actions) {
        if (!a->isEnabled() || !a->isVisible() || !CanFireIn(a->shortcutContext(), a, window))
            continue;
        for (const QKeySequence& key : a->shortcuts())
            if (!key.isEmpty())
                holders[key[0].toCombined()].push_back(a);
    }
    std::vector<std::string> twice;
    for (const auto& [key, held] : holders)
        for (size_t i = 1; i < held.size(); ++i)
            twice.push_back((window->objectName() + ": " + QKeySequence(key).toString() + ": " + held[0]->text() +
                             " (" + held[0]->objectName() + ") / " + held[i]->text() + " (" + held[i]->objectName() +
                             ")")
                                .toStdString());
    return twice;
}

// Every action of the program's windows and of everything in them (menus, frames, popup menus), each once.
std::vector<QAction*> EveryAction()
{
    std::vector<QAction*> all;
    auto add = [&](QAction* a) {
        if (std::find(all.begin(), all.end(), a) == all.end())
            all.push_back(a);
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QAction* a : top->actions())
            add(a);
        for (QAction* a : top->findChildren<QAction*>())
            add(a);
        for (QWidget* w : top->findChildren<QWidget*>())
            for (QAction* a : w->actions())
                add(a);
    }
    return all;
}

// The keys sound file open in the active window, samples 1000 to 3000 in view and 100 to 200 selected, so that
// selecting the visible range changes the selection; the actions updated as the idle loop does.
TWaveView* OpenActiveWithAPartInView(MainProgram& program)
{
    TWaveView* w = program.Open(MenuKeysSoundFile());
    if (!w)
        return nullptr;
    w->SetView(1000, 3000);
    w->SetSelection(100, 200, true);
    program.form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    program.form->UpdateActions();
    return w;
}

// Two sound windows open, each in its frame, the second one active: the main window, both frames' menus, both
// popup menus and the control window's keys, which act in every window. No key may be held by two actions that
// can fire in one window: Qt then fires neither.
TEST(MenuKeys, NoKeyIsHeldByTwoActionsThatCanFireInOneWindow)
{
    MainProgram program;
    const std::string second = SxTest::ScratchPath("keys-second.wav");
    ASSERT_TRUE(
        std::filesystem::copy_file(MenuKeysSoundFile(), second, std::filesystem::copy_options::overwrite_existing));
    ASSERT_NE(program.Open(second), nullptr);
    TWaveView* w = OpenActiveWithAPartInView(program);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(program.Action("EditSelectView")->isEnabled());
    ASSERT_TRUE(program.Action("FileClose")->isEnabled());
    const std::vector<QAction*> all = EveryAction();
    int frameMenus = 0;
    for (QMdiSubWindow* frame : program.form->DocumentArea()->subWindowList()) {
        ASSERT_NE(frame->systemMenu(), nullptr);
        for (QAction* a : frame->systemMenu()->actions())
            EXPECT_NE(std::find(all.begin(), all.end(), a), all.end()) << "the walk reaches the frames' menus";
        ++frameMenus;
    }
    EXPECT_EQ(frameMenus, 2);
    for (const QWidget* window :
         {static_cast<QWidget*>(program.form.get()), static_cast<QWidget*>(program.form->Control())})
        EXPECT_EQ(KeysHeldTwice(window, all), std::vector<std::string>{});
}

// Qt's reports of a key that two actions hold where both can fire (it fires neither), while the object lives.
struct AmbiguousKeyReports {
    static inline std::vector<std::string>* seen = nullptr;
    QtMessageHandler previous;
    std::vector<std::string> messages;

    AmbiguousKeyReports()
    {
        seen = &messages;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains(QLatin1String("mbiguous")))
                seen->push_back(text.toStdString());
        });
    }
    ~AmbiguousKeyReports()
    {
        qInstallMessageHandler(previous);
        seen = nullptr;
    }
    AmbiguousKeyReports(const AmbiguousKeyReports&) = delete;
    AmbiguousKeyReports& operator=(const AmbiguousKeyReports&) = delete;
};

// The program's keys that Qt also gives a sound window's frame reach the program's commands: Ctrl+W selects the
// visible range, Ctrl+F4 closes the sound window through 关闭, and Qt reports no ambiguous key.
TEST(MenuKeys, CtrlWAndCtrlF4InASoundWindowRunTheProgramsCommands)
{
    MainProgram program;
    TWaveView* w = OpenActiveWithAPartInView(program);
    ASSERT_NE(w, nullptr);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_TRUE(w->isAncestorOf(focus) || focus == w) << "the keys go to the sound window";
    AmbiguousKeyReports ambiguous;
    QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(w->GetStart(), w->ViewStart());
    EXPECT_EQ(w->GetFinish(), w->ViewEnd());
    EXPECT_EQ(w->ViewStart(), 1000) << "the visible range stays";
    int closes = 0;
    QObject counting;
    QObject::connect(program.Action("FileClose"), &QAction::triggered, &counting, [&] { ++closes; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.form->SoundWindows().empty(); }));
    EXPECT_EQ(ambiguous.messages, std::vector<std::string>{});
}

// The keys both windows' actions are built with, as the keyboard list writes them.
const std::map<std::string, std::string> kBuiltInKeys = {
    {"ControlFastForward", "F6"},
    {"ControlPause", "F7"},
    {"ControlPauseRecord", "Ctrl+F7"},
    {"ControlPlayGreen", "F4"},
    {"ControlPlayYellow", "Shift+F4"},
    {"ControlRecord", "Ctrl+F9"},
    {"ControlRewind", "F5"},
    {"ControlSetup", "F11"},
    {"ControlStop", "F8"},
    {"ControlStopRecord", "Ctrl+F8"},
    {"EditAutoTrim", "Ctrl+U"},
    {"EditChannelBoth", "Shift+Ctrl+B"},
    {"EditChannelLeft", "Shift+Ctrl+L"},
    {"EditChannelRight", "Shift+Ctrl+R"},
    {"EditCopy", "Ctrl+C"},
    {"EditCrossfade", "Ctrl+D"},
    {"EditCueDrop", "Ctrl+Q"},
    {"EditCueDropEdit", "Shift+Ctrl+Q"},
    {"EditCueDropFinish", "Shift+Q"},
    {"EditCueDropStart", "Q"},
    {"EditCueJumpNext", "Ctrl+J"},
    {"EditCueJumpNextFinish", "Alt+J"},
    {"EditCueJumpPrevious", "Shift+Ctrl+J"},
    {"EditCueJumpPreviousFinish", "Shift+Alt+J"},
    {"EditCut", "Ctrl+X"},
    {"EditDelete", "Del"},
    {"EditMarkerDropFinish", "]"},
    {"EditMarkerDropStart", "["},
    {"EditMarkerPrevious", "Shift+\\"},
    {"EditMarkerSet", "Shift+E"},
    {"EditMix", "Ctrl+M"},
    {"EditOverwrite", "Ctrl+K"},
    {"EditPaste", "Ctrl+V"},
    {"EditPasteAtBeginning", "Ctrl+B"},
    {"EditPasteAtEnd", "Ctrl+E"},
    {"EditPasteAtFinish", "Ctrl+F"},
    {"EditPasteNew", "Ctrl+P"},
    {"EditRedo", "Ctrl+Y"},
    {"EditReplace", "Ctrl+R"},
    {"EditSelectAll", "Ctrl+A"},
    {"EditSelectView", "Ctrl+W"},
    {"EditTrim", "Ctrl+T"},
    {"EditUndo", "Ctrl+Z"},
    {"FileClose", "Ctrl+F4"},
    {"FileExit", "Alt+F4"},
    {"FileNew", "Ctrl+N"},
    {"FileOpen", "Ctrl+O"},
    {"FileSave", "Ctrl+S"},
    {"HelpContents", "F1"},
    {"KeyCue", "F12"},
    {"KeySwitchWindow", "Alt+F6"},
    {"NavigationAfterFinish", "Ctrl+]"},
    {"NavigationAfterStart", "Ctrl+["},
    {"NavigationBeforeFinish", "Shift+]"},
    {"NavigationBeforeStart", "Shift+["},
    {"NavigationFastForward", "L"},
    {"NavigationPlay", "K"},
    {"NavigationPlayFromHere", "H"},
    {"NavigationRewind", "J"},
    {"NavigationSetCursor", "Ctrl+G"},
    {"NavigationSpeedFaster", "Shift+L"},
    {"NavigationSpeedNormal", "Shift+K"},
    {"NavigationSpeedSlower", "Shift+J"},
    {"NavigationStopPlay", "Esc"},
    {"NavigationStopRecord", "Shift+Esc"},
    {"NavigationTogglePlayGreen", "Space"},
    {"NavigationTogglePlayYellow", "Shift+Space"},
    {"OptionControlProperties", "F11"},
    {"View10Minutes", "Shift+5"},
    {"View10Seconds", "Shift+3"},
    {"View1Hour", "Shift+6"},
    {"View1Minute", "Shift+4"},
    {"View1Second", "Shift+2"},
    {"ViewAll", "Shift+A"},
    {"ViewAutoScroll", "Ctrl+L"},
    {"ViewBeginning", "Ctrl+Home"},
    {"ViewEnd", "Ctrl+End"},
    {"ViewFinish", "End"},
    {"ViewPreset", "Shift+U"},
    {"ViewPrevious", "Shift+P"},
    {"ViewSelection", "Shift+S"},
    {"ViewSpecify", "Shift+Y"},
    {"ViewStart", "Home"},
    {"ViewVerticalZoomAll", "Shift+V"},
    {"ViewVerticalZoomIn", "Ctrl+Up"},
    {"ViewVerticalZoomOut", "Ctrl+Down"},
    {"ViewZoom10to1", "Shift+0"},
    {"ViewZoom1to1", "Shift+1"},
    {"ViewZoomIn", "Shift+Up"},
    {"ViewZoomOut", "Shift+Down"},
};

TEST(MenuKeys, TheBuiltInKeysAreTheListedOnes)
{
    MakeDataFolder();
    MainProgram program;
    std::map<std::string, std::string> keys;
    for (const ShortcutLine& line : DefaultShortcuts(program.form->ShortcutSets()))
        if (!line.Value.empty())
            keys.emplace(line.Name, line.Value);
    std::map<std::string, std::string> expected = kBuiltInKeys;
    // F11 is listed for both windows' setup commands; the control window's keys act in every window, so the key
    // stays with its first holder alone (the one the key list meets first) and opens the control setup.
    expected.erase("OptionControlProperties");
    EXPECT_EQ(keys, expected);
}

TEST(MenuKeys, TheRangeItemsHaveKeysOfTheirOwnBesideTheKeyboardList)
{
    // A keyboard file that gives Shift+M to another command and an extra key to the recall item.
    const KeyboardFile file("ViewAll=Shift+M\r\nEditMarkerRecallRange=Ctrl+1\r\n");
    MainProgram program;
    TWaveView* w = program.Open(MenuKeysSoundFile());
    ASSERT_NE(w, nullptr);
    program.form->UpdateActions();
    TAction* save = program.Action("EditMarkerSaveRange");
    TAction* recall = program.Action("EditMarkerRecallRange");
    ASSERT_TRUE(save && recall);
    EXPECT_EQ(save->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_M)});
    EXPECT_EQ(recall->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_1)}));
    // The item's own key is given to nothing else, and the line that asked for it costs ViewAll nothing.
    EXPECT_EQ(program.Action("ViewAll")->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_A)});
    // The keyboard list shows neither own key.
    std::map<std::string, std::string> listed;
    for (const ShortcutLine& line : DefaultShortcuts(program.form->ShortcutSets()))
        listed[line.Name] = line.Value;
    EXPECT_EQ(listed.at("EditMarkerSaveRange"), "");
    EXPECT_EQ(listed.at("EditMarkerRecallRange"), "Ctrl+1");

    // Shift+M keeps the range, Shift+R brings it back after the markers moved.
    Activate(program.form.get());
    w->SetSelection(1000, 3000, true);
    QTest::keyClick(program.form.get(), Qt::Key_M, Qt::ShiftModifier);
    EXPECT_TRUE(w->HasSavedRange());
    w->SetSelection(5000, 9000, true);
    program.form->UpdateActions(); // as the idle loop does: a range is kept now
    QTest::keyClick(program.form.get(), Qt::Key_R, Qt::ShiftModifier);
    EXPECT_EQ(w->GetStart(), 1000);
    EXPECT_EQ(w->GetFinish(), 3000);
}

} // namespace
