// The start-up options dialog (the "config" switch): the twelve troubleshooting switches of the start-up option
// word, and backups of all settings made and restored from here.
#pragma once

#include "components/Dog.h"

#include <cstdint>
#include <functional>
#include <string>

class QListWidget;

class TStartupOptionsForm : public TDog {
    Q_OBJECT
public:
    // Edits word; OK writes the checked items' bits into it (and nothing else).
    TStartupOptionsForm(QWidget* owner, uint32_t& word);

    QListWidget* CheckList;
    TButton* Backup;
    TButton* Restore;

    void FormShow();
    void ButtonOkClick();
    // Backs all settings up into the file the save dialog gives; reports when nothing was written.
    void DoBackup();
    // Restores all settings from the file the open dialog gives; reports when nothing was restored.
    void DoRestore();

    // The file dialogs; the defaults are the toolkit's. Each answers the chosen file, empty when cancelled.
    std::function<std::string()> AskBackupFile;
    std::function<std::string()> AskRestoreFile;

private:
    uint32_t& word_;
};

// The captions of the twelve items, in bit order.
extern const char* const kStartupOptionCaptions[12];

// The dialog, shown modally when the "config" switch is given.
void ShowStartupOptionsIfAsked(QWidget* owner);
