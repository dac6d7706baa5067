/*
 * Lets the user arrange toolbar buttons by moving items between an available list, kept in order
 * of action, and a current list, kept in order of position. Each item carries its action and
 * position packed into one number, and a move rewrites those numbers first and then lets Sort put
 * the rows in order. A drop on either list ends in ToBarDragDrop or FromBarDragDrop, which work on
 * the selection. The current list ends in an empty end item that marks the place after the last
 * button and is neither moved nor removed.
 */
#include "components/FrameArranger.h"

#include "engine/Texts.h"
#include "platform/ui/Idle.h"

#include <QDropEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

// ---- ArrangerList ----

ArrangerList::ArrangerList(TArrangerFrame* owner, QWidget* parent) : QListWidget(parent), frame(owner)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

// A drag from another program has a null source, which matches neither list and is refused.
bool ArrangerList::Accepts(QObject* source) const
{
    // The available list takes items back from the current one; the current list takes both.
    if (this == frame->FromBar)
        return source == frame->ToBar;
    return source == frame->FromBar || source == frame->ToBar;
}

void ArrangerList::dragEnterEvent(QDragEnterEvent* event)
{
    if (Accepts(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ArrangerList::dragMoveEvent(QDragMoveEvent* event)
{
    if (Accepts(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ArrangerList::dropEvent(QDropEvent* event)
{
    if (!Accepts(event->source())) {
        event->ignore();
        return;
    }
    if (this == frame->ToBar) {
        const QModelIndex target = indexAt(event->position().toPoint());
        // Accepts let only the two lists through, so the cast holds. A drop below the last row has
        // no index and passes -1.
        frame->ToBarDragDrop(static_cast<QListWidget*>(event->source()), target.isValid() ? target.row() : -1);
    } else {
        frame->FromBarDragDrop();
    }
    // The lists are arranged here: the view must not move anything itself.
    event->setDropAction(Qt::IgnoreAction);
    // Not acceptProposedAction, which would put the proposed action back in place of IgnoreAction.
    event->accept();
}

// ---- TArrangerFrame ----

TArrangerFrame::TArrangerFrame(QWidget* owner) : QWidget(owner)
{
    resize(448, 256);
    // Each heading as wide as its list and no lower than the room above it.
    MainAvailableLabel = new QLabel(QStringLiteral("可用的工具栏按钮："), this);
    MainAvailableLabel->setGeometry(3, 1, 215, 17);
    MainCurrentLabel = new QLabel(QStringLiteral("当前工具栏按钮："), this);
    MainCurrentLabel->setGeometry(228, 1, 215, 17);
    FromBar = new ArrangerList(this, this);
    FromBar->setGeometry(3, 19, 215, 205);
    ToBar = new ArrangerList(this, this);
    ToBar->setGeometry(228, 19, 215, 205);
    AddAction = new TAction(this);
    AddAction->setText(QStringLiteral("添加 >>"));
    AddAction->OnExecute = [this](TAction*) { AddExecute(); };
    RemoveAction = new TAction(this);
    RemoveAction->setText(QStringLiteral("<< 删除"));
    RemoveAction->OnExecute = [this](TAction*) { RemoveExecute(); };
    AddButton = new QPushButton(AddAction->text(), this);
    AddButton->setGeometry(144, 229, 75, 25);
    RemoveButton = new QPushButton(RemoveAction->text(), this);
    RemoveButton->setGeometry(229, 229, 75, 25);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddAction->Execute(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveAction->Execute(); });
    AddAction->OnUpdate = [this](TAction*) { UpdateButtons(); };
    RemoveAction->OnUpdate = [this](TAction*) { UpdateButtons(); };
    connect(FromBar, &QListWidget::itemSelectionChanged, this, &TArrangerFrame::UpdateButtons);
    connect(ToBar, &QListWidget::itemSelectionChanged, this, &TArrangerFrame::UpdateButtons);

    // The separator stays in this list for good: ToBarDragDrop copies it without taking it out, so
    // it can be added many times.
    auto* separator = new QListWidgetItem(QString::fromUtf8(InterfaceText(Text::Separator)), FromBar);
    SetData(separator, {ArrangerItem::kSeparator, 0});
    auto* end = new QListWidgetItem(QString(), ToBar);
    // 32767 is the largest position a 16-bit value holds, so sorting by position leaves this item
    // last.
    SetData(end, {ArrangerItem::kEnd, 32767});
    UpdateButtons();
}

// Returns an unpacked copy: a change to it reaches the item only through SetData.
ArrangerItem TArrangerFrame::Data(const QListWidgetItem* item)
{
    return ArrangerItem::Of(item->data(Qt::UserRole).toInt());
}

void TArrangerFrame::SetData(QListWidgetItem* item, ArrangerItem data)
{
    item->setData(Qt::UserRole, data.Word());
}

// The copy is appended to the list, which owns it from then on; a Sort must follow to bring it to
// its place.
QListWidgetItem* TArrangerFrame::Copy(const QListWidgetItem* item, QListWidget* into, ArrangerItem data)
{
    auto* copy = new QListWidgetItem(item->icon(), item->text(), into);
    SetData(copy, data);
    return copy;
}

QListWidgetItem* TArrangerFrame::AddAvailable(const QString& caption, const QIcon& icon, int action)
{
    auto* item = new QListWidgetItem(icon, caption, FromBar);
    SetData(item, {static_cast<int16_t>(action), 0});
    Sort(FromBar, false);
    return item;
}

// The position must stay below 32767. An item with that same position is appended behind the end
// item, and the stable sort would leave it there.
QListWidgetItem* TArrangerFrame::AddCurrent(const QString& caption, const QIcon& icon, int action, int position)
{
    auto* item = new QListWidgetItem(icon, caption, ToBar);
    SetData(item, {static_cast<int16_t>(action), static_cast<int16_t>(position)});
    Sort(ToBar, true);
    return item;
}

void TArrangerFrame::Sort(QListWidget* list, bool byPosition)
{
    // The selection lives in the view, not in the items: it is noted before the items leave the list.
    std::vector<std::pair<QListWidgetItem*, bool>> items;
    // Without the block, UpdateButtons would run on a half-filled list. The earlier state is
    // restored at the end, so a caller's own block survives.
    const bool blocked = list->blockSignals(true);
    while (list->count() > 0) {
        const bool selected = list->item(0)->isSelected();
        items.emplace_back(list->takeItem(0), selected);
    }
    // Items with equal keys keep their present order.
    std::stable_sort(items.begin(), items.end(), [byPosition](const auto& a, const auto& b) {
        return byPosition ? Data(a.first).position < Data(b.first).position
                          : Data(a.first).action < Data(b.first).action;
    });
    for (const auto& [item, selected] : items) {
        list->addItem(item);
        item->setSelected(selected);
    }
    list->blockSignals(blocked);
}

// Puts the selected items of source in front of dropRow. With -1 they go before a selected item of
// the current list, or before the end item when nothing is selected there.
void TArrangerFrame::ToBarDragDrop(QListWidget* source, int dropRow)
{
    const bool moving = source == ToBar;
    int p = dropRow;
    if (p < 0) {
        const QList<QListWidgetItem*> selected = ToBar->selectedItems();
        p = !selected.isEmpty() ? ToBar->row(selected.first()) : ToBar->count() - 1;
    }
    if (moving) {
        int above = 0;
        // Counts the target among the items that stay. With A, B, C, D and A and C selected, a
        // drop on D (row 3) has two selected rows above it, so p becomes 1 and the result is B, A,
        // C, D.
        for (int i = 0; i < p; ++i)
            above += ToBar->item(i)->isSelected() && Data(ToBar->item(i)).action != ArrangerItem::kEnd;
        p -= above;
    } else {
        // Comes after the selection has served to find p, and before the renumbering, which skips
        // selected items and would leave old ones without a new position.
        ToBar->clearSelection();
    }
    // Collected row by row, because selectedItems promises no row order and the moved items must
    // keep theirs.
    std::vector<QListWidgetItem*> moved;
    if (moving) {
        for (int i = 0; i < ToBar->count(); ++i)
            if (ToBar->item(i)->isSelected() && Data(ToBar->item(i)).action != ArrangerItem::kEnd)
                moved.push_back(ToBar->item(i));
    } else {
        for (int i = 0; i < FromBar->count(); ++i)
            if (FromBar->item(i)->isSelected())
                moved.push_back(FromBar->item(i));
    }
    if (moved.empty())
        return;
    const int count = static_cast<int>(moved.size());
    // The others take places 0, 1, ... leaving room for the moved ones before the drop target.
    int i = 0;
    for (int row = 0; row < ToBar->count(); ++row) {
        QListWidgetItem* item = ToBar->item(row);
        ArrangerItem data = Data(item);
        if (data.action == ArrangerItem::kEnd || item->isSelected())
            continue;
        // Adding two items at p = 1 to A, B, C gives A 0, B 3 and C 4; the new ones then take 1
        // and 2.
        data.position = static_cast<int16_t>(i >= p ? i + count : i);
        SetData(item, data);
        ++i;
    }
    QListWidgetItem* last = nullptr;
    int place = p;
    for (QListWidgetItem* item : moved) {
        ArrangerItem data = Data(item);
        data.position = static_cast<int16_t>(place++);
        if (moving) {
            SetData(item, data);
            last = item;
        } else {
            last = Copy(item, ToBar, data);
            last->setSelected(true);
            // The original goes only after Copy has read its icon and text. Its row is looked up
            // each time, since earlier removals shift the rows.
            if (data.action != ArrangerItem::kSeparator)
                delete FromBar->takeItem(FromBar->row(item));
        }
    }
    // Sort puts the same item objects back, so last is still valid for scrolling.
    Sort(ToBar, true);
    if (last)
        ToBar->scrollToItem(last);
    UpdateButtons();
}

// Takes the selected items out of the current list. The remaining positions are not closed up: 0,
// 1, 2 without the middle one stays 0, 2, which sorts the same, and the next move into the current
// list renumbers them.
void TArrangerFrame::FromBarDragDrop()
{
    std::vector<QListWidgetItem*> returning;
    for (int i = 0; i < ToBar->count(); ++i)
        if (ToBar->item(i)->isSelected() && Data(ToBar->item(i)).action != ArrangerItem::kEnd)
            returning.push_back(ToBar->item(i));
    if (returning.empty())
        return;
    FromBar->clearSelection();
    QListWidgetItem* last = nullptr;
    for (QListWidgetItem* item : returning) {
        const ArrangerItem data = Data(item);
        // Items with a negative action are deleted without a copy in the available list.
        if (data.action >= 0) {
            last = Copy(item, FromBar, {data.action, 0});
            last->setSelected(true);
        }
        delete ToBar->takeItem(ToBar->row(item));
    }
    Sort(FromBar, false);
    if (last)
        FromBar->scrollToItem(last);
    UpdateButtons();
}

void TArrangerFrame::UpdateButtons()
{
    AddButton->setEnabled(!FromBar->selectedItems().isEmpty());
    bool removable = false;
    // Stops at the first selected item that can be removed; the end item selected alone leaves the
    // button disabled.
    for (int i = 0; i < ToBar->count() && !removable; ++i)
        if (ToBar->item(i)->isSelected())
            removable = Data(ToBar->item(i)).action != ArrangerItem::kEnd;
    RemoveButton->setEnabled(removable);
}
