/*
 * Shows a sound's cues in a sortable list and edits the sound's own cue list in place, command by
 * command. A row carries the index of its cue as user data, so sorting rows leaves the cue list
 * alone, and a command gets from the selected row to its cue through that index. Update handlers
 * enable the actions, the buttons mirror them, and several execute handlers rely on that check. A
 * handler that changes cues ends in CuesWereChanged, whose flag decides at closing whether the
 * undo record taken in the constructor is used.
 */
#include "tools/cues/FormCue.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "display/WaveView.h"
#include "engine/CueSheet.h"
#include "engine/EngineMessages.h"
#include "engine/NumText.h"
#include "engine/Options.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "tools/cues/FormAutoCue.h"
#include "tools/cues/FormCueEdit.h"
#include "tools/cues/FormSplitFile.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>

namespace {

constexpr const char* kCueKey = "Cue Points";
constexpr const char* kSheetFilter = "提示(*.cue);;所有(*.*)";

// Column 0 compares the shown numbers, the others their texts without case; both ascending.
class CueRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // A row that is in no tree has no sort column and is compared by number.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        // Compared as integers, so that 10 comes after 9 and not after 1.
        if (column == 0)
            return text(0).toInt() < other.text(0).toInt();
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

std::string TimeText(double seconds)
{
    char text[kNumTextSize];
    return FormatTimeText(seconds, text, -5, 1);
}

} // namespace

TCueForm::TCueForm(QWidget* owner, TWaveView& window)
    : THDog(owner), window_(window), sound_(window.Sound()), cues_(window.Sound().Cues())
{
    setWindowTitle(QStringLiteral("提示点"));
    SetClientSize(520, 330);
    ButtonHelp->SetHelpKey("ToolCuePoints.html");
    // Commands change the cues at once, so there is nothing to cancel: the OK button becomes the
    // close button and the other is hidden.
    ButtonOk->setText(QStringLiteral("关闭"));
    ButtonOk->SetCancel(true);
    ButtonCancel->hide();

    // When the key cannot be read, storedSort_ keeps its initial 0 and the dialog opens sorted by
    // number.
    try {
        storedSort_ = SXRegistry(kCueKey).ReadInteger("Sort", 0);
    } catch (const Registry::Error&) {
    }
    // An unusable stored column is replaced for sorting only. With 7 in the key, sortColumn_ is 0
    // and storedSort_ stays 7, so KeepSettings sees a difference and writes the 0.
    sortColumn_ = storedSort_ >= 0 && storedSort_ < 3 ? storedSort_ : 0;
    // Taken before a command can touch the cues. It waits in record_ until FormClose hands it over
    // or the form drops it unused.
    record_ = sound_.PushCueUndo(InterfaceText(Text::CueEditorChanges), false);

    List = new QTreeWidget(this);
    List->setGeometry(8, 8, 400, 280);
    List->setColumnCount(3);
    List->setHeaderLabels({QStringLiteral("No."), QStringLiteral("位置"), QStringLiteral("名称")});
    List->setRootIsDecorated(false);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setColumnWidth(0, 50);
    List->setColumnWidth(1, 130);
    List->header()->setSectionsClickable(true);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
    connect(List, &QTreeWidget::itemDoubleClicked, this, [this] { Edit->Execute(); });

    // Comes before FillList, because it connects the signal of the current row: selecting the
    // first row then already runs the updates.
    MakeActions();
    OnClose = [this] { FormClose(); };
    FillList();
}

void TCueForm::KeepSettings()
{
    // storedSort_ follows only after a successful write, so a failed one is tried again at the
    // next call.
    if (sortColumn_ != storedSort_ &&
        SaveDialogValues(kCueKey, [this](SXRegistry& key) { key.WriteInteger("Sort", sortColumn_); }))
        storedSort_ = sortColumn_;
}

