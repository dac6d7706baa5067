// The settings pages of the effects that change the sound itself (band pass / band stop, channel mixer, Doppler,
// dynamics, echo, equalizer, compressor / expander, flanger, mechanize) under the offscreen platform: each opens in
// a host, validates, shows the effect's settings and hands its controls' values to the effect.
#include "PageFixtures.h"
#include "tests/effects/EffectFixtures.h"

#include "components/Bitton.h"
#include "components/FrameNum.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"
#include "effects/EffectBand.h"
#include "effects/EffectChannelMix.h"
#include "effects/EffectDoppler.h"
#include "effects/EffectDynamics.h"
#include "effects/EffectEcho.h"
#include "effects/EffectEqualizer.h"
#include "effects/EffectExpander.h"
#include "effects/EffectFlanger.h"
#include "effects/EffectMechanize.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "pages/effects/FormBand.h"
#include "pages/effects/FormChannelMix.h"
#include "pages/effects/FormDoppler.h"
#include "pages/effects/FormDynamics.h"
#include "pages/effects/FormEcho.h"
#include "pages/effects/FormEqualizer.h"
#include "pages/effects/FormExpander.h"
#include "pages/effects/FormFlanger.h"
#include "pages/effects/FormMechanize.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace EffectTest;
using namespace PageTest;

namespace {

TEST_F(Pages, EachSoundEffectOpensItsPageAndValidates)
{
    struct Case {
        Text name;
        const char* help;
        uint32_t extraFlags;
    } cases[] = {
        {Text::BandPassStop, "EffectBand.html", 0},
        {Text::ChannelMixer, "EffectChannelMixer.html", 0},
        {Text::Doppler, "EffectDoppler.html", Sbase::PageCanApply | Sbase::PageSizeable},
        {Text::Dynamics, "EffectDynamics.html", Sbase::PageCanApply | Sbase::PageSizeable},
        {Text::Echo, "EffectEcho.html", 0},
        {Text::Equalizer, "EffectEqualizer.html", 0},
        {Text::CompressorExpander, "EffectExpander.html", 0},
        {Text::Flanger, "EffectFlanger.html", 0},
        {Text::Mechanize, "EffectMechanize.html", 0},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(c.name);
        auto source = Source(Frames(1000, 2, [](int64_t i, int ch) { return 0.001 * i * (ch ? -1 : 1); }), 2);
        ASSERT_TRUE(effect->SetSource(source.get())) << InterfaceText(c.name);
        Sbase::Page* page = effect->CreatePage();
        ASSERT_NE(page, nullptr) << InterfaceText(c.name);
        EXPECT_EQ(effect->CreatePage(), page);
        EXPECT_STREQ(page->GetHelpTopic(), c.help);
        EXPECT_EQ(page->GetFlags(), Sbase::PageIsForm | Sbase::PageHasHelp | c.extraFlags);
        {
            PageHost host(page);
            EXPECT_TRUE(host.Form()->isVisible()) << InterfaceText(c.name);
            EXPECT_TRUE(page->Apply()) << InterfaceText(c.name);
            EXPECT_TRUE(messages.Shown.empty()) << InterfaceText(c.name);
            page->Release();
        }
        EXPECT_EQ(dynamic_cast<SXEffect&>(*effect).page, nullptr);
    }
}

TEST_F(Pages, BandPageKeepsEachBandTenHertzWide)
{
    EffectPtr effect = Make(Text::BandPassStop);
    auto& band = As<BandEffect>(effect);
    auto source = Source(Frames(100, 1, [](int64_t, int) { return 0.0; }), 1, -1, 22050);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TBandForm>(page);
    // Every frequency row reaches the Nyquist frequency of the sound.
    for (TNumFrame* row : {form.InitialFrom, form.InitialTo, form.FinalFrom, form.FinalTo})
        EXPECT_EQ(row->Max(), 11025.0);
    EXPECT_EQ(form.InitialFrom->ValueEdit->text(), QStringLiteral("250"));
    EXPECT_FALSE(form.FinalFrom->isEnabled());

    // From 400 to 405: the effect gets 400..410, and the final band follows the initial one.
    form.InitialFrom->ValueEdit->setText(QStringLiteral("400"));
    form.InitialTo->ValueEdit->setText(QStringLiteral("405"));
    BandEffect::Settings s = band.Current();
    EXPECT_EQ(s.initialFrom, 400.0);
    EXPECT_EQ(s.initialTo, 410.0);
    EXPECT_EQ(s.finalFrom, 400.0);
    EXPECT_EQ(s.finalTo, 410.0);
    // The fields themselves still hold a band too narrow: Apply says so and stays.
    EXPECT_FALSE(page->Apply());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::InitialRangeTooSmall));
    form.InitialTo->ValueEdit->setText(QStringLiteral("1000"));

    // Moving: the final rows open and give the final band; band stop and the steepness go along.
    form.Dynamic->click();
    EXPECT_TRUE(form.FinalFrom->isEnabled());
    form.FinalFrom->ValueEdit->setText(QStringLiteral("3000"));
    form.FinalTo->ValueEdit->setText(QStringLiteral("3005"));
    form.Bandstop->click();
    form.Steepness->ValueEdit->setText(QStringLiteral("12"));
    s = band.Current();
    EXPECT_EQ(s.finalFrom, 3000.0);
    EXPECT_EQ(s.finalTo, 3010.0);
    EXPECT_EQ(s.bandPass, 0);
    EXPECT_EQ(s.dynamic, 1);
    EXPECT_EQ(s.steepness, 12);
    messages.Shown.clear();
    EXPECT_FALSE(page->Apply());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::FinalRangeTooSmall));
    form.FinalTo->ValueEdit->setText(QStringLiteral("6000"));
    EXPECT_TRUE(page->Apply());

    // Settings read from a preset show in the rows.
    Bytes block;
    for (double v : {100.0, 200.0, 100.0, 200.0})
        PutDouble(block, v);
    PutInt32(block, 3);
    block.push_back(1);
    block.push_back(0);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_EQ(form.InitialTo->Value(), 200.0);
    EXPECT_EQ(form.Steepness->Value(), 3.0);
    EXPECT_TRUE(form.Static->isChecked());
    EXPECT_TRUE(form.Bandpass->isChecked());
    EXPECT_FALSE(form.FinalTo->isEnabled());
    page->Release();
}

