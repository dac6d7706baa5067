/*
 * Runs a save dialog for sounds that ties the file type box to a list of formats within the type.
 * Prepare picks the starting type and attribute, and a later type change refills the attributes
 * row and the default extension through SaveDialogTypeChange. Pressing Save goes through
 * SoundFileDialog::accept, which either enters a folder or lets three checks decide whether the
 * dialog may close. TakeAnswer then copies the name, extension and format out of the dialog. One
 * index serves as type index in the type box, the type list and typeExtensions, so their order
 * must agree.
 */
#include "pages/formats/FormCustomSave.h"

#include "components/FrameFormatSelect.h"
#include "engine/Options.h"
#include "engine/SException.h"
#include "engine/SaveSound.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Whether a listed format is the sound's; a module that faults answers no.
bool SameFormat(Sap::Format* listed, Sap::Format* sound)
{
    if (!listed || !sound)
        return false;
    try {
        return GuardedCall([listed, sound] { return listed->Equals(sound); });
    } catch (...) {
        return false;
    }
}

std::string TextOf(const char* text)
{
    return text ? text : "";
}

// The first entry equal to the text without regard to ASCII case, or -1.
int FindNoCase(const std::vector<std::string>& list, const std::string& text)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (Registry::SameName(list[i], text))
            return static_cast<int>(i);
    return -1;
}

// A type's description names its first extension in brackets ("System (*.avi)"); the same with all of its patterns.
QString WithEveryPattern(const QString& description, const QString& patterns)
{
    // The cut keeps the opening bracket and resumes at the closing one: "System (*.avi)" with
    // "*.avi *.wav" becomes "System (*.avi *.wav)". A description without "(*." or a closing
    // bracket comes back unchanged.
    const qsizetype open = description.indexOf(QStringLiteral("(*."));
    const qsizetype close = open < 0 ? -1 : description.indexOf(')', open);
    if (close < 0)
        return description;
    return description.left(open + 1) + patterns + description.mid(close);
}

// The extensions (without their dots, in lower case) of each "description|*.ext;*.ext2" pair of a filter.
std::vector<std::vector<std::string>> FilterExtensions(const std::string& filter)
{
    std::vector<std::vector<std::string>> types;
    const QStringList parts = QString::fromStdString(filter).split('|');
    // Parts are read in pairs, and a last description without patterns is dropped. "A|*.mp3;*.MP2"
    // gives one type with "mp3" and "mp2".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<std::string> extensions;
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts))
            if (pattern.startsWith(QStringLiteral("*.")))
                extensions.push_back(pattern.mid(2).toLower().toStdString());
        // A type without usable patterns still gets its empty entry, because positions in this
        // list are type indexes.
        types.push_back(std::move(extensions));
    }
    return types;
}

} // namespace

void SoundFileDialog::accept()
{
    const QString folder = ChosenFolder();
    if (folder.isEmpty()) {
        // Without a handler the name is accepted straight away; a handler that returns false
        // leaves the dialog open.
        if (!OnAccept || OnAccept())
            QFileDialog::accept();
        return;
    }
    setDirectory(folder);
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->clear();
    // The completion popup is closed here because the dialog stays open on this path and no
    // closing step would do it.
    HideNameCompletion(this);
    if (OnFolderEntered)
        OnFolderEntered();
}

QString SoundFileDialog::ChosenFolder() const
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && QFileInfo(files.front()).isDir())
        return QFileInfo(files.front()).absoluteFilePath();
    // A relative name is one in the folder shown; a dialog that saves looks for it in the program's working folder
    // and, finding no folder there, takes it for a file's name and adds the default extension.
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text() : QString();
    // A leading quote marks Qt's form for several names, which cannot be one folder.
    if (typed.isEmpty() || typed.startsWith('"'))
        return {};
    const QFileInfo info(directory().absoluteFilePath(typed));
    return info.isDir() ? info.absoluteFilePath() : QString();
}

