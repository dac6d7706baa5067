// The batch window's process list (a part of TBatchForm): its rows (TProcessItem) and their reordering by dragging
// (TProcessList), adding effect presets, chains and edit commands, and the picker of effect presets (TAddEffectForm).
#include "tools/batch/FormBatch.h"

#include "components/Bitton.h"
#include "components/DroppedFiles.h"
#include "pages/effects/FrameEffectSelect.h"
#include "plugins/PluginManager.h"
#include "tools/batch/EditCommand.h"
#include "tools/batch/FormAddEdit.h"
#include "tools/batch/FormBatchParts.h"
#include "tools/chains/FormChain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QStyle>

using namespace BatchFormParts;

// ---------------------------------------------------------------------------------------------- rows

TProcessItem::TProcessItem(int image, const std::string& caption, const std::string& second) : image(image)
{
    setText(0, QString::fromStdString(caption));
    setText(1, QString::fromStdString(second));
    // No drop flag is set, so a row is not offered as a parent for another and the list stays
    // flat.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
}

// The icon is not stored in the row but asked of the list whenever the view wants it. A row in no
// list falls through to the base class, and one in a hidden list gets an empty value, so no style
// icon is looked up before the list shows.
QVariant TProcessItem::data(int column, int role) const
{
    if (column == 0 && role == Qt::DecorationRole)
        if (const auto* list = qobject_cast<const TProcessList*>(treeWidget()))
            return list->isVisible() ? QVariant(list->RowIcon(image)) : QVariant();
    return QTreeWidgetItem::data(column, role);
}

// Takes ownership and leaves the row's texts alone, so the caller sets the caption and description
// itself.
void TProcessItem::SetCommand(std::unique_ptr<EditCommand> taken)
{
    command = std::move(taken);
}

// The command has a single owner, so it is duplicated by writing it out as a record and parsing
// that again. The new row belongs to the caller until it is put into a list.
TProcessItem* TProcessItem::Copy() const
{
    auto* copy = new TProcessItem(image, Str(text(0)), Str(text(1)));
    if (command)
        copy->command = ParseEditCommand(command->Record());
    return copy;
}

const QIcon& TProcessList::RowIcon(int image) const
{
    const QStyle::StandardPixmap kinds[] = {QStyle::SP_MediaPlay, QStyle::SP_FileDialogListView,
                                            QStyle::SP_FileDialogDetailedView};
    // A kind outside 0 to 2 falls back to the first icon: both -1 and 3 give 0.
    const size_t kind = image < 0 || image > 2 ? 0 : static_cast<size_t>(image);
    if (icons[kind].isNull())
        icons[kind] = style()->standardIcon(kinds[kind]);
    return icons[kind];
}

void TProcessList::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    // Its header and scroll bars in place before it is first drawn.
    updateGeometries();
    // Laid out while hidden, the rows had no icons: they are measured again with them.
    scheduleDelayedItemsLayout();
}

// Skipped while the list is hidden; showEvent calls it again once the list is visible.
void TProcessList::updateGeometries()
{
    if (isVisible())
        QTreeWidget::updateGeometries();
}

TProcessList::TProcessList(QWidget* owner) : QTreeWidget(owner)
{
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
}

// Moves the current row by inserting a copy and deleting the original; the copy ends at the index
// the target had. With rows A B C D, A dropped on C is inserted at 3 and gives B C A D, while D
// dropped on B is inserted at 1 and gives A D B C. Without a target the row goes to the end.
void TProcessList::DropOn(QTreeWidgetItem* target)
{
    QTreeWidgetItem* dragged = currentItem();
    if (!dragged || dragged == target)
        return;
    const int from = indexOfTopLevelItem(dragged);
    auto* copy = static_cast<TProcessItem*>(dragged)->Copy();
    if (target) {
        const int at = indexOfTopLevelItem(target);
        insertTopLevelItem(from < at ? at + 1 : at, copy);
    } else {
        addTopLevelItem(copy);
    }
    // The index is looked up again because a copy inserted above has shifted the original, from 3
    // to 4 when D goes onto B. Taking the row out hands its ownership back, hence the delete.
    delete takeTopLevelItem(indexOfTopLevelItem(dragged));
    setCurrentItem(copy);
    setFocus();
}

