// The choice of a headerless file type, its sample format (or a custom format made in the type's own settings
// dialog) and the sample rate, for the question how to read a file no type recognised and for the raw-format
// options. The choice is stored as values of a key the calling dialog opens. Main thread only.
#pragma once

#include "engine/Holders.h"
#include "sdk/Sap.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class SXRegistry;
class TBuddyUpDown;
class TNumBox;

// One headerless type of the frame: its sample formats (stamped with their module's name), their descriptions,
// the default choice and the type's ability flags.
struct RawTable {
    QStringList names;
    PluginPtr<Sap::FormatList> formats;
    int defaultIndex = -1;
    uint32_t typeFlags = 0;
};

class TRawFormatFrame : public QWidget {
    Q_OBJECT
public:
    // Lists the readable headerless types of the current format manager's modules and selects the first.
    explicit TRawFormatFrame(QWidget* owner = nullptr);
    ~TRawFormatFrame() override;

    QLabel* FileTypeLabel;
    QComboBox* Type;
    QComboBox* Attributes;
    QLabel* AttributesLabel;
    QLabel* RateLabel;
    TNumBox* Rate;
    TBuddyUpDown* RateBuddy;
    QPushButton* Custom;
    std::function<void()> OnChange;

    void TypeChange();
    void AttributesChange();
    // The rate field is offered only for a format that takes any rate; otherwise it shows the format's rate.
    void UpdateRate();
    // The chosen format (owned by the frame); null when there is none.
    Sap::Format* GetFormat() const;
    bool IsCustomSelected() const;
    // Makes a file object of the chosen type (once) and runs its settings dialog (the installed settings editor,
    // owned by the frame's window); OK makes its format the choice.
    void CustomClick();
    void UseCustomFormat();
    void FreeCustom();

    // Writes the choice into the open key: false, with nothing written, when a custom format's settings cannot be
    // written.
    bool SaveSettings(SXRegistry& key);
    // Reads a choice written by SaveSettings; false when the key names no listed type (the choice is then kept)
    // or its custom settings cannot be read.
    bool LoadSettings(const SXRegistry& key);
    bool SelectType(const std::string& moduleName, const std::string& typeName);
    bool SelectAttribute(const QString& text);

    const std::vector<RawTable>& Tables() const { return tables; }

private:
    void BuildTables();
    const RawTable* Table() const;
    void Changed();

    std::vector<RawTable> tables;
    PluginPtr<Sap::Format> customFormat;
    PluginPtr<Sap::AudioFile> customFile;
};
