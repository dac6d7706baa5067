// Keyboard shortcuts: the names of keys both ways against Qt's own key codes, the keyboard file's lines as they are
// read from hand-made and damaged files, the merge of a file over the keys in force, keys held twice, and the
// keyboard dialog's checks, Load, OK and Defaults with real files and real widgets, and a menu item's own key refused
// in the main window's dialog.
#include "shell/options/Keyboard.h"
#include "ShellFixtures.h"
#include "components/FrameFolder.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "shell/options/FormKeyboard.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

void PrintTo(const ShortcutLine& line, std::ostream* out)
{
    *out << line.Name << "=" << line.Value;
}

namespace {

void KeyboardWriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Qt's reading of a shortcut text: the oracle for what a text means.
int QtKey(const char* text)
{
    const QKeySequence s = QKeySequence::fromString(QString::fromUtf8(text), QKeySequence::PortableText);
    return s.isEmpty() ? 0 : s[0].toCombined();
}

// A few actions of two windows, with names and built-in keys, as the main window and the control window have.
struct Actions {
    QWidget window;
    std::vector<std::unique_ptr<TAction>> owned;
    ShortcutActions sets;
    std::map<std::string, int> runs;

    Actions()
    {
        add(sets.Main, "EditCut", "Ctrl+X");
        add(sets.Main, "EditCopy", "Ctrl+C");
        add(sets.Main, "EditPaste", "Ctrl+V");
        add(sets.Main, "OptionControlProperties", "F11");
        add(sets.Main, "ViewAll", "Shift+A");
        add(sets.Main, "HelpUpdates", "");
        add(sets.Control, "ControlSetup", "F11");
        add(sets.Control, "ControlStop", "F8");
    }
    void add(std::vector<TAction*>& list, const char* name, const char* key)
    {
        auto a = std::make_unique<TAction>(&window);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(QKeySequence::fromString(QString::fromLatin1(key), QKeySequence::PortableText));
        a->OnExecute = [this, name](TAction*) { ++runs[name]; };
        window.addAction(a.get());
        list.push_back(a.get());
        owned.push_back(std::move(a));
    }
    std::map<std::string, std::string> Keys() const
    {
        std::map<std::string, std::string> keys;
        for (const auto& a : owned)
            keys[a->objectName().toStdString()] = a->shortcut().toString(QKeySequence::PortableText).toStdString();
        return keys;
    }
};

} // namespace

