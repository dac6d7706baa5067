// The storage options: where the Open and Save dialogs start, where temporary sample files go (or memory), how
// many undo steps are kept and whether cue sheets travel with the sounds.
#pragma once

#include "components/HDog.h"
#include "engine/Options.h"

class TFolderFrame;
class TCheck;
class TNumBox;
class TRadio;

class TStorageForm : public THDog {
    Q_OBJECT
public:
    // Shows the values of options.
    explicit TStorageForm(QWidget* owner, const SXOptions& options);

    TFolderFrame* Source;
    TFolderFrame* Temporary;
    TRadio* UseLast;
    TRadio* UseInitial;
    TRadio* UseRAM;
    TRadio* UseDisk;
    TNumBox* UndoLevels;
    TCheck* UseCueFile;

    // Enables each folder only when its radio button asks for it.
    void RadioChange();
    // A chosen folder that is refused keeps the dialog open (only when it closes with OK: Cancel takes nothing).
    bool CloseQuery() override;
    // The OK step: both folder texts (also the one not chosen), the storage mode, the folder rule, the undo
    // levels and the cue-sheet flag go into options.
    void Apply(SXOptions& options) const;

private:
    int useLast_ = 1;
    int useRam_ = 0;
    int undoLevels_ = 15;
    bool useCueFile_ = false;
};

// The storage options command: on OK the options take the values and they are written.
void OptionStorageExecute(QWidget* owner);