void TCueForm::MakeActions()
{
    struct Entry {
        TAction** action;
        const char* caption;
        QKeySequence key;
        bool button;
    };
    const Entry entries[] = {
        {&New, "新建...", QKeySequence(Qt::Key_Insert), true},
        {&Edit, "编辑...", {}, true},
        {&Delete, "删除", QKeySequence(Qt::Key_Delete), true},
        {&DeleteAll, "删除全部", QKeySequence(Qt::CTRL | Qt::Key_Delete), true},
        {&MoveToStart, "移动到开始标记", {}, false},
        {&MoveToFinish, "移动到结束标记", {}, false},
        {&SetStart, "设置开始标记", {}, false},
        {&SetFinish, "设置结束标记", {}, false},
        {&Play, "播放", QKeySequence(Qt::Key_F4), true},
        {&Stop, "停止", QKeySequence(Qt::Key_F8), true},
        {&View, "查看", QKeySequence(Qt::Key_V), true},
        {&Copy, "复制全部", {}, true},
        {&Split, "拆分文件...", {}, true},
        {&Auto, "自动提示...", {}, true},
        {&Export, "导出", {}, true},
        {&Import, "导入", {}, true},
    };
    int y = 8;
    // The order of the entries is also the order of the buttons from top to bottom; entries
    // without a button take up no space there.
    for (const Entry& e : entries) {
        auto* action = new TAction(this);
        action->setText(QString::fromUtf8(e.caption));
        if (!e.key.isEmpty()) {
            action->setShortcut(e.key);
            // The key works while the focus is in the dialog or one of its children, which needs
            // the action to be added to the dialog below.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(action);
        *e.action = action;
        if (!e.button)
            continue;
        auto* button = new QPushButton(action->text(), this);
        button->setGeometry(416, y, 96, 22);
        // Without this, Enter would press the command button that has the focus, as Qt makes the
        // push buttons of a dialog auto-default.
        button->setAutoDefault(false);
        y += 24;
        connect(button, &QPushButton::clicked, action, [action] { action->Execute(); });
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    }
    // A shortcut or a menu item triggers the action, which runs its command itself: once.

    const double rate = sound_.GetRate();
    // More than a matter of looks: the handlers of Edit, Delete and the two move commands use the
    // selected index without testing it for -1.
    auto selected = [this](TAction* a) { a->setEnabled(SelectedCue() >= 0); };
    auto notEmpty = [this](TAction* a) { a->setEnabled(List->topLevelItemCount() > 0); };
    auto always = [](TAction* a) { a->setEnabled(true); };
    for (TAction* a : {Edit, Delete, MoveToStart, MoveToFinish, Play, View})
        a->OnUpdate = selected;
    for (TAction* a : {DeleteAll, Copy, Split, Export})
        a->OnUpdate = notEmpty;
    for (TAction* a : {New, Stop, Auto, Import})
        a->OnUpdate = always;
    // The start mark may not pass the finish mark. With the finish at sample 441000 and 44100 Hz,
    // a cue at 10 s enables the command and one at 10.5 s does not. The test of i comes first, so
    // that no cue is looked up for -1.
    SetStart->OnUpdate = [this, rate](TAction* a) {
        const int i = SelectedCue();
        a->setEnabled(i >= 0 && sound_.GetFinish() / rate >= cues_.At(i)->position);
    };
    SetFinish->OnUpdate = [this, rate](TAction* a) {
        const int i = SelectedCue();
        a->setEnabled(i >= 0 && sound_.GetStart() / rate <= cues_.At(i)->position);
    };

    New->OnExecute = [this, rate](TAction*) {
        TEditCueForm form(this, cues_, -1, sound_.GetStart() / rate, sound_.GetFinish() / rate);
        if (form.ShowModal() != mrOk)
            return;
        // The form has already added the cue when it returns mrOk. The new row goes to the end of
        // the list and takes the last index; it finds its sorted place at the next sort or refill.
        auto* row = new CueRow(List);
        ShowCue(row, cues_.count - 1);
        List->setCurrentItem(row);
        CuesWereChanged();
    };
    Edit->OnExecute = [this, rate](TAction*) {
        const int i = SelectedCue();
        TEditCueForm form(this, cues_, i, sound_.GetStart() / rate, sound_.GetFinish() / rate);
        if (form.ShowModal() != mrOk)
            return;
        // The row keeps its place even if the sorted column has changed.
        ShowCue(List->currentItem(), i);
        CuesWereChanged();
    };
    Delete->OnExecute = [this](TAction*) {
        // The index and the place are read first, because deleting the row takes it out of the
        // list and makes another row current.
        QTreeWidgetItem* row = List->currentItem();
        const int i = SelectedCue();
        const int place = List->indexOfTopLevelItem(row);
        delete row;
        cues_.Delete(i);
        // Later cues moved down one place in the list; their shown numbers stay until the list is refilled.
        for (int r = 0; r < List->topLevelItemCount(); ++r) {
            QTreeWidgetItem* other = List->topLevelItem(r);
            const int index = other->data(0, Qt::UserRole).toInt();
            // With cue 2 of five deleted, the rows holding 3 and 4 now hold 2 and 3. The loop
            // visits every row, since the rows may be sorted differently from the cues.
            if (index > i)
                other->setData(0, Qt::UserRole, index - 1);
        }
        // The row that moved into the gap is selected, or the new last one if the last was
        // deleted. In an emptied list the place becomes -1, for which Qt returns no item.
        if (QTreeWidgetItem* next = List->topLevelItem(std::min(place, List->topLevelItemCount() - 1)))
            List->setCurrentItem(next);
        CuesWereChanged();
    };
    DeleteAll->OnExecute = [this](TAction*) {
        // No is the preset answer, and any answer but Yes leaves the cues as they are.
        if (Messages().Confirm(InterfaceText(Text::DeleteAllCuesQuestion), Sap::AskYes | Sap::AskNo, Sap::AskNo) !=
            Sap::AskYes)
            return;
        cues_.Clear();
        List->clear();
        CuesWereChanged();
    };
    auto moveTo = [this, rate](bool finish) {
        const int i = SelectedCue();
        cues_.SetPosition(i, (finish ? sound_.GetFinish() : sound_.GetStart()) / rate);
        ShowCue(List->currentItem(), i);
        CuesWereChanged();
    };
    MoveToStart->OnExecute = [moveTo](TAction*) { moveTo(false); };
    MoveToFinish->OnExecute = [moveTo](TAction*) { moveTo(true); };
    SetStart->OnExecute = [this](TAction*) {
        const int64_t at = SamplePosition(SelectedCue());
        if (at <= sound_.GetFinish())
            window_.SetSelection(at, window_.GetFinish(), true);
    };
    SetFinish->OnExecute = [this](TAction*) {
        const int64_t at = SamplePosition(SelectedCue());
        if (at >= sound_.GetStart())
            window_.SetSelection(window_.GetStart(), at, true);
    };
    Play->OnExecute = [this](TAction*) {
        const int64_t at = SamplePosition(SelectedCue());
        // SamplePosition gives -1 when there is no such cue. A cue at or behind the finish mark
        // leaves nothing to play.
        if (at >= 0 && at < sound_.GetFinish())
            window_.PlayFrom(at);
    };
    Stop->OnExecute = [](TAction*) { Transport().ControlStopPlay(); };
    View->OnExecute = [this](TAction*) {
        const int64_t at = SamplePosition(SelectedCue());
        const int64_t width = window_.ViewEnd() - window_.ViewStart();
        // The cue is centred and the width of the view kept: a width of 1001 gives half 500 and a
        // view from at - 500 to at + 501. A view narrower than two samples is left alone.
        const int64_t half = width / 2;
        if (half != 0)
            window_.FitView(at - half, at + (width - half));
    };
    Copy->OnExecute = [this](TAction*) { QApplication::clipboard()->setText(QString::fromStdString(CopyText())); };
    Split->OnExecute = [this](TAction*) { SplitFile(this, sound_); };
    Auto->OnExecute = [this](TAction*) {
        TAutoCueForm form(this, sound_);
        form.ShowModal();
        // Asked instead of the dialog's result, because OK may have placed no cue at all.
        if (!form.CuesAdded())
            return;
        FillList();
        CuesWereChanged();
    };
    Export->OnExecute = [this](TAction*) {
        const std::string path = AskSheetPath(true);
        if (!path.empty())
            ExportTo(path);
    };
    Import->OnExecute = [this](TAction*) {
        const std::string path = AskSheetPath(false);
        if (!path.empty())
            ImportFrom(path);
    };

    connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        // The states are brought up to date right before the menu opens, so that it does not show
        // those of the last idle run.
        for (TAction* a : {Edit, Play, View, New, Delete, SetStart, SetFinish, MoveToStart, MoveToFinish}) {
            a->Update();
            menu.addAction(a);
        }
        menu.exec(List->viewport()->mapToGlobal(at));
    });
    // Another current row changes which commands are possible; the idle run updates them at once.
    connect(List, &QTreeWidget::currentItemChanged, this, [] { IdleRunner::RunOnce(); });
}