TEST(KeyboardText, KeyNamesConvertBothWaysAsQtReadsThem)
{
    struct Case {
        const char* text;   // as a file may hold it
        int key;            // Qt's code
        const char* normal; // as it is written back
    } cases[] = {
        {"Ctrl+X", (Qt::CTRL | Qt::Key_X).toCombined(), "Ctrl+X"},
        {"ctrl+x", (Qt::CTRL | Qt::Key_X).toCombined(), "Ctrl+X"},
        {"Shift+Ctrl+B", (Qt::SHIFT | Qt::CTRL | Qt::Key_B).toCombined(), "Shift+Ctrl+B"},
        {"Ctrl+Shift+B", (Qt::SHIFT | Qt::CTRL | Qt::Key_B).toCombined(), "Shift+Ctrl+B"},
        {"Shift+Alt+J", (Qt::SHIFT | Qt::ALT | Qt::Key_J).toCombined(), "Shift+Alt+J"},
        {"Shift+2", (Qt::SHIFT | Qt::Key_2).toCombined(), "Shift+2"},
        {"Shift+\\", (Qt::SHIFT | Qt::Key_Backslash).toCombined(), "Shift+\\"},
        {"]", Qt::Key_BracketRight, "]"},
        {"Ctrl+[", (Qt::CTRL | Qt::Key_BracketLeft).toCombined(), "Ctrl+["},
        {"Ctrl++", (Qt::CTRL | Qt::Key_Plus).toCombined(), "Ctrl++"},
        {"F11", Qt::Key_F11, "F11"},
        {"Ctrl+F24", (Qt::CTRL | Qt::Key_F24).toCombined(), "Ctrl+F24"},
        {"BkSp", Qt::Key_Backspace, "BkSp"},
        {"Enter", Qt::Key_Return, "Enter"},
        {"Esc", Qt::Key_Escape, "Esc"},
        {"Shift+Space", (Qt::SHIFT | Qt::Key_Space).toCombined(), "Shift+Space"},
        {"PgUp", Qt::Key_PageUp, "PgUp"},
        {"pgdn", Qt::Key_PageDown, "PgDn"},
        {"Ctrl+Home", (Qt::CTRL | Qt::Key_Home).toCombined(), "Ctrl+Home"},
        {"Shift+Up", (Qt::SHIFT | Qt::Key_Up).toCombined(), "Shift+Up"},
        {"Ins", Qt::Key_Insert, "Ins"},
        {"Del", Qt::Key_Delete, "Del"},
        {" Alt+F4 ", (Qt::ALT | Qt::Key_F4).toCombined(), "Alt+F4"},
        {"Print", Qt::Key_Print, "Print"},
        // not shortcuts
        {"", 0, ""},
        {"Ctrl+", 0, ""},
        {"Shift", 0, ""},
        {"F0", 0, ""},
        {"F99", 0, ""},
        {"Ctrl+Nothing", 0, ""},
        {"X+Y", 0, ""},
        {"\xff\xfe", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToShortCut(c.text), c.key);
        EXPECT_EQ(NormalShortcutText(c.text), c.normal);
        if (c.key) {
            EXPECT_EQ(ShortCutToText(c.key), c.normal);
            // Where Qt knows the name too, it means the same key ("Enter" is the main one here, the number pad's
            // there).
            const int qt = QtKey(c.text);
            if ((qt & ~Qt::KeyboardModifierMask) != Qt::Key_unknown && std::string(c.normal) != "Enter") {
                EXPECT_EQ(TextToShortCut(c.normal), qt) << "Qt reads the text as another key";
            }
        }
    }
    EXPECT_EQ(ShortCutToText((Qt::KeypadModifier | Qt::Key_5).toCombined()), "5");
    EXPECT_EQ(ShortCutToText(Qt::Key_Enter), "Enter");
    EXPECT_EQ(ShortCutToText((Qt::META | Qt::Key_A).toCombined()), "");
    EXPECT_EQ(ShortCutToText((Qt::CTRL | Qt::Key_Control).toCombined()), "");
}

TEST(KeyboardText, FileLinesAreReadWithEitherLineEndAndWithoutAMark)
{
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"CR LF", "EditCut=Ctrl+X\r\nEditCopy=\r\n"},
        {"LF", "EditCut=Ctrl+X\nEditCopy=\n"},
        {"CR", "EditCut=Ctrl+X\rEditCopy="},
        {"byte-order mark", "\xEF\xBB\xBF"
                            "EditCut=Ctrl+X\r\nEditCopy=\r\n"},
        {"blanks and noise", " EditCut = Ctrl+X \n\nno separator\n=F5\nEditCopy=\n"},
    };
    const ShortcutList expected = {{"EditCut", "Ctrl+X"}, {"EditCopy", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseShortcutList(c.bytes), expected);
    }
    EXPECT_EQ(ShortcutListText(expected), "EditCut=Ctrl+X\r\nEditCopy=\r\n");
}