void TProcessList::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptOwnDrag(event, this);
}

void TProcessList::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptOwnDrag(event, this);
}

void TProcessList::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // Below the last row itemAt gives null, which DropOn takes as the end of the list.
    DropOn(itemAt(event->position().toPoint()));
    event->setDropAction(Qt::IgnoreAction); // the move is done: the view must not remove the dragged row again
    event->accept();
}

// ---------------------------------------------------------------------------------------------- adding rows

void TBatchForm::AppendRow(TProcessItem* item)
{
    EffectList->addTopLevelItem(item);
    EffectList->setCurrentItem(item);
    EffectList->scrollToItem(item);
    IdleRunner::RunOnce();
}

void TBatchForm::AddEffectItem(const std::string& module, const std::string& effect, const std::string& preset)
{
    AppendRow(new TProcessItem(0, MakePluginLocation(module, effect), preset));
}

void TBatchForm::AddChainItem(const std::string& chain)
{
    AppendRow(new TProcessItem(1, chain, ""));
}

void TBatchForm::AddEditItem(std::unique_ptr<EditCommand> command)
{
    if (!command)
        return;
    // The name and description are read before the move below, which leaves the pointer null.
    auto* row = new TProcessItem(2, command->GetName(), command->Describe());
    row->SetCommand(std::move(command));
    AppendRow(row);
}

void TBatchForm::AddEffectClick()
{
    if (!effects)
        return;
    TAddEffectForm picker(this, *effects);
    // Runs at each press of the picker's add button, which does not close it, so one showing can
    // append several rows.
    picker.OnAdd = [this](TAddEffectForm& form) {
        AddEffectItem(form.EffectSelectFrame->GetModuleName(), form.EffectSelectFrame->GetEffectName(),
                      form.EffectSelectFrame->GetPresetName());
    };
    picker.ShowModal();
}

void TBatchForm::AddChainClick()
{
    TAddChainForm picker(this);
    if (picker.ShowModal() != mrOk)
        return;
    const std::string chain = picker.ChosenChain();
    if (!chain.empty())
        AddChainItem(chain);
}

void TBatchForm::AddEditClick()
{
    TAddEditForm adder(this);
    // A null command from the form adds no row, as AddEditItem drops it.
    adder.OnAdd = [this](TAddEditForm& form) { AddEditItem(form.MakeCommand()); };
    adder.ShowModal();
}

// ---------------------------------------------------------------------------------------------- the effect picker

TAddEffectForm::TAddEffectForm(QWidget* owner, EffectManager& effects) : THDog(owner)
{
    setWindowTitle(QStringLiteral("添加效果"));
    ButtonHelp->SetHelpKey("BatchAddEffect.html");
    SetClientSize(340, 400);
    ButtonOk->hide();
    ButtonCancel->setText(QStringLiteral("关闭"));
    auto* hint = new QLabel(QStringLiteral("选择一个预置效果，然后按“添加”。"), this);
    hint->setGeometry(8, 6, 324, 16);
    EffectSelectFrame = new TEffectSelectFrame(this);
    EffectSelectFrame->move(8, 26);
    EffectSelectFrame->Fill(effects, true, 0);
    AddButton = ButtonAt(this, "添加", 8, 368, 75);
    AddAction = new TAction(this);
    AddAction->setText(QStringLiteral("添加"));
    AddAction->OnUpdate = [this](TAction* a) { a->setEnabled(EffectSelectFrame->HasSelection()); };
    AddAction->OnExecute = [this](TAction*) {
        if (EffectSelectFrame->HasSelection() && OnAdd)
            OnAdd(*this);
    };
    // Bind passes on only later changes of the action, so it comes before the idle run that ends
    // the constructor.
    Bind(AddButton, AddAction);
    connect(EffectSelectFrame->EffectList, &QTreeWidget::itemSelectionChanged, this, [] { IdleRunner::RunOnce(); });
    IdleRunner::RunOnce();
}