TEST_F(Pages, ChannelMixerPageShowsPercentages)
{
    EffectPtr effect = Make(Text::ChannelMixer);
    auto& mixer = As<ChannelMixEffect>(effect);
    mixer.SetSettings({0.25, 0.75, -1.0, 0.0});
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TChannelMixForm>(page);
    EXPECT_EQ(form.LeftLeft->Value(), 25.0);
    EXPECT_EQ(form.LeftRight->Value(), 75.0);
    EXPECT_EQ(form.RightLeft->Value(), -100.0);
    EXPECT_EQ(form.RightGroup->title(), QString::fromUtf8(" 右声道 "));
    form.RightRight->ValueEdit->setText(QStringLiteral("50"));
    EXPECT_EQ(mixer.Current().rightFromRight, 0.5);
    // A value beyond -100..100 is limited for the effect and refused by Apply.
    form.LeftLeft->ValueEdit->setText(QStringLiteral("150"));
    EXPECT_EQ(mixer.Current().leftFromLeft, 1.0);
    EXPECT_FALSE(page->Apply());
    EXPECT_EQ(messages.Shown.size(), 1u);
    form.LeftLeft->ValueEdit->setText(QStringLiteral("-20"));
    EXPECT_TRUE(page->Apply());
    EXPECT_EQ(mixer.Current().leftFromLeft, -0.2);
    page->Release();
}

