/*
 * Runs the file format options dialog with its three pages. Associations of extensions with raw
 * formats are written to the registry as soon as they are added, edited or removed, so Cancel does
 * not undo them. The module order and its check marks live only in the list's rows until
 * ButtonOkClick rebuilds the manager's precedence from them. The default save format is put into
 * the page and read back by OptionFileFormatsExecute. Buttons run actions, and the actions'
 * OnUpdate handlers set their enabled state whenever IdleRunner makes a pass.
 */
#include "shell/options/FormFileFormats.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/FrameFormatSelect.h"
#include "components/FrameRawFormat.h"
#include "components/NumEdit.h"
#include "engine/KeyName.h"
#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/FileFormatAsk.h"
#include "pages/formats/FormAssociateFormat.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "shell/ShellTexts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>

#include <string>

namespace {

// Each precedence row carries its module's number under this role, so ButtonOkClick can turn rows
// back into entries after they have been moved.
constexpr int kModuleIndexRole = Qt::UserRole;

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QTreeWidget* ReportList(QWidget* parent, const QStringList& columns)
{
    auto* list = new QTreeWidget(parent);
    list->setGeometry(8, 8, 300, 196);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // This stops editing of the texts in place; the check boxes of the precedence rows still react
    // to clicks.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

// A report whose rows take the lines their wrapped texts need at their columns' widths (a tree view asks its items
// for their heights without a width, so a wrapped text would keep one line and be cut).
class WrappedRows : public QStyledItemDelegate {
public:
    explicit WrappedRows(QTreeView* list) : QStyledItemDelegate(list), list_(list)
    {
        // Row heights depend on the column widths, so a resized column needs a new layout. The
        // list is the connection's context, which ends the connection with it.
        QObject::connect(list->header(), &QHeaderView::sectionResized, list, [list] { list->doItemsLayout(); });
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem wrapped = option;
        // The rectangle gives the real column width and practically unlimited height, so the base
        // class breaks the text at that width and returns the height of all its lines.
        wrapped.rect = QRect(0, 0, list_->columnWidth(index.column()), QWIDGETSIZE_MAX);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QTreeView* list_;
};

// A button that runs an action and follows its enabled state.
void ActionButton(QWidget* parent, TAction* action, int y)
{
    auto* button = new QPushButton(action->text(), parent);
    button->setGeometry(316, y, 75, 25);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->Execute(); });
    // Only changes are passed on. Action and button both start enabled, so they agree until the
    // first update pass switches an action off.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

TAction* MakeAction(QWidget* owner, const char* caption)
{
    auto* action = new TAction(owner);
    action->setText(QString::fromUtf8(caption));
    owner->addAction(action);
    return action;
}

// The type names of a module's record, joined by ", ".
QString TypeNames(const AudioModule& module)
{
    QStringList names;
    for (int i = 0; i < module.Count(); ++i)
        if (const char* name = module.record->entries[i].name)
            names << QString::fromUtf8(name);
    return names.join(QStringLiteral(", "));
}

// Writes the frame's choice as the extension's association. A choice that cannot be written leaves no new key
// behind.
bool StoreAssociation(const QString& extension, TRawFormatFrame& frame)
{
    const std::string name = Utf8(extension);
    bool existed = false;
    try {
        // This must be asked before the key is opened for writing on the next line, since that can
        // create it and the answer would then always be yes.
        existed = SXRegistry(kAssociationsKey).KeyExists(name);
        SXRegistry key(kAssociationsKey, name);
        // A false result takes the same way as a registry error: both fall through to the clean-up
        // below.
        if (frame.SaveSettings(key))
            return true;
    } catch (const Registry::Error&) {
    }
    // Only a key not known from before is removed; one that was found at the start stays in place
    // after a failed write.
    if (!existed)
        DeleteFormatAssociation(name);
    return false;
}

} // namespace

TFileFormatsForm::TFileFormatsForm(QWidget* owner, AudioManager& manager) : THDog(owner), manager_(manager)
{
    setWindowTitle(QStringLiteral("文件格式选项"));
    ButtonHelp->SetHelpKey("OptionsFileFormats.html");
    SetClientSize(420, 290);
    Pages = new QTabWidget(this);
    Pages->setGeometry(8, 8, 404, 244);
    // The actions come first because the page builders hand them to ActionButton, which reads
    // their captions and connects to them at once.
    MakeActions();
    BuildAssociationPage();
    BuildPrecedencePage();
    BuildSavePage();
    Pages->setCurrentIndex(0);
    // The buttons follow the chosen rows at once, not only when the program next idles.
    for (QTreeWidget* list : {CustomList, PrecedenceList})
        connect(list, &QTreeWidget::currentItemChanged, this, [] { IdleRunner::RunOnce(); });
    ButtonOk->OnClick = [this] { ButtonOkClick(); };
    // The lists were filled before the connections above were made, so no selection change has
    // updated the buttons yet. This pass sets their first state.
    IdleRunner::RunOnce();
}

void TFileFormatsForm::MakeActions()
{
    AddAction = MakeAction(this, "添加...");
    EditAction = MakeAction(this, "编辑...");
    RemoveAction = MakeAction(this, "删除");
    UpAction = MakeAction(this, "升高");
    DownAction = MakeAction(this, "降低");
    AddAction->OnExecute = [this](TAction*) { AddExecute(); };
    EditAction->OnExecute = [this](TAction*) { EditExecute(); };
    RemoveAction->OnExecute = [this](TAction*) { RemoveExecute(); };
    UpAction->OnExecute = [this](TAction*) { UpExecute(); };
    DownAction->OnExecute = [this](TAction*) { DownExecute(); };
    // The handlers reach the lists through this when they run, because the lists do not exist yet.
    // No update pass may therefore come before the pages are built.
    const auto formatSelected = [this](TAction* a) { a->setEnabled(CustomList->currentItem() != nullptr); };
    EditAction->OnUpdate = formatSelected;
    RemoveAction->OnUpdate = formatSelected;
    UpAction->OnUpdate = [this](TAction* a) {
        // Without a current row the index is -1, which disables both directions. Of three rows,
        // row 0 cannot go up and row 2 cannot go down.
        const int row = PrecedenceList->indexOfTopLevelItem(PrecedenceList->currentItem());
        a->setEnabled(row > 0);
    };
    DownAction->OnUpdate = [this](TAction* a) {
        const int row = PrecedenceList->indexOfTopLevelItem(PrecedenceList->currentItem());
        a->setEnabled(row >= 0 && row < PrecedenceList->topLevelItemCount() - 1);
    };
}

void TFileFormatsForm::BuildAssociationPage()
{
    auto* page = new QWidget();
    CustomList = ReportList(page, {QStringLiteral("Ext"), QStringLiteral("模块"), QStringLiteral("类型"),
                                   QStringLiteral("速率(Hz)"), QStringLiteral("音质")});
    CustomList->setColumnWidth(0, 40);
    CustomList->setColumnWidth(1, 70);
    CustomList->setColumnWidth(2, 50);
    CustomList->setColumnWidth(3, 60);
    ActionButton(page, AddAction, 8);
    ActionButton(page, EditAction, 37);
    ActionButton(page, RemoveAction, 66);
    connect(CustomList, &QTreeWidget::itemDoubleClicked, this, [this] { EditAction->Execute(); });
    Pages->addTab(page, QStringLiteral("无法识别的类型"));
    // Filling comes last, as it adds rows to CustomList and makes each one current in turn.
    FillAssociations();
}

void TFileFormatsForm::BuildPrecedencePage()
{
    auto* page = new QWidget();
    PrecedenceList = ReportList(page, {QStringLiteral("插件模块次序"), QStringLiteral("类型")});
    PrecedenceList->setColumnWidth(0, 110);
    // A module reads many types: its row shows all of them on as many lines as they take.
    PrecedenceList->setWordWrap(true);
    PrecedenceList->setItemDelegate(new WrappedRows(PrecedenceList));
    ActionButton(page, UpAction, 8);
    ActionButton(page, DownAction, 37);
    Pages->addTab(page, QStringLiteral("文件插件优先权"));
    FillPrecedence();
}

void TFileFormatsForm::BuildSavePage()
{
    auto* page = new QWidget();
    // The page is built without values; OptionFileFormatsExecute sets the format and both check
    // boxes before the dialog is shown.
    Format = new TFormatSelectFrame(page);
    Format->move(8, 8);
    UseEverywhere = new TCheck(page, QStringLiteral("总是以默认格式保存(&U)"));
    UseEverywhere->setGeometry(12, 76, 370, 19);
    ForceDefault = new TCheck(page, QStringLiteral("不允许选择其他格式(&F)"));
    ForceDefault->setGeometry(12, 100, 370, 19);
    Pages->addTab(page, QStringLiteral("默认保存格式"));
}

void TFileFormatsForm::FillPrecedence()
{
    for (const AudioManager::Precedence& p : manager_.precedence) {
        // An entry whose module the manager does not return gets no row, and so is also absent
        // from the order that OK builds from the rows.
        const AudioModule* module = manager_.Get(p.module);
        if (!module)
            continue;
        auto* item = new QTreeWidgetItem(PrecedenceList, {QString::fromStdString(module->name), TypeNames(*module)});
        item->setData(0, kModuleIndexRole, p.module);
        item->setCheckState(0, p.enabled ? Qt::Checked : Qt::Unchecked);
    }
    if (QTreeWidgetItem* first = PrecedenceList->topLevelItem(0))
        PrecedenceList->setCurrentItem(first);
}

void TFileFormatsForm::FillAssociations()
{
    // One frame reads every stored choice; an association it cannot read is not listed.
    TRawFormatFrame frame;
    for (const std::string& extension : AssociationNames()) {
        // The try stands inside the loop, so an error in one association skips that one and the
        // others are still listed.
        try {
            const SXRegistry key(kAssociationsKey, extension);
            // The row must be filled before the next round, because the shared frame then takes
            // the next extension's settings.
            if (frame.LoadSettings(key) && frame.GetFormat())
                SetAssociationItem(QString::fromStdString(extension), frame);
        } catch (const Registry::Error&) {
        }
    }
}

QTreeWidgetItem* TFileFormatsForm::AssociationItem(const QString& extension) const
{
    const std::string wanted = Utf8(extension);
    for (int i = 0; i < CustomList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = CustomList->topLevelItem(i);
        // Names are compared by the registry's own rule, so two spellings that mean the same key
        // share one row.
        if (Registry::SameName(Utf8(item->text(0)), wanted))
            return item;
    }
    return nullptr;
}

void TFileFormatsForm::SetAssociationItem(const QString& extension, const TRawFormatFrame& frame)
{
    // An extension already listed keeps its row and the spelling in column 0; only the other
    // columns are rewritten.
    QTreeWidgetItem* item = AssociationItem(extension);
    if (!item)
        item = new QTreeWidgetItem(CustomList, {extension});
    Sap::Format* format = frame.GetFormat();
    const char* module = format ? format->moduleName : nullptr;
    const char* type = format ? format->GetTypeName() : nullptr;
    // Both names may be null, with or without a format, and then show as empty cells.
    item->setText(1, QString::fromUtf8(module ? module : ""));
    item->setText(2, QString::fromUtf8(type ? type : ""));
    item->setText(3, frame.Rate->currentText());
    item->setText(4, frame.Attributes->currentText());
    CustomList->setCurrentItem(item);
}

void TFileFormatsForm::AddExecute()
{
    auto* frame = new TRawFormatFrame();
    TAssociateFormatForm dialog(this, frame);
    if (dialog.ShowModal() != mrOk)
        return;
    const QString extension = dialog.Type->text();
    // The extension becomes a key name. One that cannot be a key, such as an empty text, ends the
    // command without a message and without a write.
    if (!IsKeyName(Utf8(extension)))
        return;
    // The question comes only for a listed extension. An association that could not be read has no
    // row, so it is replaced without asking.
    if (AssociationItem(extension) &&
        MessageDlg(Utf8(extension) + "\n" + InterfaceText(Text::ReplaceAssociationQuestion), mtError, mbYes | mbNo) !=
            mrYes)
        return;
    // The store is written before the list, so a failed write leaves the rows as they were.
    if (!StoreAssociation(extension, *frame)) {
        MessageDlg(Utf8(extension) + "\n" + kAssociationNotSavedText, mtWarning, mbOK);
        return;
    }
    SetAssociationItem(extension, *frame);
}

void TFileFormatsForm::EditExecute()
{
    // A double click reaches this method as well as the button, so the current row is checked here
    // again.
    QTreeWidgetItem* item = CustomList->currentItem();
    if (!item)
        return;
    const QString extension = item->text(0);
    auto* frame = new TRawFormatFrame();
    // Settings that cannot be read do not stop the command: the dialog still opens, and the user
    // can choose the format anew.
    try {
        frame->LoadSettings(SXRegistry(kAssociationsKey, Utf8(extension)));
    } catch (const Registry::Error&) {
    }
    TAssociateFormatForm dialog(this, frame);
    dialog.Type->setText(extension);
    // The extension is locked, so the edit goes back to the same key and row; that is why neither
    // the name check nor the replace question of AddExecute is needed here.
    dialog.Type->setEnabled(false);
    if (dialog.ShowModal() != mrOk)
        return;
    if (!StoreAssociation(extension, *frame)) {
        MessageDlg(Utf8(extension) + "\n" + kAssociationNotSavedText, mtWarning, mbOK);
        return;
    }
    SetAssociationItem(extension, *frame);
}

void TFileFormatsForm::RemoveExecute()
{
    QTreeWidgetItem* item = CustomList->currentItem();
    if (!item)
        return;
    // The key is deleted while the row still supplies its name. Deleting the item then takes it
    // out of the list by itself.
    DeleteFormatAssociation(Utf8(item->text(0)));
    delete item;
    IdleRunner::RunOnce();
}

void TFileFormatsForm::MovePrecedenceItem(int step)
{
    QTreeWidgetItem* item = PrecedenceList->currentItem();
    const int row = PrecedenceList->indexOfTopLevelItem(item);
    const int to = row + step;
    // A row of -1 means nothing is selected. With three rows, moving row 0 by -1 gives -1 and row
    // 2 by 1 gives 3, and both are refused.
    if (row < 0 || to < 0 || to >= PrecedenceList->topLevelItemCount())
        return;
    // Taking the row out does not delete it, so check mark and module number move along. The
    // target counts after the removal: row 1 of three moved by 1 is inserted at 2, the end of the
    // remaining two.
    PrecedenceList->takeTopLevelItem(row);
    PrecedenceList->insertTopLevelItem(to, item);
    // Removal makes another row current; choosing the moved one again lets repeated clicks carry
    // the same module further.
    PrecedenceList->setCurrentItem(item);
    IdleRunner::RunOnce();
}

void TFileFormatsForm::UpExecute()
{
    MovePrecedenceItem(-1);
}

void TFileFormatsForm::DownExecute()
{
    MovePrecedenceItem(1);
}

void TFileFormatsForm::ButtonOkClick()
{
    if (!Validate(true)) {
        // mrNone keeps the dialog open, and nothing has been taken over yet.
        SetModalResult(mrNone);
        return;
    }
    std::vector<AudioManager::Precedence> precedence;
    for (int i = 0; i < PrecedenceList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = PrecedenceList->topLevelItem(i);
        precedence.push_back({item->data(0, kModuleIndexRole).toInt(), item->checkState(0) == Qt::Checked});
    }
    // The manager takes the new order first, because SavePrecedence gets no argument and works
    // from the manager's own state.
    manager_.precedence = std::move(precedence);
    try {
        Registry::Transaction transaction;
        manager_.SavePrecedence();
        transaction.Commit();
    } catch (const Registry::Error& e) {
        // The order holds for this run; the store keeps the old one.
        settingsRefused_ = true;
        TellSettingsNotSaved(e.what());
    }
}

void OptionFileFormatsExecute(QWidget* owner, AudioManager& manager)
{
    TFileFormatsForm form(owner, manager);
    // The page starts from the current options; they are changed only after OK, so Cancel leaves
    // them alone.
    form.Format->SelectFormat(QString::fromStdString(Options.DefaultSaveType),
                              QString::fromStdString(Options.DefaultSaveAttributes));
    form.UseEverywhere->setChecked(Options.UseDefaultSave);
    form.ForceDefault->setChecked(Options.ForceDefaultSave);
    if (form.ShowModal() != mrOk)
        return;
    Options.UseDefaultSave = form.UseEverywhere->isChecked();
    Options.ForceDefaultSave = form.ForceDefault->isChecked();
    Options.DefaultSaveType = Utf8(form.Format->SaveType->currentText());
    Options.DefaultSaveAttributes = form.Format->GetAttributeText();
    // The options are written even if the precedence was refused before. In that case the user has
    // already been told, so a second failure stays silent and one OK gives at most one such
    // message.
    if (!WriteFileFormatOptions(Options) && !form.SettingsRefused())
        TellSettingsNotSaved({});
}
