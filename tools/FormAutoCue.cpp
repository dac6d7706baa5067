/*
 * Builds the automatic cue dialog in the constructor and places the cues from CloseQuery. The
 * stored settings are read once into settings_, and the fields are connected to its members, so
 * that the base class's CloseQuery can check the input and take it over. The tab page in front at
 * OK then decides whether cues go at silences or at intervals. The settings are written before the
 * placing starts, so they are kept even when no cue is added.
 */
#include "tools/FormAutoCue.h"

#include "components/Bitton.h"
#include "components/NumEdit.h"
#include "engine/AudioEditor.h"
#include "engine/EngineMessages.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

// The 501 is part of the text, so a change of the limit has to be made here as well.
const char* const kAutoCueLimitText = "已达到一次最多可放置 501 个提示点的限制，其余的位置没有放置提示点。";

namespace {

void AddItems(QComboBox* box, std::initializer_list<const char*> items)
{
    for (const char* item : items)
        box->addItem(QString::fromUtf8(item));
}

// The parent owns the label and deletes it, so callers may ignore the returned pointer.
QLabel* LabelAt(QWidget* parent, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y, 120, 21);
    return label;
}

} // namespace

TAutoCueForm::TAutoCueForm(QWidget* owner, AudioEditor& sound) : THDog(owner), sound_(sound)
{
    setWindowTitle(QStringLiteral("自动提示"));
    SetClientSize(330, 290);
    ButtonHelp->SetHelpKey("CueAutoCue.html");
    // Must come before the Connect calls below, which bind the fields to the members of settings_.
    settings_ = ReadAutoCueSettings();

    PageControl = new QTabWidget(this);
    PageControl->setGeometry(8, 8, 314, 150);
    // Created without a parent: addTab hands both pages to the tab widget, which then owns them.
    auto* silences = new QWidget;
    auto* intervals = new QWidget;
    PageControl->addTab(silences, QString::fromUtf8(kMarkSilenceCaption));
    PageControl->addTab(intervals, QStringLiteral("间隔"));

    LabelAt(silences, "阈值 (dB)：", 8, 8);
    Threshold = new TNumBox(silences);
    Threshold->setGeometry(130, 8, 90, 21);
    AddItems(Threshold, {"-32", "-36", "-40", "-48", "-56", "-60", "-80", "-90"});
    Threshold->SetMin(-120);
    Threshold->SetMax(0);
    Threshold->SetDecimal(1);
    Threshold->SetLabel("阈值");
    Threshold->Connect(settings_.threshold);

    LabelAt(silences, "最短静音 (秒)：", 8, 34);
    Length = new TNumBox(silences);
    Length->setGeometry(130, 34, 90, 21);
    Length->SetMin(0.01);
    Length->SetMax(10);
    Length->SetDecimal(2);
    Length->SetLabel("长度");
    Length->Connect(settings_.length);

    LabelAt(silences, "间隔距离：", 8, 60);
    Separation = new TTimeBox(silences);
    Separation->setGeometry(130, 60, 90, 21);
    AddItems(Separation, {"0.0", "0.25", "0.5", "1.0", "2.0", "5.0", "10.0", "30.0", "1:00", "2:00", "5:00", "10:00"});
    Separation->SetMin(0);
    Separation->SetMax(5000);
    Separation->SetDecimal(-2);
    Separation->SetLabel("间隔距离");
    Separation->Connect(settings_.separation);

    LabelAt(silences, "放置位置 (%)：", 8, 86);
    Placement = new TNumBox(silences);
    Placement->setGeometry(130, 86, 90, 21);
    AddItems(Placement, {"0", "25", "50", "75", "100"});
    Placement->SetMin(0);
    Placement->SetMax(100);
    Placement->SetLabel("放置位置");
    Placement->Connect(settings_.placement);

    LabelAt(intervals, "开始：", 8, 8);
    Start = new TTimeEdit(intervals);
    Start->setGeometry(130, 8, 90, 21);
    Start->SetMin(0);
    Start->SetMax(1000000);
    Start->SetDecimal(-2);
    Start->SetLabel("开始");
    Start->Connect(settings_.start);

    LabelAt(intervals, "间隔：", 8, 34);
    Interval = new TTimeBox(intervals);
    Interval->setGeometry(130, 34, 90, 21);
    AddItems(Interval,
             {"1.0", "2.0", "5.0", "10.0", "30.0", "1:00.0", "2:00.0", "5:00.0", "10:00.0", "30:00.0", "1:00:00.0"});
    Interval->SetMin(0.1);
    Interval->SetMax(5000);
    Interval->SetDecimal(-2);
    Interval->SetLabel("间隔");
    Interval->Connect(settings_.interval);

    auto* naming = new QGroupBox(QStringLiteral("提示命名"), this);
    naming->setGeometry(8, 164, 314, 88);
    const char* captions[3] = {"基于时间(H:M:S)", "基于编号(1, 2, 3...)", "基于字母(A, B, C...)"};
    for (int i = 0; i < 3; ++i) {
        NamingRadios[i] = new TRadio(naming, QString::fromUtf8(captions[i]));
        NamingRadios[i]->setGeometry(10, 18 + 22 * i, 290, 19);
        // All three buttons share one setting, each standing for its own index: the second stands
        // for naming 1.
        NamingRadios[i]->Connect(settings_.naming, i);
    }
    // A stored naming outside 0 to 2 selects the first button, so one is checked whatever the
    // settings hold; likewise a page other than 1 opens the silence page.
    NamingRadios[settings_.naming >= 0 && settings_.naming < 3 ? settings_.naming : 0]->setChecked(true);
    PageControl->setCurrentIndex(settings_.page == 1 ? 1 : 0);
}

bool TAutoCueForm::CloseQuery()
{
    // Closing without OK places nothing and stores nothing.
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    if (!THDog::CloseQuery()) // validates and takes the fields' values
        return false;
    // No field is connected to the page, so it is taken by hand, before both the write and the
    // choice of placement below use it.
    settings_.page = PageControl->currentIndex();
    WriteAutoCueSettings(settings_);
    const AutoCueResult result =
        settings_.page == 1 ? PlaceCuesAtIntervals(sound_, settings_) : PlaceCuesAtSilences(sound_, settings_);
    cuesAdded_ = result.added > 0;
    // Reaching the limit is only reported: the cues already placed stay and the dialog still
    // closes.
    if (result.limitReached)
        Messages().ShowError(kAutoCueLimitText, "");
    return true;
}
