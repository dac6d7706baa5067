/*
 * Builds the dialog that adds steps to a batch list and turns its controls into an EditCommand.
 * The index in the command list equals the command's kind, and that number selects both the
 * parameter page and the object MakeCommand creates. ButtonAddClick validates the fields and then
 * hands the form to the OnAdd callback, which can call MakeCommand for the result. Number fields
 * take their ranges from EditLimits, the same limits the record parser uses, so a step entered
 * here is not altered when a preset is loaded again.
 */
#include "tools/batch/FormAddEdit.h"

#include "components/Bitton.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/LevelConversion.h"
#include "pages/effects/PageRows.h"
#include "tools/batch/EditCommand.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <initializer_list>

namespace {

// The label starts 2 pixels below y and is 17 high, which centres it beside a 21-pixel field
// placed at the same y. The parent widget owns it, as with the other controls made by these
// helpers.
QLabel* LabelAt(QWidget* parent, const char* text, int x, int y, int width = 110)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y + 2, width, 17);
    return label;
}

TRadio* RadioAt(QWidget* parent, const char* text, int x, int y, int width)
{
    auto* radio = new TRadio(parent, QString::fromUtf8(text));
    radio->setGeometry(x, y, width, 19);
    return radio;
}

void AddItems(QComboBox* box, std::initializer_list<const char*> items)
{
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
}

// Both time fields of the markers page start at 0 and take no negative value; direction comes from
// the reference radio, so "before the end" is entered as a positive time.
TTimeEdit* TimeField(QWidget* parent, const char* label, int x, int y)
{
    auto* field = new TTimeEdit(parent);
    field->setGeometry(x, y, 90, 21);
    field->SetMin(0);
    field->SetMax(EditLimits::kMaxSeconds);
    field->SetDecimal(-2);
    field->SetLabel(label);
    field->SetValue(0);
    return field;
}

TNumBox* PercentField(QWidget* parent, const char* label, int x, int y, double value)
{
    auto* field = new TNumBox(parent);
    field->setEditable(true);
    field->setGeometry(x, y, 90, 21);
    AddItems(field, {"0", "25", "50", "75", "100"});
    field->SetMin(0);
    field->SetMax(100);
    field->SetDecimal(1);
    field->SetLabel(label);
    field->SetValue(value);
    return field;
}

// The page of each item of the command list; every other item shows the empty page.
int PageOfItem(int item)
{
    // The numbers are positions in PageControl and follow the order in which the constructor adds
    // the pages, not the order of the kinds: Mix is kind 8 but page 2.
    switch (item) {
    case EditCommand::SetMarkers:
        return 0;
    case EditCommand::InsertSilence:
        return 1;
    case EditCommand::Mix:
        return 2;
    case EditCommand::AutoTrim:
        return 3;
    case EditCommand::Channel:
        return 5;
    default:
        return 4;
    }
}

} // namespace