TEST(KeyboardText, MergeGivesEachLoadedKeyToItsLastLineAndKeepsMangledLinesOut)
{
    const ShortcutList inForce = {
        {"EditCopy", "Ctrl+C"}, {"EditCut", "Ctrl+X"}, {"EditPaste", "Ctrl+V"}, {"ViewAll", "Shift+A"}};
    struct Case {
        const char* what;
        ShortcutList loaded;
        ShortcutList expected;
    } cases[] = {
        {"two lines give one key: the later keeps it",
         {{"EditCopy", "Ctrl+K"}, {"EditPaste", "ctrl+k"}},
         {{"EditCopy", ""}, {"EditCut", "Ctrl+X"}, {"EditPaste", "Ctrl+K"}, {"ViewAll", "Shift+A"}}},
        {"an empty value removes the key",
         {{"EditCut", ""}},
         {{"EditCopy", "Ctrl+C"}, {"EditCut", ""}, {"EditPaste", "Ctrl+V"}, {"ViewAll", "Shift+A"}}},
        {"an unknown name still takes its key from the others",
         {{"NoSuchAction", "Ctrl+X"}},
         {{"EditCopy", "Ctrl+C"}, {"EditCut", ""}, {"EditPaste", "Ctrl+V"}, {"ViewAll", "Shift+A"}}},
        {"names and keys without regard to case and modifier order",
         {{"viewall", "ctrl+shift+v"}, {"EDITPASTE", "Shift+Ctrl+V"}},
         {{"EditCopy", "Ctrl+C"}, {"EditCut", "Ctrl+X"}, {"EditPaste", "Shift+Ctrl+V"}, {"ViewAll", ""}}},
        {"a value that names no key changes nothing", {{"EditCut", "Ctrl+Nothing"}, {"EditCopy", "\x01\x02"}}, inForce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShortcutList target = inForce;
        MergeShortcuts(target, c.loaded);
        EXPECT_EQ(target, c.expected);
    }
    EXPECT_EQ(FindShortcutUser(inForce, "ctrl+x", -1), 1);
    EXPECT_EQ(FindShortcutUser(inForce, "Ctrl+X", 1), -1);
    EXPECT_EQ(FindShortcutUser(inForce, "nothing", -1), -1);
}

TEST(KeyboardText, DamagedAndHugeFilesGiveTheirValidLines)
{
    const std::string folder = SxTest::ScratchPath("damaged");
    std::filesystem::create_directories(folder);
    std::mt19937 random(7);
    std::string garbage(10 * 1024 * 1024, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += "Action" + std::to_string(i) + "=Ctrl+F" + std::to_string(i % 30) + "\n";
    struct Case {
        const char* what;
        std::string bytes;
        ShortcutList expectedOver; // the merge over {EditCut=Ctrl+X, ViewAll=Shift+A}
    } cases[] = {
        {"10 MB of random bytes around two good lines",
         garbage.substr(0, 5 << 20) + "\nEditCut=Ctrl+K\n" + garbage.substr(5 << 20) + "\nViewAll=\n",
         {{"EditCut", "Ctrl+K"}, {"ViewAll", ""}}},
        {"100000 lines", lines + "EditCut=Alt+X\n", {{"EditCut", "Alt+X"}, {"ViewAll", "Shift+A"}}},
        {"no line ends at all", "EditCut=Ctrl+K", {{"EditCut", "Ctrl+K"}, {"ViewAll", "Shift+A"}}},
        {"only separators", std::string(1000, '='), {{"EditCut", "Ctrl+X"}, {"ViewAll", "Shift+A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/keys.txt";
        KeyboardWriteBytes(path, c.bytes);
        const std::optional<ShortcutList> loaded = LoadShortcutFile(path);
        ASSERT_TRUE(loaded.has_value());
        ShortcutList target = {{"EditCut", "Ctrl+X"}, {"ViewAll", "Shift+A"}};
        MergeShortcuts(target, *loaded);
        EXPECT_EQ(target, c.expectedOver);
    }
    EXPECT_FALSE(LoadShortcutFile(folder + "/missing.txt").has_value());
    EXPECT_FALSE(LoadShortcutFile(folder).has_value()); // a folder is no file
    ASSERT_EQ(::mkfifo((folder + "/pipe.txt").c_str(), 0600), 0);
    EXPECT_FALSE(LoadShortcutFile(folder + "/pipe.txt").has_value()); // nor a pipe, which is never opened
}

TEST(KeyboardActions, EveryKeyRunsExactlyOneActionAfterStartUp)
{
    struct Case {
        const char* what;
        const char* file; // null: no keyboard file
        std::map<std::string, std::string> keys;
    } cases[] = {
        {"the built-in F11 stays with one action",
         nullptr,
         {{"EditCut", "Ctrl+X"},
          {"EditCopy", "Ctrl+C"},
          {"EditPaste", "Ctrl+V"},
          {"OptionControlProperties", ""},
          {"ViewAll", "Shift+A"},
          {"HelpUpdates", ""},
          {"ControlSetup", "F11"},
          {"ControlStop", "F8"}}},
        {"a file moves F11 to the other action and gives F8 away",
         "OptionControlProperties=F11\r\nEditCopy=F8\r\nEditCut=\r\n",
         {{"EditCut", ""},
          {"EditCopy", "F8"},
          {"EditPaste", "Ctrl+V"},
          {"OptionControlProperties", "F11"},
          {"ViewAll", "Shift+A"},
          {"HelpUpdates", ""},
          {"ControlSetup", ""},
          {"ControlStop", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(KeyboardFileName());
        if (c.file)
            KeyboardWriteBytes(KeyboardFileName(), c.file);
        Actions actions;
        LoadKeyboardShortcuts(actions.sets);
        EXPECT_EQ(actions.Keys(), c.keys);
        // Qt fires neither action of an ambiguous key: the key must reach exactly one.
        actions.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&actions.window));
        QTest::keyClick(&actions.window, Qt::Key_F11);
        int runs = 0;
        for (const auto& [name, count] : actions.runs)
            runs += count;
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(actions.runs[c.file ? "OptionControlProperties" : "ControlSetup"], 1);
    }
    std::filesystem::remove(KeyboardFileName());
}

TEST(KeyboardDialog, TypedKeysAreCheckedNormalisedAndTakenOnlyWhenAgreed)
{
    Actions actions;
    TKeyboardForm form(nullptr, actions.sets);
    const ShortcutList start = form.ShownList();
    auto row = [&](const char* name) {
        const ShortcutList list = form.ShownList();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].Name == name)
                return static_cast<int>(i);
        return -1;
    };
    auto value = [&](const char* name) { return form.ShownList()[static_cast<size_t>(row(name))].Value; };
    auto cell = [&](const char* name) { return form.KeyList->item(row(name), 1)->text().toStdString(); };
    ASSERT_GE(row("ViewAll"), 0);
    EXPECT_EQ(row("HelpUpdates"), -1) << "the update command is not listed";
    EXPECT_FALSE(form.KeyList->item(row("EditCut"), 0)->flags() & Qt::ItemIsEditable);

    {
        ScriptedMessageSink boxes;
        boxes.Answers = {mrNo};
        form.SetKeyText(row("ViewAll"), "ctrl+x");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "快捷方式‘Ctrl+X’已经分配给‘EditCut’。\r\n\n\n重新分配给‘ViewAll’功能吗？");
        EXPECT_EQ(value("ViewAll"), "Shift+A");
        EXPECT_EQ(cell("ViewAll"), "Shift+A");
        EXPECT_EQ(value("EditCut"), "Ctrl+X");
    }
    {
        ScriptedMessageSink boxes;
        boxes.Answers = {mrYes};
        form.SetKeyText(row("ViewAll"), "ctrl+x");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(value("ViewAll"), "Ctrl+X");
        EXPECT_EQ(cell("ViewAll"), "Ctrl+X");
        EXPECT_EQ(value("EditCut"), "");
        EXPECT_EQ(cell("EditCut"), "");
    }
    {
        ScriptedMessageSink boxes;
        form.SetKeyText(row("EditPaste"), "Ctrl+Nothing");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "‘Ctrl+Nothing’不是一个有效的快捷键。");
        EXPECT_EQ(boxes.Shown[0].Type, mtError);
        EXPECT_EQ(cell("EditPaste"), "Ctrl+V");
        form.SetKeyText(row("EditPaste"), "");
        EXPECT_TRUE(boxes.Shown.size() == 1u) << "an empty key needs no question";
        EXPECT_EQ(value("EditPaste"), "");
    }

    // OK writes the shown list; the file parses back to the same list, and the keys are in force.
    std::filesystem::remove(KeyboardFileName());
    form.ButtonOk->Click();
    EXPECT_EQ(form.ModalResult(), mrOk);
    const std::optional<ShortcutList> written = LoadShortcutFile(KeyboardFileName());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, form.ShownList());
    EXPECT_EQ(actions.Keys()["ViewAll"], "Ctrl+X");
    EXPECT_EQ(actions.Keys()["EditCut"], "");
    EXPECT_EQ(actions.Keys()["EditPaste"], "");

    // A new dialog shows the keys in force, and Load merges a file over them, forgetting unsaved edits.
    TKeyboardForm again(nullptr, actions.sets);
    EXPECT_EQ(again.ShownList(), *written);
    const std::string other = SxTest::ScratchPath("other-keys.txt");
    KeyboardWriteBytes(other, "EditCut=Ctrl+X\nNoSuch=Shift+A\n");
    {
        ScriptedMessageSink boxes;
        boxes.DefaultAnswer = mrYes;
        again.SetKeyText(0, "F2");
    }
    {
        // The line for no function is left out, and named; its key stays where it was.
        ScriptedMessageSink boxes;
        again.LoadKeysFrom(other);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "‘NoSuch’不是一个可以分配按键的功能，这一行没有载入。");
    }
    ShortcutList expected = *written;
    MergeShortcuts(expected, {{"EditCut", "Ctrl+X"}});
    EXPECT_EQ(again.ShownList(), expected);
    EXPECT_EQ(again.KeyList->item(0, 1)->text().toStdString(), expected[0].Value);
}

