/*
 * Lets the user pick how raw audio is read: a type, one of its sample formats and a rate.
 * BuildTables asks the manager's modules once, in the constructor, and keeps one table per entry
 * of the type list. A change runs down from TypeChange through AttributesChange to UpdateRate, and
 * GetFormat works out the result from the two list positions. A custom format is an extra last
 * attribute entry backed by customFile and customFormat, which a type change discards.
 * SaveSettings and LoadSettings carry the choice to and from a registry key.
 */
#include "components/FrameRawFormat.h"

#include "components/NumEdit.h"
#include "engine/SException.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "platform/ui/Idle.h"
#include "plugins/ConfigStream.h"
#include "plugins/PluginManager.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace {

constexpr uint32_t kRawTypeFlags = Sap::FileCanRead | Sap::FileHeaderless;

QLabel* Label(QWidget* parent, const char* text, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(0, y, 62, 17);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QComboBox* FieldList(QWidget* parent, int y)
{
    auto* box = new QComboBox(parent);
    box->setGeometry(64, y, 235, 21);
    box->setMaxVisibleItems(15);
    return box;
}

// A std::string must not be built from a null pointer, so a missing text becomes an empty one.
std::string OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

TRawFormatFrame::TRawFormatFrame(QWidget* owner) : QWidget(owner)
{
    resize(300, 83);
    setFocusPolicy(Qt::NoFocus);
    FileTypeLabel = Label(this, "文件类型：", 6);
    Type = FieldList(this, 3);
    Attributes = FieldList(this, 30);
    AttributesLabel = Label(this, "音质：", 34);
    RateLabel = Label(this, "速率(Hz)：", 60);
    Rate = new TNumBox(this);
    Rate->setGeometry(64, 57, 69, 21);
    Rate->setEditable(true);
    // An editable Qt combo box completes typed text from its list, so 80 could turn into 8000
    // while typing. The completer exists only after setEditable.
    Rate->setCompleter(nullptr);
    Rate->setMaxVisibleItems(12);
    for (int rate : {5500, 6000, 7333, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000})
        Rate->addItem(QString::number(rate));
    Rate->SetMin(1000);
    Rate->SetMax(192000);
    Rate->PageChange = 100;
    Rate->LineChange = 100;
    Rate->SetLabel("速率");
    Rate->SetValue(44100);
    RateBuddy = new TBuddyUpDown(this);
    // 64 + 69 = 133 puts the arrows flush against the rate box.
    RateBuddy->setGeometry(133, 57, 15, 21);
    RateBuddy->SetAssociate(Rate);
    Rate->SetBuddy(RateBuddy);
    Custom = new QPushButton(QStringLiteral("自定义..."), this);
    Custom->setGeometry(159, 56, 75, 25);
    Custom->setEnabled(false);
    connect(Custom, &QPushButton::clicked, this, [this] { RunCommand([this] { CustomClick(); }); });

    BuildTables();
    Type->setCurrentIndex(Type->count() > 0 ? 0 : -1);
    // Selecting an entry by code does not emit activated, so the dependent controls are set up by
    // a direct call. The same holds wherever this class moves a list itself.
    TypeChange();
    connect(Type, &QComboBox::activated, this, [this] { TypeChange(); });
    connect(Attributes, &QComboBox::activated, this, [this] { AttributesChange(); });
}

// Left to themselves the members would go in reverse order of declaration, the custom file before
// its format. FreeCustom releases the format first.
TRawFormatFrame::~TRawFormatFrame()
{
    tables.clear();
    FreeCustom();
}

// With no manager the type list stays empty, and Table and GetFormat then return null.
void TRawFormatFrame::BuildTables()
{
    AudioManager* manager = CurrentAudioManager();
    if (!manager)
        return;
    for (int m = 0; m < manager->Count(); ++m) {
        AudioModule& module = *manager->Get(m);
        for (int e = 0; e < module.Count(); ++e) {
            const Sap::AudioEntry& entry = module.record->entries[e];
            // Both bits of the mask must be set: a readable type with a header, or a headerless
            // one that cannot be read, is passed over.
            if ((entry.flags & kRawTypeFlags) != kRawTypeFlags || !entry.name)
                continue;
            PluginPtr<Sap::AudioFile> file(module.CreateAudioFile(entry.name));
            if (!file)
                continue;
            RawTable table;
            try {
                table.formats.reset(GuardedCall([&file] { return file->CreateFormatList(); }));
            } catch (...) {
                // A type whose format list throws is left out, and the remaining types are still
                // listed.
                continue;
            }
            if (!table.formats || table.formats->count <= 0)
                continue;
            table.typeFlags = entry.flags;
            for (int i = 0; i < table.formats->count; ++i) {
                Sap::Format* format = table.formats->Get(i);
                if (!format)
                    continue;
                // SaveSettings, SelectType and CustomClick identify a format by this name together
                // with its type name, so it must be set before the table is used.
                format->moduleName = file->moduleName;
                // The first default format is taken, and a mono default replaces it. With a stereo
                // default at 2, a mono one at 5 and a stereo one at 7, the result is 5. Without
                // any default it stays -1, and TypeChange selects entry 0.
                if ((format->GetFlags() & Sap::FormatDefault) && (format->GetChannels() == 1 || table.defaultIndex < 0))
                    table.defaultIndex = i;
                table.names.push_back(QString::fromStdString(OrEmpty(format->GetDescription())));
            }
            std::string item = std::string(entry.name) + " (" + OrEmpty(entry.extensions) + ")";
            // Types of the first module are shown by plain name; those of later modules also carry
            // their module's name.
            if (m > 0)
                item = MakePluginLocation(module.name, item);
            Type->addItem(QString::fromStdString(item));
            // The list entry and the table are added as a pair, so position i in Type is
            // tables[i]. Sorting the list or adding an entry without a table would break Table.
            tables.push_back(std::move(table));
        }
    }
}

const RawTable* TRawFormatFrame::Table() const
{
    const int i = Type->currentIndex();
    return i >= 0 && i < static_cast<int>(tables.size()) ? &tables[static_cast<size_t>(i)] : nullptr;
}

void TRawFormatFrame::Changed()
{
    if (OnChange)
        OnChange();
}

// The old custom format must be freed before AttributesChange. If it survived, a new type with a
// single format would have entry 0 as its last entry, and IsCustomSelected would mistake that for
// the custom one.
void TRawFormatFrame::TypeChange()
{
    Attributes->clear();
    const RawTable* table = Table();
    if (table) {
        Attributes->addItems(table->names);
        Attributes->setCurrentIndex(table->defaultIndex >= 0 ? table->defaultIndex : 0);
    }
    Custom->setEnabled(table && (table->typeFlags & Sap::FileHasSettings));
    FreeCustom();
    AttributesChange();
    Changed();
}

void TRawFormatFrame::AttributesChange()
{
    UpdateRate();
    Changed();
}

// A fixed-rate format overwrites the number in the field, and the earlier entry does not come back
// when an any-rate format is chosen later. With no format at all the field stays editable.
void TRawFormatFrame::UpdateRate()
{
    Sap::Format* format = GetFormat();
    const bool settable = !format || (format->GetFlags() & Sap::FormatAnyRate);
    RateLabel->setEnabled(settable);
    Rate->setEnabled(settable);
    RateBuddy->setEnabled(settable);
    if (!settable)
        Rate->SetValue(format->GetRate());
}

// The custom entry is recognised only by being last, so nothing may be added to Attributes after
// it.
bool TRawFormatFrame::IsCustomSelected() const
{
    return customFormat && Attributes->count() > 0 && Attributes->currentIndex() == Attributes->count() - 1;
}

// A custom format is replaced by UseCustomFormat and released by FreeCustom, so callers must not
// keep the pointer across those calls or a type change.
Sap::Format* TRawFormatFrame::GetFormat() const
{
    if (IsCustomSelected())
        return customFormat.get();
    const RawTable* table = Table();
    return table ? table->formats->Get(Attributes->currentIndex()) : nullptr;
}

void TRawFormatFrame::CustomClick()
{
    Sap::Format* format = GetFormat();
    if (!format)
        return;
    // The file object is kept between clicks, so the dialog edits the same settings again and the
    // custom entry is added just once per type.
    if (!customFile) {
        AudioManager* manager = CurrentAudioManager();
        if (manager)
            customFile.reset(manager->CreateAudioFile(format->moduleName, format->GetTypeName()));
        if (!customFile) {
            Custom->setEnabled(false);
            return;
        }
        Attributes->addItem(QString::fromUtf8(InterfaceText(Text::Custom)));
    }
    if (CurrentAudioSettingsEditor().EditAudioFileSettings(customFile.get(), window(), false) == nullptr)
        UseCustomFormat();
}

void TRawFormatFrame::UseCustomFormat()
{
    customFormat.reset(customFile->GetFormat());
    // The new format gets the same stamp as the listed ones, since SaveSettings reads the module
    // name from it.
    if (customFormat)
        customFormat->moduleName = customFile->moduleName;
    Attributes->setCurrentIndex(Attributes->count() - 1);
    AttributesChange();
}

void TRawFormatFrame::FreeCustom()
{
    customFormat.reset();
    customFile.reset();
}

bool TRawFormatFrame::SaveSettings(SXRegistry& key)
{
    Sap::Format* format = GetFormat();
    const bool custom = IsCustomSelected();
    try {
        // The custom settings come first: when the type cannot write them, nothing of the choice is stored.
        SXWriteConfig stream;
        if (custom && !GuardedCall([this, &stream] { return customFile->WriteConfig(&stream); }))
            return false;
        key.WriteBool("Custom", custom);
        key.WriteString("Module", format ? OrEmpty(format->moduleName) : std::string());
        key.WriteString("Type", format ? OrEmpty(format->GetTypeName()) : std::string());
        // The fraction is cut off, not rounded: 44100.9 is stored as 44100.
        key.WriteInteger("Rate", static_cast<int>(std::trunc(Rate->GetLimitedValue())));
        // A listed format is stored by its description, not its position, so the choice still
        // matches if the list order changes.
        if (custom)
            stream.SaveToRegistry(key, "FormatData");
        else
            key.WriteString("Attributes", Attributes->currentText().toStdString());
        return true;
    } catch (...) {
        return false;
    }
}

bool TRawFormatFrame::LoadSettings(const SXRegistry& key)
{
    try {
        const bool custom = key.ReadBool("Custom", false);
        const std::string moduleName = key.ReadString("Module", "");
        const std::string typeName = key.ReadString("Type", "");
        if (moduleName.empty() || typeName.empty() || !SelectType(moduleName, typeName))
            return false;
        // The rate is set after SelectType, whose UpdateRate may change the field, and before the
        // format is chosen, so that a fixed-rate format can still put its own rate in place of the
        // stored one.
        Rate->SetValue(key.ReadInteger("Rate", 44100));
        if (!custom) {
            // An entry the type no longer lists leaves its default choice.
            SelectAttribute(QString::fromStdString(key.ReadString("Attributes", "")));
            return true;
        }
        FreeCustom();
        bool loaded = false;
        if (AudioManager* manager = CurrentAudioManager())
            customFile.reset(manager->CreateAudioFile(moduleName.c_str(), typeName.c_str()));
        try {
            if (customFile) {
                SXReadConfig stream(key, "FormatData");
                loaded = GuardedCall([this, &stream] { return customFile->ReadConfig(&stream); });
            }
        } catch (...) {
            // An exception while reading counts the same as a refusal by the type.
            loaded = false;
        }
        if (!loaded) {
            // The type selected above stays chosen with its default format; only the custom part
            // is dropped.
            FreeCustom();
            Custom->setEnabled(false);
            return false;
        }
        Attributes->addItem(QString::fromUtf8(InterfaceText(Text::Custom)));
        UseCustomFormat();
        return true;
    } catch (...) {
        return false;
    }
}

// The first format of each table speaks for its whole type. On no match the lists are left
// untouched, so the previous choice remains.
bool TRawFormatFrame::SelectType(const std::string& moduleName, const std::string& typeName)
{
    for (size_t i = 0; i < tables.size(); ++i) {
        Sap::Format* first = tables[i].formats->Get(0);
        if (first && OrEmpty(first->moduleName) == moduleName && OrEmpty(first->GetTypeName()) == typeName) {
            Type->setCurrentIndex(static_cast<int>(i));
            TypeChange();
            return true;
        }
    }
    return false;
}

bool TRawFormatFrame::SelectAttribute(const QString& text)
{
    // The whole text must match, including case; a description that merely contains it does not
    // count.
    const int i = Attributes->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0)
        return false;
    Attributes->setCurrentIndex(i);
    AttributesChange();
    return true;
}
