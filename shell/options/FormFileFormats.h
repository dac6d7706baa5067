// The file-format options: the formats tied to extensions that no type recognises (stored under
// "FormatAssociations" at once, whatever the dialog's result), the order and switching of the format modules (the
// format manager's precedence, stored on OK) and the default save format (filled and stored by the command).
//
// Main thread only.
#pragma once

#include "components/HDog.h"

#include <QString>

class AudioManager;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAction;
class TCheck;
class TFormatSelectFrame;
class TRawFormatFrame;

class TFileFormatsForm : public THDog {
    Q_OBJECT
public:
    TFileFormatsForm(QWidget* owner, AudioManager& manager);

    QTabWidget* Pages;
    // "无法识别的类型": one row per loadable association: extension, module, type, rate and attributes.
    QTreeWidget* CustomList;
    TAction* AddAction;
    TAction* EditAction;
    TAction* RemoveAction;
    // "文件插件优先权": one checkable row per module in precedence order (the module index as the row's data).
    QTreeWidget* PrecedenceList;
    TAction* UpAction;
    TAction* DownAction;
    // "默认保存格式".
    TFormatSelectFrame* Format;
    TCheck* UseEverywhere;
    TCheck* ForceDefault;

    // Asks for a new extension and its format; an extension already listed is replaced only after asking.
    void AddExecute();
    // Edits the format of the chosen row's extension.
    void EditExecute();
    // Deletes the chosen row's association.
    void RemoveExecute();
    void UpExecute();
    void DownExecute();
    // OK: the precedence rows become the manager's precedence, which is stored; a store that refuses it is told, and
    // the order holds for this run.
    void ButtonOkClick();
    // Whether OK has told the user that the store refused the dialog's settings.
    bool SettingsRefused() const { return settingsRefused_; }

    // The row of an extension (compared as the store compares key names), or null.
    QTreeWidgetItem* AssociationItem(const QString& extension) const;

private:
    void BuildAssociationPage();
    void BuildPrecedencePage();
    void BuildSavePage();
    void MakeActions();
    void FillAssociations();
    void FillPrecedence();
    // Adds the extension's row or replaces its sub-items from the frame's choice, and chooses it.
    void SetAssociationItem(const QString& extension, const TRawFormatFrame& frame);
    // Moves the chosen precedence row by one place, keeping its check mark.
    void MovePrecedenceItem(int step);

    AudioManager& manager_;
    bool settingsRefused_ = false;
};

// The file-format options command: the save page shows and, on OK, stores the default save options (they hold for
// this run when the store refuses them; the user is told once).
void OptionFileFormatsExecute(QWidget* owner, AudioManager& manager);