// On a new account (no data home yet) the keyboard file is kept in the user's own data folder, made for them alone;
// where that folder cannot be made, OK says the file cannot be saved, the dialog stays open, and nothing lands in
// the temporary folder, which every user can write and a restart empties.
TEST(KeyboardDialog, TheFileIsKeptInTheUsersDataFolderEvenOnANewAccount)
{
    Actions actions;
    const std::string saved = std::getenv("XDG_DATA_HOME");
    const std::string data = SxTest::ScratchPath("account") + "/.local/share";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    {
        TKeyboardForm form(nullptr, actions.sets);
        ScriptedMessageSink boxes;
        form.SetKeyText(0, "F2");
        form.ButtonOk->Click();
        EXPECT_TRUE(boxes.Shown.empty());
        EXPECT_EQ(form.ModalResult(), mrOk);
        EXPECT_EQ(KeyboardFileName(), data + "/sonatrix/SonatrixKeyboard.txt");
        EXPECT_TRUE(std::filesystem::is_regular_file(data + "/sonatrix/SonatrixKeyboard.txt"));
        EXPECT_EQ(std::filesystem::status(data + "/sonatrix").permissions(), std::filesystem::perms::owner_all);
    }
    {
        const std::string blocked = SxTest::ScratchPath("blocked");
        std::ofstream(blocked) << "a file where the data home should be";
        setenv("XDG_DATA_HOME", (blocked + "/share").c_str(), 1);
        TKeyboardForm form(nullptr, actions.sets);
        ScriptedMessageSink boxes;
        form.SetKeyText(0, "F3");
        form.ButtonOk->Click();
        EXPECT_EQ(form.ModalResult(), mrNone);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, std::string("SonatrixKeyboard.txt") + InterfaceText(Text::CannotSaveKeyboard));
        EXPECT_FALSE(std::filesystem::exists(QDir::tempPath().toStdString() + "/SonatrixKeyboard.txt"));
    }
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(KeyboardDialog, AFileThatCannotBeWrittenKeepsTheDialogOpenAndDefaultsDeleteTheFile)
{
    Actions actions;
    // The file's place is taken by what no replacement takes: a folder that is not empty, a file nobody may write, a
    // named pipe. Each is left as it was.
    const std::string name = KeyboardFileName();
    const std::pair<const char*, std::function<void()>> places[] = {
        {"a folder", [&] { std::filesystem::create_directories(name + "/inside"); }},
        {"a file nobody may write",
         [&] {
             KeyboardWriteBytes(name, "EditCut=F3\r\n");
             std::filesystem::permissions(name, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
         }},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
    };
    for (const auto& [what, make] : places) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(name);
        make();
        const std::filesystem::file_type kind = std::filesystem::symlink_status(name).type();
        TKeyboardForm form(nullptr, actions.sets);
        ScriptedMessageSink boxes;
        form.SetKeyText(0, "F2");
        form.ButtonOk->Click();
        EXPECT_EQ(form.ModalResult(), mrNone);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, std::string("SonatrixKeyboard.txt") + InterfaceText(Text::CannotSaveKeyboard));
        EXPECT_NE(actions.Keys()[form.ShownList()[0].Name], "F2") << "nothing is applied";
        EXPECT_EQ(std::filesystem::symlink_status(name).type(), kind);
        if (kind == std::filesystem::file_type::regular) {
            std::ifstream in(name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "EditCut=F3\r\n");
        }
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(name).parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("sxv")) << "no temporary file is left";
        std::filesystem::remove_all(name);
    }
    {
        KeyboardWriteBytes(KeyboardFileName(), "EditCut=F3\r\n");
        LoadKeyboardShortcuts(actions.sets);
        TKeyboardForm form(nullptr, actions.sets);
        ScriptedMessageSink boxes;
        boxes.Answers = {mrYes, mrOk};
        form.DefaultsClick();
        ASSERT_EQ(boxes.Shown.size(), 2u);
        EXPECT_EQ(boxes.Shown[0].Text, InterfaceText(Text::ResetKeyboardQuestion));
        EXPECT_EQ(boxes.Shown[1].Text, InterfaceText(Text::RestartForKeyboard));
        EXPECT_EQ(form.ModalResult(), mrCancel);
        EXPECT_FALSE(std::filesystem::exists(KeyboardFileName()));
        EXPECT_EQ(actions.Keys()["EditCut"], "F3") << "the keys in force stay until the next start";
    }
}

