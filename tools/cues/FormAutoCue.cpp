/*
 * Builds a two-page dialog over one settings record and runs the automatic placement of cues when
 * it is accepted. The fields are bound to members of settings_, so they show what was read at
 * construction, and the base class's CloseQuery brings the checked entries back into it. On OK the
 * page is added to the record, the record is stored, and only then does the page choose which
 * placement runs. The outcome stays in cuesAdded_ for the caller to read after closing.
 */
#include "tools/cues/FormAutoCue.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/NumEdit.h"
#include "engine/AudioEditor.h"
#include "engine/EngineMessages.h"
#include "platform/registry/Registry.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

const char* const kAutoCueLimitText = "已达到一次最多可放置 501 个提示点的限制，其余的位置没有放置提示点。";

namespace {

void AddItems(QComboBox* box, std::initializer_list<const char*> items)
{
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
}

QLabel* LabelAt(QWidget* parent, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y, 120, 21);
    return label;
}

// A row of a page: the caption at the left, a new field of type Field beside it.
template <class Field> Field* FieldRow(QWidget* page, const char* caption, int y)
{
    LabelAt(page, caption, 8, y);
    auto* field = new Field(page);
    field->setGeometry(130, y, 90, 21);
    return field;
}

// What a field accepts: its range, its decimals (-2 for the time fields' own form) and the name its errors quote.
struct FieldRule {
    double min;
    double max;
    int decimal;
    const char* name;
};

// Gives a field its rule and binds it to its setting, which it shows from then on.
void Bind(NumField& field, const FieldRule& rule, double& setting)
{
    field.SetMin(rule.min);
    field.SetMax(rule.max);
    field.SetDecimal(rule.decimal);
    field.SetLabel(rule.name);
    field.Connect(setting);
}

} // namespace

TAutoCueForm::TAutoCueForm(QWidget* owner, AudioEditor& sound) : THDog(owner), sound_(sound)
{
    setWindowTitle(QStringLiteral("自动提示"));
    SetClientSize(330, 290);
    ButtonHelp->SetHelpKey("CueAutoCue.html");
    // Has to come before the fields are made: Bind shows the value a setting holds at that moment.
    settings_ = ReadAutoCueSettings();

    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 8, 314, 150);
    auto* silences = new QWidget;
    auto* intervals = new QWidget;
    PageControl->addTab(silences, QString::fromUtf8(kMarkSilenceCaption));
    PageControl->addTab(intervals, QStringLiteral("间隔"));

    Threshold = FieldRow<TNumBox>(silences, "阈值 (dB)：", 8);
    AddItems(Threshold, {"-32", "-36", "-40", "-48", "-56", "-60", "-80", "-90"});
    Bind(*Threshold, {-120, 0, 1, "阈值"}, settings_.threshold);

    Length = FieldRow<TNumBox>(silences, "最短静音 (秒)：", 34);
    Bind(*Length, {0.01, 10, 2, "长度"}, settings_.length);

    Separation = FieldRow<TTimeBox>(silences, "间隔距离：", 60);
    AddItems(Separation, {"0.0", "0.25", "0.5", "1.0", "2.0", "5.0", "10.0", "30.0", "1:00", "2:00", "5:00", "10:00"});
    Bind(*Separation, {0, 5000, -2, "间隔距离"}, settings_.separation);

    Placement = FieldRow<TNumBox>(silences, "放置位置 (%)：", 86);
    AddItems(Placement, {"0", "25", "50", "75", "100"});
    Bind(*Placement, {0, 100, 0, "放置位置"}, settings_.placement);

    Start = FieldRow<TTimeEdit>(intervals, "开始：", 8);
    Bind(*Start, {0, 1000000, -2, "开始"}, settings_.start);

    Interval = FieldRow<TTimeBox>(intervals, "间隔：", 34);
    AddItems(Interval,
             {"1.0", "2.0", "5.0", "10.0", "30.0", "1:00.0", "2:00.0", "5:00.0", "10:00.0", "30:00.0", "1:00:00.0"});
    Bind(*Interval, {0.1, 5000, -2, "间隔"}, settings_.interval);

    auto* naming = new QGroupBox(QStringLiteral("提示命名"), this);
    naming->setGeometry(8, 164, 314, 88);
    const char* captions[3] = {"基于时间(H:M:S)", "基于编号(1, 2, 3...)", "基于字母(A, B, C...)"};
    // The three radios share one integer, radio i standing for the value i. The order of the
    // captions therefore fixes what a stored number means.
    for (int i = 0; i < 3; ++i) {
        NamingRadios[i] = new TRadio(naming, QString::fromUtf8(captions[i]));
        NamingRadios[i]->setGeometry(10, 18 + 22 * i, 290, 19);
        NamingRadios[i]->Connect(settings_.naming, i);
    }
    // A stored number outside 0 to 2 checks the first radio: 7 gives radio 0.
    NamingRadios[settings_.naming >= 0 && settings_.naming < 3 ? settings_.naming : 0]->setChecked(true);
    // Any stored page other than 1 opens the silence page.
    PageControl->setCurrentIndex(settings_.page == 1 ? 1 : 0);
}

bool TAutoCueForm::CloseQuery()
{
    // Closing without OK neither stores the settings nor places a cue.
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    if (!THDog::CloseQuery()) // validates and takes the fields' values
        return false;
    // The tabs are not a bound field, so the page is taken by hand. It must be set before the
    // record is written and before the placement is chosen from it.
    settings_.page = PageControl->currentIndex();
    try {
        WriteAutoCueSettings(settings_);
    } catch (const Registry::Error& e) {
        // The cues are placed anyway; the settings hold for this opening only.
        TellSettingsNotSaved(e.what());
    }
    const AutoCueResult result =
        settings_.page == 1 ? PlaceCuesAtIntervals(sound_, settings_) : PlaceCuesAtSilences(sound_, settings_);
    // Set apart from the limit: a run that stopped at the limit still reports the cues it did
    // place, so that the caller refills its list.
    cuesAdded_ = result.added > 0;
    if (result.limitReached)
        Messages().ShowError(kAutoCueLimitText, "");
    // Finding no place for a cue is no error; the dialog closes and CuesAdded stays false.
    return true;
}