void SetDialogFilter(QFileDialog* dialog, const std::string& filter, bool everyPattern)
{
    QStringList filters;
    QStringList descriptions;
    const QStringList parts = QString::fromStdString(filter).split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // Qt expects the patterns in brackets and separated by blanks, so "MP3" with "*.mp3;*.mp2"
        // becomes "MP3 (*.mp3 *.mp2)".
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
        descriptions << (everyPattern ? WithEveryPattern(parts[i], patterns) : parts[i]);
    }
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // This call fills the type box, so the texts can only be replaced after it. The replacement
    // changes what is shown, while the filters keep their patterns.
    dialog->setNameFilters(filters);
    // The dialog tidies the blanks of what it shows; a plug-in type's description keeps its own.
    if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < box->count() && i < descriptions.size(); ++i)
            box->setItemText(i, descriptions[i]);
}

void HideNameCompletion(QFileDialog* dialog)
{
    auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (QCompleter* completion = name ? name->completer() : nullptr)
        if (QAbstractItemView* list = completion->popup())
            list->hide();
}

// ---- TCustomSaveForm ----

TCustomSaveForm::TCustomSaveForm(QWidget* owner) : QWidget(owner)
{
    AttributesLabel = new QLabel(QString::fromUtf8("<a href=\"settings\">音质：</a>"), this);
    AttributesLabel->setTextFormat(Qt::RichText);
    AttributesLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Attributes = new QComboBox(this);
    Attributes->setMaxVisibleItems(15);
    Attributes->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AttributesLabel->setBuddy(Attributes);
    connect(AttributesLabel, &QLabel::linkActivated, this, [this] { AttributesLabelClick(); });
    hide();
}

void TCustomSaveForm::TypeChange(int type)
{
    Type = type;
    // Clearing and refilling moves the current index several times; the blocker keeps listeners of
    // the box from seeing those steps, up to the end of this method.
    const QSignalBlocker quiet(Attributes);
    Attributes->clear();
    if (!List)
        return;
    for (const std::string& attribute : List->GetAttributes(type))
        Attributes->addItem(QString::fromStdString(attribute));
    // As plain text the label has no link to activate, so the settings cannot be opened for a type
    // without presets.
    const bool presets = List->HasPresets(type);
    AttributesLabel->setTextFormat(presets ? Qt::RichText : Qt::PlainText);
    AttributesLabel->setText(presets ? QString::fromUtf8("<a href=\"settings\">音质：</a>")
                                     : QString::fromUtf8("音质："));
    if (SelectSoundFormat())
        return;
    Attributes->setCurrentIndex(DefaultAttribute(type));
}

int TCustomSaveForm::DefaultAttribute(int type) const
{
    if (!List || List->GetAttributes(type).empty())
        return -1;
    // For a mono sound and a type whose only default is stereo entry 3, own is -1 and other is 3,
    // so 3 is chosen. With both at -1 the result is entry 0.
    const int own = Stereo ? List->GetStereoDefault(type) : List->GetMonoDefault(type);
    const int other = Stereo ? List->GetMonoDefault(type) : List->GetStereoDefault(type);
    return own >= 0 ? own : std::max(other, 0);
}