// The main window's keyboard dialog, opened by its command: Shift+M typed for ViewAll is the save-range item's own
// key, which the list cannot move. An error box says so and the row keeps Shift+A; after OK ViewAll still has it and
// the item keeps Shift+M. A file that gives ViewAll the same key leaves the row its key after Load, and says so.
TEST(KeyboardDialog, AMenuItemsOwnKeyIsRefusedAndNoKeyIsLost)
{
    std::filesystem::remove(KeyboardFileName());
    ShellTest::MainProgram program;
    TAction* viewAll = program.Action("ViewAll");
    TAction* saveRange = program.Action("EditMarkerSaveRange");
    ASSERT_TRUE(viewAll && saveRange);
    const QKeySequence shiftA(Qt::SHIFT | Qt::Key_A);
    const QKeySequence shiftM(Qt::SHIFT | Qt::Key_M);
    ASSERT_EQ(viewAll->shortcuts(), QList<QKeySequence>{shiftA});
    ASSERT_EQ(saveRange->shortcuts(), QList<QKeySequence>{shiftM});
    const std::string file = SxTest::ScratchPath("menu-item-key.txt");
    KeyboardWriteBytes(file, "ViewAll=Shift+M\r\n");

    // The dialog lists the keys in force in the order of their texts.
    const ShortcutList list = DefaultShortcuts(program.form->ShortcutSets());
    const auto line = std::find_if(list.begin(), list.end(), [](const ShortcutLine& l) { return l.Name == "ViewAll"; });
    ASSERT_NE(line, list.end());
    const int row = static_cast<int>(line - list.begin());

    ScriptedMessageSink boxes;
    std::string typed;
    std::string loaded;
    SxTest::AnswerModal<TKeyboardForm>([&](TKeyboardForm& form) {
        form.SetKeyText(row, QStringLiteral("shift+m"));
        typed = form.KeyList->item(row, 1)->text().toStdString();
        {
            // Load into a second dialog of the same window, which is then closed unapplied.
            TKeyboardForm other(program.form.get(), program.form->ShortcutSets());
            other.LoadKeysFrom(file);
            loaded = other.ShownList()[static_cast<size_t>(row)].Value;
        }
        QTest::mouseClick(form.ButtonOk, Qt::LeftButton);
    });
    ASSERT_TRUE(program.Action("OptionKeyboard")->Execute());
    ASSERT_EQ(boxes.Shown.size(), 2u);
    for (const MessageRequest& box : boxes.Shown) {
        EXPECT_EQ(box.Text, "快捷方式‘Shift+M’是菜单项‘EditMarkerSaveRange’自己的按键，不能分配给‘ViewAll’功能。");
        EXPECT_EQ(box.Type, mtError);
    }
    EXPECT_EQ(typed, "Shift+A");
    EXPECT_EQ(loaded, "Shift+A");
    EXPECT_EQ(viewAll->shortcuts(), QList<QKeySequence>{shiftA});
    EXPECT_EQ(saveRange->shortcuts(), QList<QKeySequence>{shiftM});
    const std::optional<ShortcutList> written = LoadShortcutFile(KeyboardFileName());
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(std::find(written->begin(), written->end(), ShortcutLine{"ViewAll", "Shift+A"}), written->end());
    std::filesystem::remove(KeyboardFileName());
}