TEST_F(Pages, DynamicsPageShowsTheCurveAndHandsItsEditsToTheEffect)
{
    EffectPtr effect = Make(Text::Dynamics);
    auto& dynamics = As<DynamicsEffect>(effect);
    auto source = Source(Frames(100, 1, [](int64_t, int) { return 0.0; }), 1);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TDynamicsForm>(page);
    const Shape& shown = form.ShapeBox->GetShape();
    EXPECT_EQ(shown.count, 2);
    EXPECT_EQ(shown.XMin, -1.0);
    EXPECT_EQ(shown.YMin, -1.0);
    EXPECT_EQ(shown.points[0].y, -1.0);

    // A block read while the page is open shows in the box; an edit in the box reaches the effect on Apply.
    Bytes record;
    PutInt32(record, 2);
    for (double v : {0.0, 0.75, 1.0, 0.75})
        PutDouble(record, v);
    Stored block(record);
    ASSERT_TRUE(effect->ReadConfig(block.get()));
    EXPECT_EQ(form.ShapeBox->GetShape().points[0].y, 0.5);
    Shape edited = dynamics.Curve();
    edited.points[1].y = -0.25;
    form.ShowShape(edited);
    EXPECT_EQ(dynamics.Curve().points[1].y, 0.5);
    EXPECT_TRUE(page->Apply());
    EXPECT_EQ(dynamics.Curve().points[1].y, -0.25);
    // The box's own default curve is the identity.
    form.ShapeBox->Default();
    const Shape identity = form.ShapeBox->GetShape();
    ASSERT_EQ(identity.count, 2);
    EXPECT_EQ(identity.points[0].x, -1.0);
    EXPECT_EQ(identity.points[0].y, -1.0);
    EXPECT_EQ(identity.points[1].x, 1.0);
    EXPECT_EQ(identity.points[1].y, 1.0);
    page->Release();
}

TEST_F(Pages, EchoPageGivesItsControlsToTheEffect)
{
    EffectPtr effect = Make(Text::Echo);
    auto& echo = As<EchoEffect>(effect);
    // Stereo is offered only for both channels of a stereo sound.
    for (auto [channels, mask, offered] : {std::tuple{2, -1, true}, {2, 1, false}, {1, -1, false}}) {
        auto source = Source(Frames(10, channels, [](int64_t, int) { return 0.0; }), channels, mask);
        ASSERT_TRUE(effect->SetSource(source.get()));
        Sbase::Page* page = effect->CreatePage();
        EXPECT_EQ(FormOf<TEchoForm>(page).Stereo->isEnabled(), offered) << channels << " " << mask;
        page->Release();
    }
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TEchoForm>(page);
    // The default feedback, -60 dB, shows as the row's minimum: off.
    EXPECT_EQ(form.Feedback->Value(), -60.0);
    EXPECT_EQ(form.Delay.Box->currentText(), QStringLiteral("0.5000"));
    form.Echos->ValueEdit->setText(QStringLiteral("3.7"));
    form.Delay.Box->setEditText(QStringLiteral("0.25"));
    form.Volume->VolumeBox->setEditText(QStringLiteral("-12.041"));
    form.Feedback->VolumeBox->setEditText(QStringLiteral("-6.0206"));
    form.MakeTail->click();
    ASSERT_TRUE(page->Apply());
    EchoEffect::Settings s = echo.Current();
    EXPECT_EQ(s.echoes, 3);
    EXPECT_EQ(s.delay, 0.25);
    EXPECT_NEAR(s.volume, 0.25, 1e-5);
    EXPECT_NEAR(s.feedback, 0.5, 1e-5);
    EXPECT_EQ(s.makeTail, 1);
    EXPECT_EQ(echo.DelayFrames(), 11025);
    // At its minimum the feedback is off; a delay beyond 2 s is refused by Apply and limited for the effect.
    form.Feedback->SetValue(-60);
    form.Delay.Box->setEditText(QStringLiteral("5"));
    EXPECT_EQ(echo.Current().delay, 2.0);
    EXPECT_FALSE(page->Apply());
    EXPECT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(echo.Current().feedback, 0.0);
    page->Release();
}

