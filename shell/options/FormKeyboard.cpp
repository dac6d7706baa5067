/*
 * Collects the shortcuts of the two action lists into a sorted list, merges a keyboard file over
 * it and puts the result back on the actions, at start-up and from an options dialog. A key that
 * SetMenuItemKey gives an item is kept in a property of the action and is reserved: it is filtered
 * out of loaded lists, refused in the dialog and skipped when keys are applied. The dialog works
 * on copies, list_ as the base for loading and shown_ for the accepted cells, and the actions
 * change when OK has saved the file.
 */
#include "shell/options/FormKeyboard.h"

#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "engine/File.h"
#include "engine/Texts.h"
#include "platform/system/AsciiCase.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "shell/ShellTexts.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QList>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr const char* kFileName = "SonatrixKeyboard.txt";
constexpr const char* kFilter = "文本文档 (*.txt)";

// The text with each "%s" filled in turn.
std::string FillIn(std::string text, std::initializer_list<std::string> values)
{
    size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        // Goes on after the inserted value, so a "%s" inside a function name or typed text is not
        // taken for the next place to fill.
        at += value.size();
    }
    return text;
}

constexpr const char* kMenuItemKeyProperty = "sxMenuItemKey";

int MenuItemKey(const TAction* a)
{
    // An action without the property answers 0, which stands for "no key" throughout this code.
    return a->property(kMenuItemKeyProperty).toInt();
}

// The key an action has from the keyboard list: its first one that is not its menu item's own.
int ListKey(const TAction* a)
{
    // Looks at the first chord of each sequence. ApplyShortcuts puts the item's own key before the
    // list's key, so the own one has to be passed over here.
    for (const QKeySequence& key : a->shortcuts())
        if (!key.isEmpty() && key[0].toCombined() != MenuItemKey(a))
            return key[0].toCombined();
    return 0;
}

void AddLines(ShortcutList& list, const std::vector<TAction*>& actions)
{
    for (TAction* a : actions) {
        const QString name = a->objectName();
        // The update command has no key to give.
        if (name.isEmpty() || name == QStringLiteral("HelpUpdates"))
            continue;
        list.push_back({name.toStdString(), ShortCutToText(ListKey(a))});
    }
}

void AddMenuItemKeys(std::vector<int>& keys, const std::vector<TAction*>& actions)
{
    for (TAction* a : actions)
        if (const int key = MenuItemKey(a))
            keys.push_back(key);
}

std::vector<int> MenuItemKeys(const ShortcutActions& actions)
{
    std::vector<int> keys;
    AddMenuItemKeys(keys, actions.Main);
    AddMenuItemKeys(keys, actions.Control);
    return keys;
}

// The menu item whose own key the text names; none when no item has it.
const TAction* MenuItemOfKey(const ShortcutActions& actions, const std::string& text)
{
    const int key = TextToShortCut(text);
    // Without this, a text that names no key would match the first action that has no key of its
    // own.
    if (!key)
        return nullptr;
    for (const std::vector<TAction*>* list : {&actions.Main, &actions.Control})
        for (const TAction* a : *list)
            if (MenuItemKey(a) == key)
                return a;
    return nullptr;
}

bool NamesNoKey(const std::string& value)
{
    // A blank value is a valid way to say "no shortcut" and is not refused; all_of is true for an
    // empty string too. The unsigned char keeps isspace defined for bytes above 127.
    const bool blank = std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c); });
    return !blank && TextToShortCut(value) == 0;
}