// A keyboard file of an earlier version gives menu items' own keys (Shift+M, Shift+R) to other functions, a key text
// that names no key, or a key to a function the program does not have (a typo, a function renamed since) or that has
// no row. Such a line is left out before any key moves: the row keeps its key and the item its own, and the lines
// around it still apply. Load in the main window's dialog (its Load button, the file chosen in the file dialog, then
// OK) names each line it leaves out in one error box; the start reads the same file silently.
TEST(KeyboardDialog, LinesGivingAMenuItemsOwnKeyAreLeftOutAtLoadAndAtStart)
{
    const char* const names[] = {"ViewAll", "ViewSelection", "EditMarkerSaveRange", "EditMarkerRecallRange"};
    const auto refusal = [](const char* key, const char* item, const char* row) {
        return std::string("快捷方式‘") + key + "’是菜单项‘" + item + "’自己的按键，不能分配给‘" + row + "’功能。";
    };
    const auto unknown = [](const char* name) {
        return std::string("‘") + name + "’不是一个可以分配按键的功能，这一行没有载入。";
    };
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> keys; // of the names above, in force afterwards
        std::string message;           // what Load says; empty: nothing
    } cases[] = {
        {"two rows given the items' keys keep their own",
         "ViewAll=Shift+M\r\nViewSelection=shift+r\r\n",
         {"Shift+A", "Shift+S", "Shift+M", "Shift+R"},
         refusal("Shift+M", "EditMarkerSaveRange", "ViewAll") + "\n" +
             refusal("Shift+R", "EditMarkerRecallRange", "ViewSelection")},
        {"a refused line beside one that applies",
         "ViewAll=Shift+M\r\nViewSelection=F2\r\n",
         {"Shift+A", "F2", "Shift+M", "Shift+R"},
         refusal("Shift+M", "EditMarkerSaveRange", "ViewAll")},
        {"a line that gives an item its own key changes nothing",
         "EditMarkerSaveRange=Shift+M\r\n",
         {"Shift+A", "Shift+S", "Shift+M", "Shift+R"},
         ""},
        {"a line whose key names no key is named and skipped",
         "ViewAll=Ctrl+Nonsense\r\nViewSelection=F2\r\n",
         {"Shift+A", "F2", "Shift+M", "Shift+R"},
         "‘Ctrl+Nonsense’不是一个有效的快捷键。"},
        {"a key given on and then refused stays where it went",
         "ViewSelection=Shift+A\r\nViewSelection=Shift+M\r\n",
         {"", "Shift+A", "Shift+M", "Shift+R"},
         refusal("Shift+M", "EditMarkerSaveRange", "ViewSelection")},
        {"a line for a function the program does not have takes no key",
         "NoSuchFunction=Shift+A\r\nViewSelection=F2\r\n",
         {"Shift+A", "F2", "Shift+M", "Shift+R"},
         unknown("NoSuchFunction")},
        {"a line for a function without a row takes no key, and is named beside the other refused lines",
         "HelpUpdates=Shift+S\r\nViewAll=Shift+M\r\nnosuchfunction=\r\n",
         {"Shift+A", "Shift+S", "Shift+M", "Shift+R"},
         unknown("HelpUpdates") + "\n" + refusal("Shift+M", "EditMarkerSaveRange", "ViewAll") + "\n" +
             unknown("nosuchfunction")},
    };
    const auto keysInForce = [&](ShellTest::MainProgram& program) {
        std::vector<std::string> keys;
        for (const char* name : names) {
            QStringList texts;
            for (const QKeySequence& key : program.Action(name)->shortcuts())
                texts.push_back(key.toString(QKeySequence::PortableText));
            keys.push_back(texts.join(QStringLiteral(" ")).toStdString());
        }
        return keys;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = SxTest::ScratchPath("earlier-keys.txt");
        KeyboardWriteBytes(file, c.file);
        {
            std::filesystem::remove(KeyboardFileName());
            ShellTest::MainProgram program;
            ScriptedMessageSink boxes;
            std::string shown;
            SxTest::AnswerModal<TKeyboardForm>([&](TKeyboardForm& form) {
                SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
                    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(file));
                    static_cast<QDialog&>(dialog).accept();
                });
                QTest::mouseClick(form.LoadKeys, Qt::LeftButton);
                for (const ShortcutLine& line : form.ShownList())
                    if (line.Name == "ViewAll")
                        shown = line.Value;
                QTest::mouseClick(form.ButtonOk, Qt::LeftButton);
            });
            ASSERT_TRUE(program.Action("OptionKeyboard")->Execute());
            EXPECT_EQ(shown, c.keys[0]);
            if (c.message.empty()) {
                EXPECT_TRUE(boxes.Shown.empty());
            } else {
                ASSERT_EQ(boxes.Shown.size(), 1u);
                EXPECT_EQ(boxes.Shown[0].Text, c.message);
                EXPECT_EQ(boxes.Shown[0].Type, mtError);
            }
            EXPECT_EQ(keysInForce(program), c.keys) << "after Load and OK";
        }
        {
            KeyboardWriteBytes(KeyboardFileName(), c.file);
            ShellTest::MainProgram program;
            EXPECT_EQ(keysInForce(program), c.keys) << "at the start";
        }
    }
    std::filesystem::remove(KeyboardFileName());
}