// The band names stand centred under their faders and apart, each text a gap from the next: in the page's font, and
// in a font too wide for the columns (made smaller until they fit).
TEST_F(Pages, EqualizerBandNamesStandUnderTheirFadersAndApart)
{
    EffectPtr effect = Make(Text::Equalizer);
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TEqualizerForm>(page);
    auto check = [&](const char* font) {
        double lastRight = -1e9;
        for (int i = 0; i < EqualizerEffect::Bands; ++i) {
            const QRect fader = form.BandFader[i]->geometry();
            const QLabel* label = form.BandLabel[i];
            const int width = label->fontMetrics().horizontalAdvance(label->text());
            const double centre = label->x() + label->width() / 2.0;
            EXPECT_DOUBLE_EQ(centre, fader.x() + fader.width() / 2.0) << font << ", band " << i;
            EXPECT_LE(width, label->width()) << font << ", band " << i;
            EXPECT_GE(centre - width / 2.0 - lastRight, 6) << font << ", band " << i;
            lastRight = centre + width / 2.0;
        }
    };
    check("the page's font");
    QFont wide = form.font();
    wide.setPixelSize(16);
    form.setFont(wide);
    check("a wide font");
    page->Release();
}

TEST_F(Pages, EqualizerPageGivesDecibelsToTheEffectAsGains)
{
    EffectPtr effect = Make(Text::Equalizer);
    auto& equalizer = As<EqualizerEffect>(effect);
    EqualizerEffect::Settings stored;
    stored.gains[2] = 0.5;
    stored.volume = 2.0;
    equalizer.SetSettings(stored);
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TEqualizerForm>(page);
    // The page shows the gains in decibels.
    EXPECT_EQ(form.Band[2]->text(), QStringLiteral("-6.0"));
    EXPECT_EQ(form.Band[0]->text(), QStringLiteral("0.0"));
    EXPECT_NEAR(form.VolumeFrame->Value(), 6.0, 0.05);
    EXPECT_EQ(form.BandLabel[6]->text(), QStringLiteral("15kHz"));

    // A field typed, one beyond the range (limited to +12 dB for the effect, refused by Apply), the master.
    form.Band[0]->setText(QStringLiteral("-24"));
    form.Band[4]->setText(QStringLiteral("6"));
    form.VolumeFrame->VolumeBox->setEditText(QStringLiteral("-12"));
    ASSERT_TRUE(page->Apply());
    EqualizerEffect::Settings s = equalizer.Current();
    EXPECT_NEAR(s.gains[0], std::pow(10.0, -24.0 / 20), 1e-12);
    EXPECT_NEAR(s.gains[4], std::pow(10.0, 6.0 / 20), 1e-12);
    // A field left alone gives what it shows: -6.0 dB, one decimal.
    EXPECT_NEAR(s.gains[2], std::pow(10.0, -6.0 / 20), 1e-12);
    EXPECT_NEAR(s.volume, std::pow(10.0, -12.0 / 20), 1e-12);
    form.Band[6]->setText(QStringLiteral("20"));
    EXPECT_NEAR(equalizer.Current().gains[6], std::pow(10.0, 12.0 / 20), 1e-12);
    EXPECT_FALSE(page->Apply());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_NE(messages.Shown[0].Text.find("15kHz 波段"), std::string::npos) << messages.Shown[0].Text;
    page->Release();
}