// Leaves out the lines of a loaded list that the program refuses: a line for a function the list has no row for (a
// typo, or a function renamed since the file was written: merged, its key would still be taken from the row that
// holds it), a menu item's own key (it stays with the item, and the row keeps the key it had) or a text that names no
// key. Answers a message naming each such line.
std::vector<std::string> LeaveOutRefusedKeys(const ShortcutActions& actions, ShortcutList& loaded)
{
    const std::vector<int> reserved = MenuItemKeys(actions);
    std::unordered_set<std::string> rows;
    // The rows come from DefaultShortcuts, so a line for the update command counts as unknown too.
    // Names are lowered on both sides because the file's case need not match.
    for (const ShortcutLine& row : DefaultShortcuts(actions))
        rows.insert(SxSys::ToLowerAscii(row.Name));
    std::vector<std::string> refused;
    std::erase_if(loaded, [&](const ShortcutLine& line) {
        if (!rows.contains(SxSys::ToLowerAscii(line.Name))) {
            refused.push_back(FillIn(kUnknownFunctionText, {line.Name}));
            return true;
        }
        if (NamesNoKey(line.Value)) {
            refused.push_back(FillIn(InterfaceText(Text::InvalidShortcut), {line.Value}));
            return true;
        }
        if (std::find(reserved.begin(), reserved.end(), TextToShortCut(line.Value)) == reserved.end())
            return false;
        // Not null here: the key is in reserved, which was gathered from the same two lists that
        // MenuItemOfKey searches.
        const TAction* item = MenuItemOfKey(actions, line.Value);
        const std::string itemName = item->objectName().toStdString();
        // A line that gives an item the key it already owns is dropped without a message, since
        // nothing is lost. If the item owns F1 and the line gives F1 to another function, the line
        // is reported.
        if (!SxSys::EqualsNoCase(itemName, line.Name))
            refused.push_back(FillIn(kMenuItemKeyText, {NormalShortcutText(line.Value), itemName, line.Name}));
        return true;
    });
    return refused;
}

// One box for the refused lines of a file, at most a screenful of them.
void ShowRefusedLines(const std::vector<std::string>& refused)
{
    constexpr size_t kShown = 10;
    std::string text;
    // With 12 refused lines the box shows the first ten and then an ellipsis.
    for (size_t i = 0; i < refused.size() && i < kShown; ++i)
        text += (i ? "\n" : "") + refused[i];
    if (refused.size() > kShown)
        text += "\n…";
    MessageDlg(text, mtError, mbOK);
}

QString StartPath()
{
    return QString::fromStdString(DocumentsFolder() + "/" + kFileName);
}

} // namespace

ShortcutList DefaultShortcuts(const ShortcutActions& actions)
{
    ShortcutList list;
    // Both lists go into one before sorting, so a key shared between the main and control windows
    // can be found as a duplicate.
    AddLines(list, actions.Main);
    AddLines(list, actions.Control);
    SortShortcuts(list);
    return list;
}

void SetMenuItemKey(TAction* item, const QKeySequence& key)
{
    item->setProperty(kMenuItemKeyProperty, key.isEmpty() ? 0 : key[0].toCombined());
    // setShortcut replaces all the keys of the action, including one from the list, so the menu
    // keys must be set before LoadKeyboardShortcuts runs.
    item->setShortcut(key);
}

void ApplyShortcuts(const std::vector<TAction*>& actions, const ShortcutList& list, const std::vector<int>& reserved)
{
    std::unordered_map<std::string, const ShortcutLine*> byName;
    // emplace keeps the first of two lines with the same name regardless of case. The map points
    // into list, which must not change while it is in use.
    for (const ShortcutLine& line : list)
        byName.emplace(SxSys::ToLowerAscii(line.Name), &line);
    for (TAction* a : actions) {
        if (a->objectName().isEmpty())
            continue;
        const auto it = byName.find(SxSys::ToLowerAscii(a->objectName().toStdString()));
        // An action without a line keeps the shortcuts it has; one whose line is empty loses its
        // list key.
        if (it == byName.end())
            continue;
        int key = TextToShortCut(it->second->Value);
        const int own = MenuItemKey(a);
        // A menu item's own key stays with it: in another action it would make the key do nothing.
        if (key == own || std::find(reserved.begin(), reserved.end(), key) != reserved.end())
            key = 0;
        QList<QKeySequence> keys;
        // Own key first, as Qt takes the first as the primary shortcut. Own F1 with a line of F5
        // gives both; own F1 with a line of F1 gives F1 once, because key was set to 0 above.
        for (int k : {own, key})
            if (k)
                keys.push_back(QKeySequence(k));
        a->setShortcuts(keys);
    }
}

void ApplyShortcutList(const ShortcutActions& actions, const ShortcutList& loaded)
{
    ShortcutList lines = loaded;
    // Works on a copy and drops the messages: start-up stays silent, and the dialog reports the
    // refused lines when it loads a file.
    LeaveOutRefusedKeys(actions, lines);
    ShortcutList current = DefaultShortcuts(actions);
    // Must come before the merge, so that the file's lines are laid over a set in which no two
    // functions share a key.
    MakeShortcutsUnique(current);
    MergeShortcuts(current, lines);
    const std::vector<int> reserved = MenuItemKeys(actions);
    // Both calls get the same merged list and the same reserved keys, so a menu key of one window
    // is not given to an action of the other.
    ApplyShortcuts(actions.Main, current, reserved);
    ApplyShortcuts(actions.Control, current, reserved);
}