TAddEditForm::TAddEditForm(QWidget* owner) : THDog(owner)
{
    setWindowTitle(QStringLiteral("添加编辑"));
    ButtonHelp->SetHelpKey("BatchAddEdit.html");
    SetClientSize(420, 330);
    ButtonOk->setText(QStringLiteral("添加"));
    // With no modal result on this button, a click runs ButtonAddClick and leaves the dialog open
    // for further steps; the other button is labelled as the one that closes.
    ButtonOk->SetModalResult(mrNone);
    ButtonOk->OnClick = [this] { ButtonAddClick(); };
    ButtonCancel->setText(QStringLiteral("关闭"));

    EditCommandList = new QComboBox(this);
    EditCommandList->setGeometry(8, 8, 200, 22);
    // Filling the list by ascending kind is what makes its index usable as a kind in PageOfItem
    // and MakeCommand. Sorting or skipping entries would break both.
    for (int kind = 0; kind < EditCommand::KindCount; ++kind)
        EditCommandList->addItem(QString::fromStdString(EditCommandName(kind)));

    PageControl = new QStackedWidget(this);
    PageControl->setGeometry(8, 38, 404, 246);
    // The pages are created without a parent; addWidget below gives them to the stacked widget,
    // which then owns them.
    Selection = new QWidget;
    Selection->setObjectName(QStringLiteral("Selection"));
    Silence = new QWidget;
    Silence->setObjectName(QStringLiteral("Silence"));
    Mix = new QWidget;
    Mix->setObjectName(QStringLiteral("Mix"));
    AutoTrim = new QWidget;
    AutoTrim->setObjectName(QStringLiteral("AutoTrim"));
    Other = new QWidget;
    Other->setObjectName(QStringLiteral("Other"));
    Channel = new QWidget;
    Channel->setObjectName(QStringLiteral("Channel"));
    // This order defines page numbers 0 to 5, which PageOfItem and the table in PageChange repeat.
    // All three have to change together.
    for (QWidget* page : {Selection, Silence, Mix, AutoTrim, Other, Channel})
        PageControl->addWidget(page);

    // The markers page: a start group and a finish group, each a time with its reference or a percentage.
    LabelAt(Selection, "快速选择：", 0, 0, 70);
    QuickSelect = new QComboBox(Selection);
    QuickSelect->setGeometry(72, 0, 220, 22);
    AddItems(QuickSelect,
             {"选择全部", "在开始处选择 1 秒", "在末尾处选择 1 秒", "在开始处选择 5 秒", "在末尾处选择 5 秒",
              "在起始处选择 30 秒", "在末尾处选择 30 秒", "在中间处选择 30 秒", "设置起始到中间", "设置起始到末尾"});
    // Nothing is preselected, because the entries are shortcuts that fill in the fields below and
    // not a setting that MakeCommand reads.
    QuickSelect->setCurrentIndex(-1);
    auto* start = new QGroupBox(QStringLiteral("开始标记"), Selection);
    start->setGeometry(0, 28, 198, 214);
    // Qt makes radio buttons with the same parent exclusive unless they are in a button group.
    // Grouping just time and percentage splits the five into two independent sets, so picking a
    // reference does not uncheck "time".
    auto* startKind = new QButtonGroup(start);
    StartTime = RadioAt(start, "时间：", 8, 20, 80);
    StartTimeEdit = TimeField(start, "开始", 96, 20);
    StartFromBeginning = RadioAt(start, "从开始处", 24, 46, 160);
    StartFromEnd = RadioAt(start, "从末尾之前", 24, 68, 160);
    StartFromFinish = RadioAt(start, "在结束标记之后", 24, 90, 160);
    StartPercent = RadioAt(start, "百分比：", 8, 120, 80);
    StartPercentEdit = PercentField(start, "开始百分比", 96, 120, 0);
    startKind->addButton(StartTime);
    startKind->addButton(StartPercent);
    // One button is checked in each of the two sets: the unit here and the reference on the next
    // line.
    StartTime->setChecked(true);
    StartFromBeginning->setChecked(true);

    auto* finish = new QGroupBox(QStringLiteral("结束标记"), Selection);
    finish->setGeometry(206, 28, 198, 214);
    auto* finishKind = new QButtonGroup(finish);
    FinishTime = RadioAt(finish, "时间：", 8, 20, 80);
    FinishTimeEdit = TimeField(finish, "结束", 96, 20);
    FinishFromBeginning = RadioAt(finish, "从开始处", 24, 46, 160);
    FinishFromStart = RadioAt(finish, "在开始标记之后", 24, 68, 160);
    FinishFromEnd = RadioAt(finish, "从末尾之前", 24, 90, 160);
    FinishPercent = RadioAt(finish, "百分比：", 8, 120, 80);
    FinishPercentEdit = PercentField(finish, "结束百分比", 96, 120, 100);
    finishKind->addButton(FinishTime);
    finishKind->addButton(FinishPercent);
    FinishTime->setChecked(true);
    // With the finish time at 0, "before the end" makes the initial range the whole sound.
    FinishFromEnd->setChecked(true);

    LabelAt(Silence, "静音长度：", 0, 0);
    SilenceDuration = new TTimeBox(Silence);
    SilenceDuration->setEditable(true);
    SilenceDuration->setGeometry(112, 0, 100, 21);
    AddItems(SilenceDuration, {"0.1", "0.2", "0.5", "1.0", "2.0", "5.0", "10.0", "30.0"});
    // The minimum is above zero, so this step cannot insert an empty silence.
    SilenceDuration->SetMin(EditLimits::kMinSilence);
    SilenceDuration->SetMax(EditLimits::kMaxSeconds);
    SilenceDuration->SetDecimal(-3);
    SilenceDuration->SetLabel("静音长度");
    SilenceDuration->SetValue(1);

    MixVolume = new TVolumeFrame(Mix);
    MixVolume->move(0, 0);
    MixVolume->setFocusPolicy(Qt::NoFocus);
    SetVolumeRange(MixVolume, EditLimits::kMinMixDb, EditLimits::kMaxMixDb, {}, "音量(dB)：", "混音音量");
    MixVolume->SetValue(0);

    LabelAt(AutoTrim, "保留静音 (秒)：", 0, 0);
    Length = new TNumEdit(AutoTrim);
    Length->setGeometry(112, 0, 100, 21);
    Length->SetMin(0);
    Length->SetMax(EditLimits::kMaxKeptSilence);
    Length->SetDecimal(3);
    Length->SetLabel("保留静音");
    Length->SetValue(0.5);
    LabelAt(AutoTrim, "阈值 (dB)：", 0, 28);
    Volume = new TNumEdit(AutoTrim);
    Volume->setGeometry(112, 28, 100, 21);
    Volume->SetMin(EditLimits::kMinThresholdDb);
    Volume->SetMax(EditLimits::kMaxThresholdDb);
    Volume->SetDecimal(1);
    Volume->SetLabel("阈值");
    Volume->SetValue(-36);
    LabelAt(AutoTrim, "剪裁：", 0, 56);
    TrimMode = new QComboBox(AutoTrim);
    TrimMode->setGeometry(112, 56, 100, 22);
    AddItems(TrimMode, {"前导", "后续", "两者"});
    TrimMode->setCurrentIndex(2);

    LabelAt(Channel, "声道：", 0, 0);
    ChannelSelection = new QComboBox(Channel);
    ChannelSelection->setGeometry(112, 0, 100, 22);
    AddItems(ChannelSelection, {"左声道", "右声道", "立体声"});
    ChannelSelection->setCurrentIndex(2);

    // The signals are connected after the controls have their starting values, so filling them in
    // does not run the handlers on a half-built form.
    connect(EditCommandList, &QComboBox::currentIndexChanged, this, [this] { EditCommandListChange(); });
    // The activated signal comes from a user's choice, even of the entry already shown, so the
    // same shortcut can be applied again after the fields were edited.
    connect(QuickSelect, &QComboBox::activated, this, [this] { QuickSelectChange(); });
    for (TRadio* radio : {StartTime, StartPercent, FinishTime, FinishPercent})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateGroups(); });
    EditCommandList->setCurrentIndex(0);
    // The list already stands at entry 0 once it is filled, so setting 0 again emits no change.
    // The page and the enabled states are therefore set by direct calls.
    EditCommandListChange();
    UpdateGroups();
}