bool TCustomSaveForm::SelectSoundFormat()
{
    Sap::FormatList* formats = List ? List->GetFormatList(Type) : nullptr;
    if (!formats || !SoundFormat)
        return false;
    // Entry i of the box stands for format i of the list. The second bound keeps the index inside
    // the box if the list holds more formats than attributes.
    for (int i = 0; i < formats->count && i < Attributes->count(); ++i) {
        if (SameFormat(formats->Get(i), SoundFormat)) {
            Attributes->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void TCustomSaveForm::AttributesLabelClick()
{
    // The callback lets the settings code refill this row through TypeChange, which also repeats
    // the search for the sound's own format.
    if (List)
        EditSaveAttributes(this, *List, Type, Attributes, [this] { TypeChange(Type); });
}

Sap::Format* TCustomSaveForm::GetFormat()
{
    // An empty box passes -1 as its index, which stands for no choice.
    return List ? List->GetFormat(Type, Attributes->currentIndex()) : nullptr;
}

std::string TCustomSaveForm::GetExtension() const
{
    return List ? List->GetExtension(Type) : std::string();
}

bool TCustomSaveForm::CreateAudioFile(Sap::AudioFile*& file, Sap::Format*& format)
{
    // Both outputs are cleared first, so a caller finds null in them when there is no format to
    // work with.
    file = nullptr;
    format = nullptr;
    Sap::Format* chosen = GetFormat();
    return chosen && CreateAudioFileForFormat(chosen, file, format);
}

// ---- SaveSoundDialog ----

SaveSoundDialog::SaveSoundDialog(QWidget* dialogOwner) : owner(dialogOwner), panel(new TCustomSaveForm(dialogOwner)) {}

SaveSoundDialog::~SaveSoundDialog()
{
    // The panel leaves a dialog that was never closed before the dialog goes.
    if (dialog)
        SaveDialogClose();
    delete dialog.data();
    delete panel.data();
}

QFileDialog* SaveSoundDialog::Prepare(const std::string& title, const std::string& name, const std::string& folder,
                                      Sap::Format* soundFormat)
{
    // The panel leaves a dialog that was never closed before the dialog goes.
    if (dialog)
        SaveDialogClose();
    delete dialog.data();
    // The previous answer is dropped before the new dialog exists, so cancelling leaves an empty
    // name and no format.
    fileName.clear();
    extension.clear();
    chosen.reset();

    SaveFormatList* list;
    {
        // Building the list asks every module for its types (a type lists its formats when first asked for).
        QApplication::setOverrideCursor(Qt::WaitCursor);
        list = GetSaveFormatList();
        QApplication::restoreOverrideCursor();
    }
    auto* fileDialog = new SoundFileDialog(owner, QString::fromStdString(title), QString::fromStdString(folder));
    // The order matters: the extension check may switch the type and with it the panel's format,
    // which the next check asks for. The first refusal ends the chain, so the user sees one
    // message at a time.
    fileDialog->OnAccept = [this] { return TypedExtensionAccepted() && FormatAccepted() && TargetAccepted(); };
    fileDialog->OnFolderEntered = [this] { SaveDialogFolderEntered(); };
    soundName = QFileInfo(QString::fromStdString(name)).fileName();
    dialog = fileDialog;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    SetDialogFilter(dialog, list->GetFilter());
    typeExtensions = FilterExtensions(list->GetFilter());
    if (!name.empty())
        dialog->selectFile(QString::fromStdString(name));

    // The panel needs its list, sound format and channel choice before DefaultAttribute and
    // TypeChange are called below.
    panel->List = list;
    panel->SoundFormat = soundFormat;
    // No sound format, or a module that faults, counts as stereo. Any count other than 2, such as
    // 1 or 6, selects the mono default first.
    int channels = 2;
    if (soundFormat) {
        try {
            channels = GuardedCall([soundFormat] { return soundFormat->GetChannels(); });
        } catch (...) {
            channels = 2;
        }
    }
    panel->Stereo = channels == 2;

    // The options' default choice, then the sound's own type and format, then the first type and its default.
    int type = -1;
    int attribute = -1;
    if (!soundFormat || Options.UseDefaultSave) {
        // The attribute is looked up only within a type that was found. If the type is known but
        // the attribute is not, the type stands and its default attribute is used further down;
        // the sound's own type is not tried.
        type = FindNoCase(list->GetTypeNames(), Options.DefaultSaveType);
        if (type >= 0)
            attribute = FindNoCase(list->GetAttributes(type), Options.DefaultSaveAttributes);
    }
    if (soundFormat && type < 0 && attribute < 0) {
        std::string module;
        std::string typeName;
        try {
            GuardedCall([&] {
                module = TextOf(soundFormat->moduleName);
                typeName = TextOf(soundFormat->GetTypeName());
            });
        } catch (...) {
        }
        // Module and type name must both match, since type names alone need not be unique across
        // modules. The loop ends at the first match, even when none of that type's formats equals
        // the sound's and attribute stays -1.
        for (int t = 0; t < list->Count() && type < 0; ++t) {
            if (!Registry::SameName(list->GetModuleName(t), module) ||
                !Registry::SameName(list->GetTypeName(t), typeName))
                continue;
            type = t;
            Sap::FormatList* formats = list->GetFormatList(t);
            for (int i = 0; formats && i < formats->count; ++i) {
                if (SameFormat(formats->Get(i), soundFormat)) {
                    attribute = i;
                    break;
                }
            }
        }
    }
    if (type < 0)
        type = 0;
    if (attribute < 0)
        attribute = panel->DefaultAttribute(type);
    if (QComboBox* box = TypeBox()) {
        // Setting the index from code does not emit activated, so the signal is sent by hand.
        box->setCurrentIndex(type);
        emit box->activated(type); // the dialog lists the files of the type
    }
    // The type box is not connected to this object yet, and setting an index it already has would
    // send no change anyway, so the row is filled by a direct call.
    SaveDialogTypeChange(type);
    // This must follow the refill, which makes its own selection; the attribute worked out above
    // has the last word.
    panel->Attributes->setCurrentIndex(attribute);

    if (QComboBox* box = TypeBox())
        QObject::connect(box, &QComboBox::currentIndexChanged, dialog,
                         [this](int index) { SaveDialogTypeChange(index); });
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [this] { TakeAnswer(); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this] { SaveDialogClose(); });
    SaveDialogShow();
    return dialog;
}

void SaveSoundDialog::SaveDialogShow()
{
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    auto* typeLabel = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
    QComboBox* typeBox = TypeBox();
    // The state is set in both directions because the attributes label and box are reused: a row
    // disabled for one dialog must be enabled again for the next if the option was turned off.
    const bool forced = Options.ForceDefaultSave;
    for (QWidget* control : {static_cast<QWidget*>(typeLabel), static_cast<QWidget*>(typeBox),
                             static_cast<QWidget*>(panel->AttributesLabel), static_cast<QWidget*>(panel->Attributes)})
        if (control)
            control->setEnabled(!forced);
    panel->setEnabled(true);
    if (!grid) {
        // A dialog without the usual layout gets the row as one panel at its bottom.
        panel->setParent(dialog);
        panel->show();
        return;
    }
    // The row count is the index of the first free row, so the two controls land below what the
    // dialog already holds.
    const int row = grid->rowCount();
    // Adding the controls to the grid makes them children of the dialog, while the panel itself
    // stays hidden outside it.
    grid->addWidget(panel->AttributesLabel, row, 0);
    grid->addWidget(panel->Attributes, row, 1);
    panel->AttributesLabel->show();
    panel->Attributes->show();
    dialog->resize(dialog->width(), dialog->height() + panel->Attributes->sizeHint().height());
}

void SaveSoundDialog::SaveDialogClose()
{
    HideNameCompletion(dialog);
    if (!panel)
        return;
    panel->hide();
    for (QWidget* control : {static_cast<QWidget*>(panel->AttributesLabel), static_cast<QWidget*>(panel->Attributes)}) {
        if (dialog && dialog->layout())
            dialog->layout()->removeWidget(control);
        // The controls return to the panel here; left in the dialog, they would be deleted with it
        // and the panel's pointers would dangle.
        control->setParent(panel);
    }
    panel->setParent(owner);
    panel->setEnabled(false);
}

QComboBox* SaveSoundDialog::TypeBox() const
{
    return dialog ? dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr;
}

void SaveSoundDialog::SaveDialogTypeChange(int type)
{
    // A combo box reports -1 when it has no current entry; the row then keeps its last type.
    if (!dialog || type < 0)
        return;
    panel->TypeChange(type);
    dialog->setDefaultSuffix(QString::fromStdString(panel->GetExtension()));
}

int SaveSoundDialog::TypeOfExtension(const std::string& extension) const
{
    const auto holds = [&](int type) {
        if (type < 0 || type >= static_cast<int>(typeExtensions.size()))
            return false;
        const std::vector<std::string>& list = typeExtensions[static_cast<size_t>(type)];
        return std::find(list.begin(), list.end(), extension) != list.end();
    };
    // The chosen type is asked first because several types may share an extension. If types 0 and
    // 2 both write "wav" and 2 is chosen, the answer is 2 and the user's choice is not moved to 0.
    if (holds(panel->Type))
        return panel->Type;
    for (int type = 0; type < static_cast<int>(typeExtensions.size()); ++type)
        if (holds(type))
            return type;
    return -1;
}

bool SaveSoundDialog::TypedExtensionAccepted()
{
    const QStringList files = dialog->selectedFiles();
    const QFileInfo chosen(files.isEmpty() ? QString() : files.front());
    // A folder is opened by the dialog; a name without a point gets the type's extension.
    if (files.isEmpty() || chosen.isDir() || !chosen.fileName().contains('.'))
        return true;
    // The suffix is what follows the last point, in lower case to match typeExtensions:
    // "song.live.MP3" gives "mp3".
    const std::string extension = chosen.suffix().toLower().toStdString();
    // An extension of more than four characters is part of the name: the type's own follows it.
    if (extension.size() > 4)
        return true;
    const int type = TypeOfExtension(extension);
    if (type == panel->Type)
        return true;
    QComboBox* box = TypeBox();
    // While the options force the default save type, the type stays what it is.
    const bool locked = !box || !box->isEnabled();
    if (type >= 0 && !locked) {
        // The dialog puts a new type's first extension into the typed name; the name stays as typed.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        // This index change reaches SaveDialogTypeChange through the connection made in Prepare,
        // so the panel already has the new type and format when the next check runs.
        box->setCurrentIndex(type);
        emit box->activated(type);
        if (name)
            name->setText(typed);
        return true;
    }
    const std::string own = "“." + panel->GetExtension() + "”";
    const std::string chosenType = box ? box->currentText().toStdString() : std::string();
    // Two refusals share this place: a type exists for the extension but the box is locked, or no
    // type offers it. Both messages name the extension to use instead.
    MessageDlg(type >= 0 ? "保存类型已被固定为“" + chosenType + "”，请使用它的扩展名" + own + "。"
                         : "没有可以保存“." + extension + "”文件的类型，请使用所选类型的扩展名" + own + "。",
               mtError, mbOK);
    return false;
}

bool SaveSoundDialog::FormatAccepted()
{
    const QStringList files = dialog->selectedFiles();
    // A folder is opened by the dialog, nothing is saved.
    if (files.isEmpty() || QFileInfo(files.front()).isDir() || panel->GetFormat())
        return true;
    MessageDlg(StatusText(Serr::StatusFormatNotSupported), mtError, mbOK);
    return false;
}

bool SaveSoundDialog::TargetAccepted()
{
    const QStringList files = dialog->selectedFiles();
    const std::string target = files.isEmpty() ? std::string() : files.front().toStdString();
    // An empty selection counts as fine here, so this check has nothing to report without a name.
    const int status = target.empty() ? Serr::StatusOk : SaveTargetStatus(target.c_str());
    if (status == Serr::StatusOk)
        return true;
    MessageDlg(target + "\n" + StatusText(status), mtError, mbOK);
    return false;
}

void SaveSoundDialog::SaveDialogFolderEntered()
{
    auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name)
        return;
    // accept has just emptied the name box, so this has to run after it, as the OnFolderEntered
    // call does.
    name->setText(soundName);
    name->selectAll();
}

void SaveSoundDialog::TakeAnswer()
{
    const QStringList files = dialog->selectedFiles();
    fileName = files.isEmpty() ? std::string() : files.front().toStdString();
    extension = panel->GetExtension();
    Sap::Format* format = panel->GetFormat();
    // The name and extension are already stored at this point; only the format stays empty.
    if (!format)
        return;
    try {
        // The list keeps its own format, so the answer is a clone that can outlive changes to the
        // list. The call is guarded because Clone runs module code.
        chosen.reset(GuardedCall([format]() -> Sap::Format* {
            Sap::Format* copy = format->Clone();
            if (copy)
                copy->moduleName = format->moduleName;
            return copy;
        }));
    } catch (...) {
        // A fault while cloning still leaves a confirmed answer with a name, so callers must
        // expect TakeFormat to return null.
        chosen.reset();
    }
}

bool SaveSoundDialog::Exec()
{
    return dialog && ExecModal(*dialog) == QDialog::Accepted;
}

bool SaveSoundDialog::Run(const std::string& title, const std::string& name, const std::string& folder,
                          Sap::Format* soundFormat)
{
    Prepare(title, name, folder, soundFormat);
    return Exec();
}