void LoadKeyboardShortcuts(const ShortcutActions& actions)
{
    const std::optional<ShortcutList> loaded = LoadShortcutFile(KeyboardFileName());
    // Without a file the built-in keys are still made unique: a key held by two actions fires neither.
    ApplyShortcutList(actions, loaded ? *loaded : ShortcutList());
}

std::string KeyboardFileName()
{
    return AppDataFolder() + "/" + kFileName;
}

bool SaveShortcutFile(const std::string& path, const ShortcutList& list)
{
    if (WriteShortcutFile(path, list))
        return true;
    // The answer lets the OK handler keep the dialog open after the box.
    MessageDlg(FileNamePart(path) + InterfaceText(Text::CannotSaveKeyboard), mtError, mbOK);
    return false;
}

// ---------------------------------------------------------------------------------------------- the dialog

TKeyboardForm::TKeyboardForm(QWidget* owner, const ShortcutActions& actions) : THDog(owner), actions_(actions)
{
    setObjectName(QStringLiteral("KeyboardForm"));
    setWindowTitle(QStringLiteral("键盘选项"));
    SetClientSize(520, 400);
    ButtonHelp->SetHelpKey("OptionsKeyboard.html");

    KeyList = new QTableWidget(0, 2, this);
    KeyList->setObjectName(QStringLiteral("KeyList"));
    KeyList->setGeometry(8, 8, 504, 346);
    KeyList->setHorizontalHeaderLabels({QStringLiteral("功能"), QStringLiteral("按键")});
    KeyList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    KeyList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    KeyList->verticalHeader()->hide();
    KeyList->verticalHeader()->setDefaultSectionSize(20);
    KeyList->setSelectionMode(QAbstractItemView::SingleSelection);
    KeyList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    connect(KeyList, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Setting a cell from code raises itemChanged as well. Without filling_, each correction
        // would start another check, and filling the table would check every row.
        if (!filling_ && item->column() == 1)
            KeyListValidate(item->row());
    });

    auto button = [this](const char* name, const char* caption, int x) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 366, 60, 25);
        return b;
    };
    LoadKeys = button("LoadKeys", "Load", 8);
    SaveKeys = button("SaveKeys", "Save", 72);
    Defaults = button("Defaults", "默认", 136);
    connect(LoadKeys, &QPushButton::clicked, this, [this] {
        RunCommand([this] {
            const QString path =
                AskOpenFileName(this, QStringLiteral("载入键盘"), StartPath(), QString::fromUtf8(kFilter));
            // An empty path means that the user cancelled.
            if (!path.isEmpty())
                LoadKeysFrom(path.toStdString());
        });
    });
    connect(SaveKeys, &QPushButton::clicked, this, [this] {
        RunCommand([this] {
            QFileDialog dialog(this, QStringLiteral("保存键盘"), StartPath(), QString::fromUtf8(kFilter));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("txt"));
            if (ExecModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                SaveKeysTo(dialog.selectedFiles().front().toStdString());
        });
    });
    connect(Defaults, &QPushButton::clicked, this, [this] { RunCommand([this] { DefaultsClick(); }); });
    // The button must not close the dialog by itself: ButtonOkClick sets mrOk once the file has
    // been written.
    ButtonOk->SetModalResult(mrNone);
    ButtonOk->OnClick = [this] { ButtonOkClick(); };

    // The keys in force, each with one action as start-up left them.
    list_ = DefaultShortcuts(actions_);
    // Has to match what ApplyShortcutList does at start-up, or the rows would show keys that
    // differ from those in force.
    MakeShortcutsUnique(list_);
    ShowList(list_);
}

void TKeyboardForm::ShowList(const ShortcutList& list)
{
    filling_ = true;
    // Row n of the table and line n of shown_ stay the same function; KeyListValidate relies on
    // this index.
    shown_ = list;
    KeyList->setRowCount(static_cast<int>(list.size()));
    for (int row = 0; row < static_cast<int>(list.size()); ++row) {
        auto* name = new QTableWidgetItem(QString::fromStdString(list[static_cast<size_t>(row)].Name));
        // No editable flag: the name is what ties the row to its action.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // The table owns the items and deletes the ones they replace.
        KeyList->setItem(row, 0, name);
        KeyList->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(list[static_cast<size_t>(row)].Value)));
    }
    filling_ = false;
}

