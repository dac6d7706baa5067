// The Save As dialog of sounds: Qt's own (non-native) file dialog with the Save As type list as its filter and an
// attributes row under its type box, which chooses the format within the chosen type. The row is a panel made once
// and attached to each dialog while it shows; its link opens the chosen type's settings for types with presets.
//
// Main thread only. The answer is the chosen name and a new format (with its module's name stamped in) that the
// caller releases, so the program's Save As road can stand this dialog behind its own interface.
#pragma once

#include "engine/Holders.h"
#include "sdk/Sap.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;

class QLabel;
class SaveFormatList;

// The attributes row.
class TCustomSaveForm : public QWidget {
    Q_OBJECT
public:
    explicit TCustomSaveForm(QWidget* owner = nullptr);

    QLabel* AttributesLabel; // the link "音质：" to the type's settings
    QComboBox* Attributes;

    SaveFormatList* List = nullptr;
    int Type = 0;
    bool Stereo = true;
    Sap::Format* SoundFormat = nullptr; // the sound's current format, not owned

    // Refills the attributes for the type, offers the settings link for types with presets and selects the
    // attribute whose format equals the sound's, else DefaultAttribute.
    void TypeChange(int type);
    // The attribute chosen for a sound the type has no format of its own for: the type's default for the sound's
    // channel count, else its other default, else its first format; the save converts the sound to it. -1 only for a
    // type without formats.
    int DefaultAttribute(int type) const;
    // The type's settings window on the chosen attribute: confirmed, the attributes are refilled with the type's
    // "自定义" chosen; otherwise they are refilled with the previous choice kept.
    void AttributesLabelClick();
    // The format of the chosen type and attribute, owned by the list; null without a choice.
    Sap::Format* GetFormat();
    // The chosen type's extension.
    std::string GetExtension() const;
    // A file object and format copy for the chosen format (through its module); false when none could be made.
    bool CreateAudioFile(Sap::AudioFile*& file, Sap::Format*& format);

private:
    // Selects the first listed format equal to the sound's; false when none is.
    bool SelectSoundFormat();
};

class SaveSoundDialog {
public:
    // The panel is made here and lives as long as this object; each Run makes a fresh file dialog.
    explicit SaveSoundDialog(QWidget* owner = nullptr);
    ~SaveSoundDialog();
    SaveSoundDialog(const SaveSoundDialog&) = delete;
    SaveSoundDialog& operator=(const SaveSoundDialog&) = delete;

    // Makes the dialog for a sound of that format (null: no sound format) and chooses its type and attribute from
    // the options' default save choice or from the sound's format; the dialog is shown by Exec, or by the caller.
    QFileDialog* Prepare(const std::string& title, const std::string& name, const std::string& folder,
                         Sap::Format* soundFormat);
    // Runs the prepared dialog modally; true when a name was chosen.
    bool Exec();
    // Prepare and Exec.
    bool Run(const std::string& title, const std::string& name, const std::string& folder, Sap::Format* soundFormat);

    // After a confirmed run: the chosen name, a stamped copy of the chosen format (the caller releases it; null
    // when the attribute gives no format), and the type's extension.
    std::string FileName() const { return fileName; }
    Sap::Format* TakeFormat() { return chosen.release(); }
    std::string Extension() const { return extension; }

    QFileDialog* Dialog() const { return dialog; }
    TCustomSaveForm* Panel() const { return panel; }

private:
    // Puts the row under the dialog's type box (label and box in the dialog's label and box columns), disabling
    // the type and attributes while the options force the default save choice.
    void SaveDialogShow();
    // Takes the row back out of the dialog and closes the name box's completion list.
    void SaveDialogClose();
    // The list has moved to another folder: the name box gets the sound's name back, selected, so that a typed
    // folder's path is never taken for part of the name, and what is typed next replaces it.
    void SaveDialogFolderEntered();
    // The Save button's check that a file can be written at the chosen name (its folder takes new files, and a file
    // there is one a save may replace): otherwise the dialog says why and stays, with the name as it was typed.
    bool TargetAccepted();
    // The dialog's type changed: the row follows and the dialog's default extension becomes the type's.
    void SaveDialogTypeChange(int type);
    // The dialog's type box (its filter index is the type index).
    QComboBox* TypeBox() const;
    // The Save button's check that the chosen attribute gives a format to save in: otherwise the dialog says so and
    // stays, rather than closing as though it had saved.
    bool FormatAccepted();
    // The Save button's check of the typed name, so that a file's name never lies about its contents: an extension
    // of the chosen type passes, one of another offered type chooses that type, one of no offered type is refused
    // with a message and the dialog stays. A name without an extension, or with one too long to be an extension
    // (more than four characters), gets the type's extension later.
    bool TypedExtensionAccepted();
    // The offered type that writes files of the extension (lower case, without its dot): the chosen type when it
    // does, else the first that does; -1 when none does.
    int TypeOfExtension(const std::string& extension) const;
    void TakeAnswer();

    QPointer<QWidget> owner;
    QPointer<QFileDialog> dialog;
    QPointer<TCustomSaveForm> panel;
    std::string fileName;
    std::string extension;
    QString soundName; // the name proposed for the sound, without its folder
    PluginPtr<Sap::Format> chosen;
    std::vector<std::vector<std::string>> typeExtensions; // of each type, lower case, without dots
};

// Qt's own file dialog as the sound dialogs run it (Open and Save As). A folder's path typed into the name box
// (absolute or relative to the folder shown) and Enter moves the list to that folder and empties the name box; the list
// of completions that the name box showed while the path was typed goes with that Enter, where Qt's dialog would leave
// it standing over the dialog until the next click. Any other name is handed to OnAccept first.
class SoundFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Looks at a chosen name that is no folder before the dialog takes it; false keeps the dialog open as it is.
    std::function<bool()> OnAccept;
    // The list has moved to a folder that was typed or chosen.
    std::function<void()> OnFolderEntered;

    void accept() override;

private:
    // The folder that the name box or the list's selection names, absolute; empty for anything else.
    QString ChosenFolder() const;
};

// Gives the dialog a filter of "description|patterns" pairs: each description with its patterns in brackets as the
// dialog's name filter, and the description itself, blanks and all, as the text its type box shows. With
// everyPattern (the Open dialog, which reads every extension of a type) the shown description names all of its
// patterns where it names the first extension.
void SetDialogFilter(QFileDialog* dialog, const std::string& filter, bool everyPattern = false);

// Closes the list of names the dialog's name box offers while typing: a dialog that closes on Enter leaves that list
// on the screen otherwise, until the next click.
void HideNameCompletion(QFileDialog* dialog);