TEST_F(Pages, ExpanderPageGivesItsControlsToTheEffect)
{
    EffectPtr effect = Make(Text::CompressorExpander);
    auto& expander = As<ExpanderEffect>(effect);
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TExpanderForm>(page);
    // Filled from the defaults: -15 dB, 0.1 s each, expander, both options.
    EXPECT_EQ(form.Threshold->Value(), -15.0);
    EXPECT_EQ(form.Multiplier->Value(), 0.0);
    EXPECT_EQ(form.Attack.Box->currentText(), QStringLiteral("0.100"));
    EXPECT_TRUE(form.Expander->isChecked());
    EXPECT_TRUE(form.Anticipate->isChecked() && form.Smoother->isChecked());

    form.Multiplier->VolumeBox->setEditText(QStringLiteral("-6"));
    form.Threshold->VolumeBox->setEditText(QStringLiteral("-24"));
    form.Attack.Box->setEditText(QStringLiteral("0.25"));
    form.Release.Box->setEditText(QStringLiteral("0.5"));
    form.Compressor->click();
    form.Anticipate->click();
    ASSERT_TRUE(page->Apply());
    ExpanderEffect::Settings s = expander.Current();
    EXPECT_NEAR(s.multiplier, std::pow(10.0, -6.0 / 20), 1e-12);
    EXPECT_NEAR(s.threshold, std::pow(10.0, -24.0 / 20), 1e-12);
    EXPECT_EQ(s.attack, 0.25);
    EXPECT_EQ(s.release, 0.5);
    EXPECT_EQ(s.expand, 0);
    EXPECT_EQ(s.anticipate, 0);
    EXPECT_EQ(s.smoother, 1);
    EXPECT_EQ(expander.LookAhead(), 0);

    // A stored block read while the page is open shows on it, and the effect keeps exactly what was stored.
    Bytes block;
    PutInt32(block, 2);
    for (double v : {0.5, 0.25, 0.05, 0.2})
        PutDouble(block, v);
    for (uint8_t v : {1, 1, 0})
        block.push_back(v);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    EXPECT_TRUE(form.Expander->isChecked());
    EXPECT_FALSE(form.Smoother->isChecked());
    EXPECT_EQ(form.Attack.Box->currentText(), QStringLiteral("0.050"));
    EXPECT_EQ(Written(*effect), block);
    // An attack over a second is refused by Apply and limited for the effect.
    form.Attack.Box->setEditText(QStringLiteral("3"));
    EXPECT_EQ(expander.Current().attack, 1.0);
    EXPECT_FALSE(page->Apply());
    EXPECT_EQ(messages.Shown.size(), 1u);
    page->Release();
}

TEST_F(Pages, FlangerPageGivesPercentagesAndMillisecondsToTheEffect)
{
    EffectPtr effect = Make(Text::Flanger);
    auto& flanger = As<FlangerEffect>(effect);
    // Stereo is offered only for both channels of a stereo sound.
    for (auto [channels, mask, offered] : {std::tuple{2, -1, true}, {2, 2, false}, {1, -1, false}}) {
        auto source = Source(Frames(10, channels, [](int64_t, int) { return 0.0; }), channels, mask);
        ASSERT_TRUE(effect->SetSource(source.get()));
        Sbase::Page* page = effect->CreatePage();
        EXPECT_EQ(FormOf<TFlangerForm>(page).Stereo->isEnabled(), offered) << channels << " " << mask;
        page->Release();
    }
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TFlangerForm>(page);
    EXPECT_EQ(form.Source->ValueEdit->text(), QStringLiteral("100"));
    EXPECT_EQ(form.Frequency->ValueEdit->text(), QStringLiteral("0.010"));
    EXPECT_TRUE(form.Sine->isChecked());

    form.Source->ValueEdit->setText(QStringLiteral("-50"));
    form.Flanger->ValueEdit->setText(QStringLiteral("70"));
    form.Feedback->ValueEdit->setText(QStringLiteral("200"));
    form.Delay->ValueEdit->setText(QStringLiteral("2.5"));
    form.Fixed->ValueEdit->setText(QStringLiteral("500"));
    form.Frequency->ValueEdit->setText(QStringLiteral("0.5"));
    form.Triangle->click();
    ASSERT_TRUE(page->Apply());
    FlangerEffect::Settings s = flanger.Current();
    EXPECT_DOUBLE_EQ(s.source, -0.5);
    EXPECT_DOUBLE_EQ(s.flanger, 0.7);
    EXPECT_DOUBLE_EQ(s.feedback, 2.0);
    EXPECT_DOUBLE_EQ(s.variable, 0.0025);
    EXPECT_DOUBLE_EQ(s.fixed, 0.5);
    EXPECT_EQ(s.frequency, 0.5);
    EXPECT_EQ(s.sine, 0);
    // A fixed delay beyond 500 ms is refused by Apply and limited for the effect.
    form.Fixed->ValueEdit->setText(QStringLiteral("900"));
    EXPECT_DOUBLE_EQ(flanger.Current().fixed, 0.5);
    EXPECT_FALSE(page->Apply());
    EXPECT_EQ(messages.Shown.size(), 1u);
    page->Release();
}

} // namespace