void TCueForm::FillList()
{
    List->clear();
    // Rows are made in cue order, which gives them their indexes, and sorted only afterwards.
    for (int i = 0; i < cues_.count; ++i)
        ShowCue(new CueRow(List), i);
    List->sortItems(sortColumn_, Qt::AscendingOrder);
    if (List->topLevelItemCount() > 0)
        List->setCurrentItem(List->topLevelItem(0));
}

void TCueForm::ShowCue(QTreeWidgetItem* row, int index)
{
    const Sap::Cue* cue = cues_.At(index);
    // An index without a cue leaves the row as it was.
    if (!row || !cue)
        return;
    // The commands work with this index, not with the number shown, which starts at 1 and may lag
    // behind after a deletion.
    row->setData(0, Qt::UserRole, index);
    row->setText(0, QString::number(index + 1));
    std::string time = TimeText(cue->position);
    // Marks a cue behind the end of the sound. With 441000 samples at 44100 Hz, a cue at 10.2 s
    // gets the mark and one at exactly 10 s does not.
    if (cue->position > static_cast<double>(sound_.TotalLength()) / sound_.GetRate())
        time += "!";
    row->setText(1, QString::fromStdString(time));
    row->setText(2, QString::fromUtf8(cue->name));
}

void TCueForm::SortBy(int column)
{
    sortColumn_ = column;
    List->sortItems(column, Qt::AscendingOrder);
}

