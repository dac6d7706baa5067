/*
 * Lays out a column of controls per band and a master row, all in decibels, and turns them into
 * linear gains for the effect and back. In a column the field holds the value that is read; the
 * fader is tied to it both ways and the ruler follows the fader. The constructor fills the page
 * before it attaches the change handlers, so loading the settings there sends nothing back.
 * Afterwards a change in one control sends the whole set.
 */
#include "pages/effects/FormEqualizer.h"

#include "components/DogAxis.h"
#include "components/Fader.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "engine/LevelConversion.h"
#include "pages/effects/PageRows.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace {

constexpr const char* kColumns[EqualizerEffect::Bands] = {"60Hz",   "150Hz",  "400Hz", "1000Hz",
                                                          "2400Hz", "6000Hz", "15kHz"};
constexpr const char* kFieldLabels[EqualizerEffect::Bands] = {"60Hz 波段",   "150Hz 波段",  "400Hz 波段", "1000Hz 波段",
                                                              "2400Hz 波段", "6000Hz 波段", "15kHz 波段"};
// Column i starts at 30 + 48 * i, so the seventh starts at 318 and its field, 44 wide, ends at 362
// on a page of 370.
constexpr int kColumnWidth = 48;
constexpr int kLeft = 30;
constexpr int kFaderWidth = 16;
// The least room between two band names.
constexpr int kLabelGap = 6;

} // namespace

TEqualizerForm::TEqualizerForm(EqualizerEffect& equalizer, QWidget* owner) : TFormEffectPage(owner), effect(equalizer)
{
    setWindowTitle(QString::fromUtf8("均衡器"));
    SetClientSize(370, 225);

    auto* unit = new QLabel(QStringLiteral("dB"), this);
    unit->setGeometry(4, 6, 24, 17);
    for (int i = 0; i < EqualizerEffect::Bands; ++i) {
        const int x = kLeft + i * kColumnWidth;
        Band[i] = new TNumEdit(this);
        Band[i]->setGeometry(x, 4, kColumnWidth - 4, 21);
        Band[i]->SetMin(EqualizerEffect::MinDb);
        Band[i]->SetMax(EqualizerEffect::MaxDb);
        Band[i]->SetDecimal(1);
        Band[i]->PageChange = 10;
        Band[i]->LineChange = 1;
        Band[i]->setMaxLength(7);
        Band[i]->SetLabel(kFieldLabels[i]);

        BandFader[i] = new TVFader(this);
        BandFader[i]->setGeometry(x, 28, kFaderWidth, 120);
        BandFader[i]->SetMin(EqualizerEffect::MinDb);
        BandFader[i]->SetMax(EqualizerEffect::MaxDb);
        BandFader[i]->SetLine(1);
        BandFader[i]->SetPage(6);
        BandFader[i]->SetAssociate(Band[i]);
        Band[i]->SetBuddy(BandFader[i]);

        BandAxis[i] = new TDogYAxis(this);
        BandAxis[i]->setGeometry(x + 16, 28, kColumnWidth - 20, 120);
        BandAxis[i]->SetMin(EqualizerEffect::MinDb);
        BandAxis[i]->SetMax(EqualizerEffect::MaxDb);
        BandAxis[i]->SetAssociate(BandFader[i]);
        BandAxis[i]->SetBorder(22);

        // Centred under its fader, a column wide.
        BandLabel[i] = new QLabel(QString::fromUtf8(kColumns[i]), this);
        // For the first column x is 30: the fader's centre is at 38 and the label spans 14 to 62,
        // where the next label begins. The labels touch, so only narrower text keeps the names
        // apart.
        BandLabel[i]->setGeometry(x + kFaderWidth / 2 - kColumnWidth / 2, 150, kColumnWidth, 17);
        BandLabel[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    FitBandLabels();
    VolumeFrame = VolumeRow(this, 4, 176, EqualizerEffect::MinDb, EqualizerEffect::MaxDb, "主控(dB)：", {});
    VolumeFrame->resize(362, 39);

    Fill();
    for (TNumEdit* field : Band)
        field->OnChange = [this] { Change(); };
    VolumeFrame->OnChange = [this] { Change(); };
}

void TEqualizerForm::FitBandLabels()
{
    // Starts from the page's font each time, not from the labels' last one, so the names can grow
    // again after a larger font has been replaced.
    QFont font = this->font();
    auto widest = [&] {
        int w = 0;
        for (const char* name : kColumns)
            w = std::max(w, QFontMetrics(font).horizontalAdvance(QString::fromUtf8(name)));
        return w;
    };
    while (widest() > kColumnWidth - kLabelGap) {
        // A font sized in points reports a pixel size of -1, hence the two branches. At 6 pixels
        // or 4.5 points the shrinking ends, even if the widest name still exceeds 48 - 6 = 42.
        if (font.pixelSize() > 6)
            font.setPixelSize(font.pixelSize() - 1);
        else if (font.pixelSize() < 0 && font.pointSizeF() > 4.5)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        else
            break;
    }
    for (QLabel* label : BandLabel)
        label->setFont(font);
}

void TEqualizerForm::changeEvent(QEvent* event)
{
    TFormEffectPage::changeEvent(event);
    // The labels alone get a new font there, so the page is not sent another FontChange by its own
    // answer to this one.
    if (event->type() == QEvent::FontChange)
        FitBandLabels();
}

void TEqualizerForm::Change()
{
    EqualizerEffect::Settings s;
    for (int i = 0; i < EqualizerEffect::Bands; ++i)
        s.gains[i] = DbToGain(Band[i]->GetLimitedValue());
    s.volume = DbToGain(VolumeFrame->Value());
    effect.SetSettings(s);
}

bool TEqualizerForm::ValidateSettings()
{
    Change();
    return true;
}

void TEqualizerForm::Fill()
{
    // Works from a copy: should setting a field call Change, which overwrites the effect's
    // settings, the bands still to come are loaded from the values read here.
    const EqualizerEffect::Settings s = effect.Current();
    for (int i = 0; i < EqualizerEffect::Bands; ++i)
        Band[i]->SetValue(GainToDb(s.gains[i]));
    VolumeFrame->SetValue(GainToDb(s.volume));
}