namespace {

TEST_F(Pages, MechanizePageOffersTheClipboardOnlyWhenItsSoundFits)
{
    struct Case {
        const char* what;
        int rate; // of the clipboard's sound; 0: none
        bool offered;
    } cases[] = {{"no clipboard sound", 0, false}, {"another rate", 8000, false}, {"the stage's rate", 22050, true}};
    for (const Case& c : cases) {
        EffectPtr effect = Make(Text::Mechanize);
        auto& mechanize = As<MechanizeEffect>(effect);
        auto source = Source(Frames(100, 1, [](int64_t, int) { return 0.5; }), 1, -1, 22050);
        ASSERT_TRUE(effect->SetSource(source.get()));
        if (c.rate) {
            ASSERT_TRUE(effect->SetClipboardSource(Source(std::vector<float>(10, 0.5f), 1, -1, c.rate).release(), 0));
        }
        Sbase::Page* page = effect->CreatePage();
        PageHost host(page);
        auto& form = FormOf<TMechanizeForm>(page);
        EXPECT_EQ(form.Clipboard->isEnabled(), c.offered) << c.what;
        EXPECT_TRUE(form.Sine->isChecked()) << c.what;
        EXPECT_EQ(form.Frequency->Value(), 100.0) << c.what;

        // The buttons and the frequency reach the effect; the clipboard turns the frequency off.
        form.Square->click();
        EXPECT_EQ(mechanize.ModulatorType(), MechanizeEffect::Square) << c.what;
        form.Frequency->ValueEdit->setText(QStringLiteral("2.5"));
        EXPECT_EQ(mechanize.Frequency(), 2.5) << c.what;

        // A clipboard preset read with the page open: taken, and the page says when the clipboard cannot serve.
        Bytes record;
        PutInt32(record, MechanizeEffect::Clipboard);
        PutDouble(record, 300.0);
        Stored block(record);
        ASSERT_TRUE(effect->ReadConfig(block.get())) << c.what;
        EXPECT_EQ(messages.Shown.size(), c.offered ? 0u : 1u) << c.what;
        if (!c.offered) {
            EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::PresetFitsClipboard));
            EXPECT_TRUE(form.Square->isChecked());
        } else {
            EXPECT_TRUE(form.Clipboard->isChecked());
        }
        EXPECT_FALSE(form.Frequency->isEnabled()) << c.what;
        EXPECT_EQ(form.Frequency->Value(), 300.0) << c.what;
        form.Triangle->click();
        EXPECT_TRUE(form.Frequency->isEnabled()) << c.what;
        EXPECT_EQ(mechanize.ModulatorType(), MechanizeEffect::Triangle) << c.what;
        messages.Shown.clear();
        page->Release();
    }
}

} // namespace

namespace {

TEST_F(Pages, DopplerPageShowsTheSpeedCurveOverTheSelectionAndHandsItOver)
{
    EffectPtr effect = Make(Text::Doppler);
    auto& doppler = As<DopplerEffect>(effect);
    auto source = Source(Frames(2000, 1, [](int64_t i, int) { return 0.001 * i; }), 1, -1, 1000);
    ASSERT_TRUE(effect->SetSource(source.get()));
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TDopplerForm>(page);
    const Shape& shown = form.ShapeBox->GetShape();
    ASSERT_EQ(shown.count, 2);
    EXPECT_EQ(shown.XMax, 2.0);
    EXPECT_EQ(shown.YMin, 0.25);
    EXPECT_EQ(shown.YMax, 2.0);
    EXPECT_EQ(shown.points[1].y, 1.0);

    Shape edited = doppler.Curve();
    edited.points[0].y = 2.0;
    edited.points[1].y = 0.5;
    form.ShowShape(edited);
    EXPECT_EQ(doppler.Curve().points[0].y, 1.0);
    EXPECT_TRUE(page->Apply());
    EXPECT_EQ(doppler.Curve().points[0].y, 2.0);
    EXPECT_EQ(doppler.Curve().points[1].y, 0.5);
    // The box's own default curve is flat at speed 1.
    form.ShapeBox->Default();
    EXPECT_EQ(form.ShapeBox->GetShape().points[0].y, 1.0);
    EXPECT_EQ(form.ShapeBox->GetShape().points[1].y, 1.0);
    page->Release();
}

} // namespace
