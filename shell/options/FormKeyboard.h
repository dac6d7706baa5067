// The keyboard shortcuts of the actions: the list in force, the keyboard file in the user's data folder that is
// applied over the built-in shortcuts at start-up, and the keyboard options dialog that edits them. A key belongs
// to at most one action after any load or edit, the built-in set included.
//
// Main thread only.
#pragma once

#include "components/HDog.h"
#include "shell/options/Keyboard.h"

#include <string>
#include <vector>

class QKeySequence;
class QPushButton;
class QTableWidget;
class TAction;

// The two action lists whose shortcuts the user edits: the main window's and the control window's.
struct ShortcutActions {
    std::vector<TAction*> Main;
    std::vector<TAction*> Control;
};

// Gives a menu item a key of its own, outside the keyboard list: the list neither shows nor changes it (the item's
// line holds only a key given to it there, which it then has besides), and no other action is given it.
void SetMenuItemKey(TAction* item, const QKeySequence& key);

// A line per named action of both lists (the update command excepted) with its shortcut now, sorted by the text
// without regard to case.
ShortcutList DefaultShortcuts(const ShortcutActions& actions);
// Every named action of the list that has a line takes that line's shortcut (none for an empty or invalid one),
// besides its menu item's own key; a reserved key (a menu item's own) is given to none.
void ApplyShortcuts(const std::vector<TAction*>& actions, const ShortcutList& list,
                    const std::vector<int>& reserved = {});
// The shortcuts in force, made unique, with loaded merged over them, applied to both lists. A line that gives a menu
// item's own key is left out: the row keeps the key it had.
void ApplyShortcutList(const ShortcutActions& actions, const ShortcutList& loaded);
// Start-up: gives each key of the built-in set to one action and applies the keyboard file over them when it can be
// read; a missing or unreadable file leaves the built-in keys, silently.
void LoadKeyboardShortcuts(const ShortcutActions& actions);

// "SonatrixKeyboard.txt" in the user's data folder (made when missing).
std::string KeyboardFileName();
// Writes the list; when it cannot, an error box names the file and says so, and the answer is false.
bool SaveShortcutFile(const std::string& path, const ShortcutList& list);

class TKeyboardForm : public THDog {
    Q_OBJECT
public:
    TKeyboardForm(QWidget* owner, const ShortcutActions& actions);

    QTableWidget* KeyList;
    QPushButton* LoadKeys;
    QPushButton* SaveKeys;
    QPushButton* Defaults;

    // The list as the dialog shows it now.
    ShortcutList ShownList() const;
    // Edits the key cell of a row as a typed text would, with the checks a typed text gets.
    void SetKeyText(int row, const QString& text);
    // Load and Save once a file is chosen: Load merges the file over the list in force when the dialog opened. A
    // line that gives a menu item's own key gives nothing, as at start-up: the row keeps its key, and an error box
    // names the line.
    void LoadKeysFrom(const std::string& path);
    void SaveKeysTo(const std::string& path);
    void DefaultsClick();

private:
    void ShowList(const ShortcutList& list);
    // A typed key cell is checked as it is left: an invalid shortcut and a menu item's own key are refused with an
    // error box and the row restored; one another row holds is taken from it only when the user agrees.
    void KeyListValidate(int row);
    void ButtonOkClick();

    ShortcutActions actions_;
    ShortcutList list_;  // the assignments in force when the dialog opened
    ShortcutList shown_; // what the key column holds, as accepted
    bool filling_ = false;
};

// The Options menu's keyboard command.
void OptionKeyboardExecute(QWidget* owner, const ShortcutActions& actions);