void TAddEditForm::EditCommandListChange()
{
    PageControl->setCurrentIndex(PageOfItem(EditCommandList->currentIndex()));
}

// The reverse of EditCommandListChange: makes the command list agree with the page on show.
// PageControl must have a current page, since its index is used on the table unchecked.
void TAddEditForm::PageChange()
{
    const int page = PageControl->currentIndex();
    const int items[] = {
        EditCommand::SetMarkers, EditCommand::InsertSilence, EditCommand::Mix, EditCommand::AutoTrim, -1,
        EditCommand::Channel};
    int item = items[page];
    if (item < 0) {
        // Page 4 serves several commands, so it does not name one. A listed command that already
        // belongs there is kept; from any other, such as Mix, the list moves to Copy.
        item = EditCommandList->currentIndex();
        if (PageOfItem(item) != 4)
            item = EditCommand::Copy;
    }
    // Blocks the list's change signal while it is set, so this update does not call back into
    // EditCommandListChange.
    QSignalBlocker quiet(EditCommandList);
    EditCommandList->setCurrentIndex(item);
}

// Enables the controls of the chosen unit in each group and disables the rest. It depends only on
// the radio states, so the two toggled signals of one switch do no harm.
void TAddEditForm::UpdateGroups()
{
    const bool startTime = StartTime->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{StartTimeEdit, StartFromBeginning, StartFromEnd, StartFromFinish})
        w->setEnabled(startTime);
    StartPercentEdit->setEnabled(!startTime);
    const bool finishTime = FinishTime->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{FinishTimeEdit, FinishFromBeginning, FinishFromStart, FinishFromEnd})
        w->setEnabled(finishTime);
    FinishPercentEdit->setEnabled(!finishTime);
}