int TCueForm::SelectedCue() const
{
    QTreeWidgetItem* row = List->currentItem();
    // Qt can keep a current row that is not selected; that one does not count as a choice.
    return row && row->isSelected() ? row->data(0, Qt::UserRole).toInt() : -1;
}

int64_t TCueForm::SamplePosition(int index) const
{
    const Sap::Cue* cue = cues_.At(index);
    // Rounds to the nearest sample: 0.00002 s at 44100 Hz is 0.882, with the half added 1.382, cut
    // to 1.
    return cue ? static_cast<int64_t>(std::trunc(cue->position * sound_.GetRate() + 0.5)) : -1;
}

void TCueForm::CuesWereChanged()
{
    changed_ = true;
    window_.Refresh(rfAfterCue);
}

std::string TCueForm::CopyText() const
{
    // Sorting a second list keeps the order of cues_, on which the indexes in the rows depend.
    SXCueList sorted(cues_);
    sorted.Sort();
    std::string text;
    for (int i = 0; i < sorted.count; ++i) {
        const Sap::Cue* cue = sorted.At(i);
        // A cue is four lines, each ended by CR LF: time, sample, name and description. The extra
        // break puts an empty line between two cues.
        if (i > 0)
            text += "\r\n";
        const auto sample = static_cast<uint64_t>(std::trunc(cue->position * sound_.GetRate() + 0.5));
        text += TimeText(cue->position) + "\r\n" + std::to_string(sample) + "\r\n" + cue->name + "\r\n" +
                (cue->text ? cue->text : "") + "\r\n";
    }
    return text;
}

std::string TCueForm::SheetDialogPath() const
{
    // A sound that has a file proposes a sheet beside it, "a.wav" giving "a.cue"; one without a
    // file starts in the sound folder.
    const std::string& file = sound_.GetFileName();
    if (file.empty())
        return Options.SoundFolder;
    return std::filesystem::path(file).replace_extension(".cue").string();
}

std::string TCueForm::AskSheetPath(bool save)
{
    QFileDialog dialog(this, QString(), QString::fromStdString(SheetDialogPath()), QString::fromUtf8(kSheetFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A name typed without an extension is a cue sheet: "x" becomes "x.cue".
    dialog.setDefaultSuffix(QStringLiteral("cue"));
    if (ExecModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

bool TCueForm::ExportTo(const std::string& path)
{
    return WriteSoundCueSheet(sound_, path, true);
}

bool TCueForm::ImportFrom(const std::string& path)
{
    if (!ReadCueSheet(path, cues_, false))
        return false;
    // The rows are rebuilt from the start, because their indexes were given before the sheet was
    // read. FillList does not set the changed flag, so that follows separately.
    FillList();
    CuesWereChanged();
    return true;
}

void TCueForm::FormClose()
{
    // The move below empties record_, so a second call ends here and one opening cannot add two
    // undo steps.
    if (!changed_ || !record_)
        return;
    sound_.AddUndo(std::move(record_), false);
    // The undo step marked the sound modified: the window and the status bar say so now, not at the next edit.
    window_.Refresh(rfModified);
}