ShortcutList TKeyboardForm::ShownList() const
{
    return shown_;
}

void TKeyboardForm::SetKeyText(int row, const QString& text)
{
    if (QTableWidgetItem* item = KeyList->item(row, 1))
        item->setText(text); // itemChanged runs the check
}

void TKeyboardForm::KeyListValidate(int row)
{
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return;
    ShortcutLine& line = shown_[static_cast<size_t>(row)];
    // The cell already holds the typed text, while line.Value still holds the last accepted one;
    // each refusal below restores the cell from it.
    const std::string typed = KeyList->item(row, 1)->text().trimmed().toStdString();
    auto put = [this](int at, const std::string& text) {
        filling_ = true;
        KeyList->item(at, 1)->setText(QString::fromStdString(text));
        filling_ = false;
    };
    // Clearing a cell takes no key from anyone, so nothing is asked.
    if (typed.empty()) {
        line.Value.clear();
        put(row, {});
        return;
    }
    // From here on the normal form is used, so the same key typed in another spelling is still
    // found in its holder's row.
    const std::string normal = NormalShortcutText(typed);
    if (normal.empty()) {
        MessageDlg(FillIn(InterfaceText(Text::InvalidShortcut), {typed}), mtError, mbOK);
        put(row, line.Value);
        return;
    }
    // A menu item's own key cannot be moved from the list: the row keeps its key, and says why.
    if (const TAction* item = MenuItemOfKey(actions_, normal)) {
        MessageDlg(FillIn(kMenuItemKeyText, {normal, item->objectName().toStdString(), line.Name}), mtError, mbOK);
        put(row, line.Value);
        return;
    }
    // The row itself is passed so that retyping its own key is not treated as a conflict.
    const int other = FindShortcutUser(shown_, normal, row);
    if (other >= 0) {
        ShortcutLine& holder = shown_[static_cast<size_t>(other)];
        if (MessageDlg(FillIn(InterfaceText(Text::ShortcutAssignedQuestion), {normal, holder.Name, line.Name}),
                       mtConfirmation, mbYesNo) != mrYes) {
            put(row, line.Value);
            return;
        }
        // If F5 belongs to row A and is typed in row B, Yes empties A and gives F5 to B; any other
        // answer restores B and leaves A alone.
        holder.Value.clear();
        put(other, {});
    }
    line.Value = normal;
    put(row, normal);
}

void TKeyboardForm::LoadKeysFrom(const std::string& path)
{
    std::optional<ShortcutList> loaded = LoadShortcutFile(path);
    // A file that cannot be read leaves the list as it was, without a message.
    if (!loaded)
        return;
    // A line that gives a key the program refuses gives nothing, as at start-up: the list shows what OK puts in force.
    const std::vector<std::string> refused = LeaveOutRefusedKeys(actions_, *loaded);
    // Merges into list_ and not shown_: cells edited by hand return to list_'s keys unless the
    // file sets them. A second load builds on the first, since list_ keeps the result.
    MergeShortcuts(list_, *loaded);
    ShowList(list_);
    if (!refused.empty())
        ShowRefusedLines(refused);
}

void TKeyboardForm::SaveKeysTo(const std::string& path)
{
    SaveShortcutFile(path, shown_);
}

void TKeyboardForm::ButtonOkClick()
{
    // Saving comes first: if it fails, the dialog stays open and the actions keep their old keys,
    // so the running program and the file do not drift apart.
    if (!SaveShortcutFile(KeyboardFileName(), shown_))
        return;
    ApplyShortcutList(actions_, shown_);
    SetModalResult(mrOk);
}

void TKeyboardForm::DefaultsClick()
{
    if (MessageDlg(InterfaceText(Text::ResetKeyboardQuestion), mtConfirmation, mbYesNo) != mrYes)
        return;
    std::error_code ignored;
    // The error_code form does not throw, and a missing file is no error.
    std::filesystem::remove(KeyboardFileName(), ignored);
    MessageDlg(InterfaceText(Text::RestartForKeyboard), mtInformation, mbOK);
    // Closes without applying anything: the actions keep their present keys until the next start,
    // when LoadKeyboardShortcuts finds no file and uses the built-in ones.
    SetModalResult(mrCancel);
}

void OptionKeyboardExecute(QWidget* owner, const ShortcutActions& actions)
{
    TKeyboardForm form(owner, actions);
    form.ShowModal();
}