void TAddEditForm::QuickSelectChange()
{
    struct Quick {
        double start;
        int startReference; // 0 beginning, 2 end; -1 percent
        double finish;
        int finishReference; // 0 beginning, 1 after the start, 2 end
    };
    // The rows match the entries of QuickSelect by position. Entry 7 is {50, -1, 30, 1}: start at
    // 50 percent, finish 30 s after the start, which is 50 s to 80 s in a 100 s sound. Times too
    // long for a sound are not noticed here but limited with a warning when the step runs.
    static const Quick quick[] = {{0, 0, 0, 2},  {0, 0, 1, 0},  {1, 2, 0, 2},    {0, 0, 5, 0},   {5, 2, 0, 2},
                                  {0, 0, 30, 0}, {30, 2, 0, 2}, {50, -1, 30, 1}, {50, -1, 0, 2}, {0, 2, 0, 2}};
    const int item = QuickSelect->currentIndex();
    if (item < 0 || item >= static_cast<int>(std::size(quick)))
        return;
    const Quick& q = quick[item];
    // A negative reference marks a percentage start; the reference radios then keep their earlier
    // state, which has no effect on a percentage.
    if (q.startReference < 0) {
        StartPercent->setChecked(true);
        StartPercentEdit->SetValue(q.start);
    } else {
        StartTime->setChecked(true);
        StartTimeEdit->SetValue(q.start);
        (q.startReference == 0 ? StartFromBeginning : StartFromEnd)->setChecked(true);
    }
    // No row gives the finish as a percentage, so the finish group is always switched to time.
    FinishTime->setChecked(true);
    FinishTimeEdit->SetValue(q.finish);
    (q.finishReference == 0   ? FinishFromBeginning
     : q.finishReference == 1 ? FinishFromStart
                              : FinishFromEnd)
        ->setChecked(true);
    UpdateGroups();
}

void TAddEditForm::ButtonAddClick()
{
    // Validation comes first, so the callback does not run on refused input. An unset callback
    // makes the click do nothing more.
    if (Validate(true) && OnAdd)
        OnAdd(*this);
}

std::unique_ptr<EditCommand> TAddEditForm::MakeCommand()
{
    const int item = EditCommandList->currentIndex();
    switch (item) {
    case EditCommand::SetMarkers: {
        PositionSpec start, finish;
        // Only the field of the chosen unit is read. The reference is filled in even for a
        // percentage, where ComputePosition ignores it, although it still counts when two specs
        // are compared.
        start.percent = StartTime->isChecked() ? 0 : 1;
        start.value = start.percent ? StartPercentEdit->Value() : StartTimeEdit->Value();
        // The start can refer to the finish marker and the finish to the start marker, but neither
        // to itself; with no other reference checked, the position counts back from the end.
        start.reference = StartFromBeginning->isChecked() ? PositionSpec::FromBeginning
                          : StartFromFinish->isChecked()  ? PositionSpec::AfterFinish
                                                          : PositionSpec::BeforeEnd;
        finish.percent = FinishTime->isChecked() ? 0 : 1;
        finish.value = finish.percent ? FinishPercentEdit->Value() : FinishTimeEdit->Value();
        finish.reference = FinishFromBeginning->isChecked() ? PositionSpec::FromBeginning
                           : FinishFromStart->isChecked()   ? PositionSpec::AfterStart
                                                            : PositionSpec::BeforeEnd;
        // The leading :: is needed here and below, because the form's page members have the same
        // names as the command classes and hide them.
        return std::make_unique<::Selection>(start, finish);
    }
    case EditCommand::Mix:
        return std::make_unique<::Mix>(MixVolume->Volume());
    case EditCommand::InsertSilence:
        return std::make_unique<::Silence>(SilenceDuration->Value());
    case EditCommand::AutoTrim:
        // The threshold is entered in decibels but the command holds a linear gain. Adding 1 to
        // the list index gives the mode bits: 0 is leading (1), 1 is trailing (2), 2 is both (3).
        return std::make_unique<::AutoTrim>(Length->Value(), DbToGain(Volume->Value()), TrimMode->currentIndex() + 1);
    case EditCommand::Channel:
        // The same shift gives the channel mask: left 1, right 2, stereo 3.
        return std::make_unique<::Channel>(ChannelSelection->currentIndex() + 1);
    default:
        // An empty choice has index -1 and yields null, which the caller has to expect. The kinds
        // left over have no parameters.
        if (item < 0 || item >= EditCommand::KindCount)
            return nullptr;
        return std::make_unique<SimpleEdit>(item);
    }
}
