// The settings pages of the filters, repairs, time and frequency-domain effects in a host that places them as the
// page dialog does, under the offscreen platform: each page shows the effect's settings, its controls change the
// effect, Apply refuses a bad field or a bad combination with its message and leaves the effect as it was, a preset
// read while the page is open shows in it, and a picture of the parametric equalizer's page kept for a person to
// look at.
#include "tests/effects/EffectFixtures.h"

#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/FrameNum.h"
#include "components/FrameVol.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "components/ShapeBox.h"
#include "engine/LevelConversion.h"
#include "engine/Texts.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/FormFrequencyFilter.h"
#include "pages/effects/FormNoiseReduction.h"
#include "pages/effects/FormParametricEQ.h"
#include "pages/effects/FormPassFilter.h"
#include "pages/effects/FormPitch.h"
#include "pages/effects/FormPopClick.h"
#include "pages/effects/FormRemoveVocals.h"
#include "pages/effects/FormReverb.h"
#include "pages/effects/FormSilenceReduction.h"
#include "pages/effects/FormSmoother.h"
#include "pages/effects/FormTimeWarp.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace EffectTest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hosts a page as the page dialog does: the form goes into the page panel, the page gets the panel's size.
class PageHost {
public:
    // The order follows the dialog: the form is created, put into the panel, and only then sized
    // and shown. The width asked for is a minimum, so a page wider than 500 gets its own width.
    // The constructor returns once the window is exposed, because visibility and painting mean
    // nothing before that.
    explicit PageHost(Sbase::Page* hosted, int width = 500) : page(hosted)
    {
        panel = new QWidget(&window);
        QWidget* form = page->CreateWindow(panel);
        form->setParent(panel);
        const int w = std::max(width, page->GetWidth());
        panel->setGeometry(0, 0, w, page->GetHeight());
        window.resize(w, page->GetHeight());
        page->SetSize(w, page->GetHeight());
        page->Show();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Asking again for the window of a page that already has one gives the existing form, so this
    // makes no second one.
    QWidget* Form() { return page->CreateWindow(panel); }

    QWidget window;
    // A child of window and deleted with it. The page is not owned here: whoever made it has to
    // release it.
    QWidget* panel;
    Sbase::Page* page;
};

// A second of a 440 Hz tone over a little noise on both channels, and an effect over it, its page open in a host.
struct Opened {
    // The source is set before the page is made, because pages take limits and starting values
    // from it, such as half the sample rate as the highest cutoff or the selection's length.
    explicit Opened(Text name)
        : effect(Make(name)),
          source(Source(Frames(44100, 2,
                               [](int64_t i, int c) {
                                   // Repeatable noise without a random generator: the remainder
                                   // runs from 0 to 2000, so the result stays within -0.01 and
                                   // 0.01. The second channel starts at another point of the
                                   // sequence.
                                   const double noise = ((i * 7919 + c * 104729) % 2001 - 1000) * 1e-5;
                                   return 0.5 * std::sin(2 * kPi * 440 * i / 44100.0) + noise;
                               }),
                        2))
    {
        EXPECT_TRUE(effect->SetSource(source.get()));
        page = effect->CreatePage();
        EXPECT_NE(page, nullptr) << InterfaceText(name);
        host = std::make_unique<PageHost>(page);
    }
    // The host goes first, while the page is still held, then the page is released, and the effect
    // that made it is destroyed last with the members. The page is null when the effect gave none.
    ~Opened()
    {
        host.reset();
        if (page)
            page->Release();
    }
    template <class Form> Form& As() { return FormOf<Form>(); }
    template <class Form> Form& FormOf()
    {
        auto* form = dynamic_cast<Form*>(page->CreateWindow(nullptr));
        EXPECT_NE(form, nullptr);
        return *form;
    }
    // The name is qualified because the member template As, which is for forms, hides the one for
    // effects.
    template <class T> T& Typed() { return EffectTest::As<T>(effect); }

    EffectPtr effect;
    std::unique_ptr<SxTest::RangeSource> source;
    Sbase::Page* page = nullptr;
    std::unique_ptr<PageHost> host;
};

// Messages the pages would show are collected in messages.Shown. Tests clear it just before the
// action they look at, so that its size counts that action's messages alone.
class SoundPages : public ::testing::Test {
protected:
    EffectPages pages; // installed for the test's lifetime
    ScriptedMessageSink messages;
};

// setText puts in the text even where a validator would stop it from being typed, so bad input
// reaches the field and Apply has to find it.
void Type(QLineEdit* field, const char* text)
{
    field->setText(QString::fromUtf8(text));
}

// Goes through every page of this group with its defaults: its help topic, its flags, its caption
// in the interface language and a first Apply that has nothing to complain about.
TEST_F(SoundPages, EachPageOpensInAHostWithItsHelpAndFlagsAndApplies)
{
    struct Case {
        Text name;
        const char* help;
        // Only the flags beyond being a form and having help, which all these pages share and
        // which the check adds.
        uint32_t flags;
        const char* caption;
    } cases[] = {
        {Text::Pitch, "EffectPitch.html", Sbase::PageCanApply, "音调"},
        {Text::Reverb, "EffectReverb.html", 0, "混响"},
        {Text::TimeWarp, "EffectTimeWarp.html", Sbase::PageCanApply, "时间弯曲"},
        {Text::LowHighPass, "EffectPass.html", 0, "低通/高通 滤波器"},
        {Text::NoiseReduction, "EffectNoiseReduction.html", Sbase::PageCanApply | Sbase::PageSizeable, "降噪"},
        {Text::ParametricEqualizer, "EffectParametricEQ.html", Sbase::PageSizeable, "参数均衡器"},
        {Text::PopsClicks, "EffectPopClick.html", 0, "爆破音/嘀嗒声 滤波器"},
        {Text::SilenceReduction, "EffectSilenceReduction.html", 0, "缩减静音"},
        {Text::Smoother, "EffectSmoother.html", 0, "平滑滤波器"},
        {Text::SpectrumFilter, "EffectSpectrumFilter.html", Sbase::PageCanApply | Sbase::PageSizeable, "频谱滤波器"},
        {Text::RemoveVocals, "EffectReduceVocals.html", 0, "消减人声"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(InterfaceText(c.name));
        messages.Shown.clear();
        {
            // Lives in a block of its own so that the page is closed before the last check:
            // closing must not raise a message either.
            Opened opened(c.name);
            ASSERT_NE(opened.page, nullptr);
            EXPECT_EQ(opened.effect->CreatePage(), opened.page) << "the same page on the second call";
            EXPECT_STREQ(opened.page->GetHelpTopic(), c.help);
            EXPECT_EQ(opened.page->GetFlags(), Sbase::PageIsForm | Sbase::PageHasHelp | c.flags);
            QWidget* form = opened.host->Form();
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(form->parentWidget(), opened.host->panel);
            EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.caption));
            // The default settings have to pass the page's own validation.
            EXPECT_TRUE(opened.page->Apply());
            EXPECT_TRUE(messages.Shown.empty()) << (messages.Shown.empty() ? "" : messages.Shown[0].Text);
        }
        EXPECT_TRUE(messages.Shown.empty());
    }
}

TEST_F(SoundPages, ABadFieldIsReportedWithItsLabelAndTheEffectKeepsItsSettings)
{
    // Each case: the page, the field typed into, the text and the label the message quotes.
    struct Case {
        Text name;
        // A function rather than a pointer, since the form and its fields exist only once the case
        // has opened its page.
        std::function<QLineEdit*(Opened&)> field;
        const char* text;
        const char* label;
    } cases[] = {
        {Text::LowHighPass, [](Opened& o) { return o.As<TPassFilterForm>().Initial->ValueEdit; }, "abc", "初始截止值"},
        {Text::LowHighPass, [](Opened& o) { return o.As<TPassFilterForm>().Steepness->ValueEdit; }, "25", "陡度"},
        {Text::Reverb, [](Opened& o) { return o.As<TReverbForm>().Time->ValueEdit; }, "5", "混响时间"},
        {Text::Reverb, [](Opened& o) { return o.As<TReverbForm>().Delay->ValueEdit; }, "", "延迟深度"},
        {Text::Smoother, [](Opened& o) { return o.As<TSmootherForm>().Length->ValueEdit; }, "1", "长度"},
        {Text::PopsClicks, [](Opened& o) { return o.As<TPopClickForm>().Tolerance->lineEdit(); }, "100", "容限"},
        {Text::RemoveVocals, [](Opened& o) { return o.As<TRemoveVocalsForm>().From->ValueEdit; }, "x", "从"},
        {Text::SilenceReduction, [](Opened& o) { return o.As<TSilenceReductionForm>().Duration->ValueEdit; }, "30",
         "持续时间"},
        {Text::SilenceReduction, [](Opened& o) { return o.As<TSilenceReductionForm>().Threshold->ValueEdit; }, "5",
         "静音阀值"},
        {Text::Pitch, [](Opened& o) { return o.As<TPitchForm>().FFTSize; }, "15", "FFT 大小"},
        {Text::Pitch, [](Opened& o) { return o.As<TPitchForm>().Scale->ValueEdit; }, "250", "比例"},
        {Text::TimeWarp, [](Opened& o) { return o.As<TTimeWarpForm>().Speed->ValueEdit; }, "500", "变化"},
        {Text::TimeWarp, [](Opened& o) { return o.As<TTimeWarpForm>().Window->ValueEdit; }, "0", "窗口大小"},
        {Text::NoiseReduction, [](Opened& o) { return o.As<TNoiseReductionForm>().Scale; }, "500", "比例"},
        {Text::NoiseReduction, [](Opened& o) { return o.As<TNoiseReductionForm>().Time.field; }, "1:2:3:4", "时间索引"},
        {Text::SpectrumFilter, [](Opened& o) { return o.As<TSpectrumFilterForm>().FFTSize; }, "17", "FFT 大小"},
        {Text::ParametricEqualizer, [](Opened& o) { return o.As<TParametricEQForm>().Center->ValueEdit; }, "5", "中心"},
        {Text::ParametricEqualizer, [](Opened& o) { return o.As<TParametricEQForm>().Width->ValueEdit; }, "1e9",
         "宽度"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(InterfaceText(c.name)) + " / " + c.label + " = '" + c.text + "'");
        Opened opened(c.name);
        QLineEdit* field = c.field(opened);
        ASSERT_NE(field, nullptr);
        Type(field, c.text);
        // Taken after the typing, because on some pages typing already changes the effect. What
        // has to stay the same is the effect across the failed Apply.
        const Bytes before = Written(*opened.effect);
        messages.Shown.clear();
        EXPECT_FALSE(opened.page->Apply());
        // One message even though Apply may meet the bad field in more than one step. ASSERT
        // guards the access to Shown[0] below.
        ASSERT_EQ(messages.Shown.size(), 1u);
        // rfind with position 0 only matches at the start, so this asks whether the message begins
        // with the quoted label and a space.
        EXPECT_EQ(messages.Shown[0].Text.rfind(std::string("\"") + c.label + "\" ", 0), 0u) << messages.Shown[0].Text;
        // Compares the written settings byte for byte, which covers every stored setting and not
        // just the one whose field is bad.
        EXPECT_EQ(Written(*opened.effect), before);
    }
}

// The page refuses what the effect merely corrects: a band that is too narrow brings a message and
// a failed Apply, while the effect, fed as the fields change, widens the band for itself.
TEST_F(SoundPages, RemoveVocalsRefusesABandNarrowerThan20Hz)
{
    Opened opened(Text::RemoveVocals);
    auto& form = opened.As<TRemoveVocalsForm>();
    auto& effect = opened.Typed<RemoveVocalsEffect>();
    // The limit is inclusive: 2519 - 2500 = 19 is refused and 2520 - 2500 = 20 is accepted.
    struct Case {
        double from;
        double to;
        bool accepted;
    } cases[] = {{2500, 2510, false}, {2500, 2519, false}, {2500, 2520, true}, {300, 2500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " .. " + std::to_string(c.to));
        form.From->SetValue(c.from);
        form.To->SetValue(c.to);
        messages.Shown.clear();
        EXPECT_EQ(opened.page->Apply(), c.accepted);
        ASSERT_EQ(messages.Shown.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(messages.Shown[0].Text, kVocalRangeTooSmall);
        }
        // What the effect runs with is always a band it can design: To at least From + 20.
        EXPECT_EQ(effect.Current().from, c.from);
        // For 2500 and 2510 the effect runs with 2520, although the page still shows 2510 and
        // refuses it.
        EXPECT_EQ(effect.Current().to, std::max(c.to, c.from + 20));
    }
    // Both volumes at their minimum are off.
    form.CancellationVolume->SetValue(-60);
    form.BandstopVolume->SetValue(-60);
    ASSERT_TRUE(opened.page->Apply());
    // As a plain level -60 dB would be a gain of 0.001. The bottom of the row means silence
    // instead, so the gain is exactly 0.
    EXPECT_EQ(effect.Current().cancellation, 0.0);
    EXPECT_EQ(effect.Current().band, 0.0);
    form.CancellationVolume->SetValue(0);
    ASSERT_TRUE(opened.page->Apply());
    EXPECT_NEAR(effect.Current().cancellation, 1.0, 1e-9);
}

// Speed and length are two views of one setting, tied by the selection's length of one second: the
// length is 1 / speed. The second half checks the limit between the two fields of the similarity
// search.
TEST_F(SoundPages, TimeWarpRefusesASearchRangeBeyondItsWindowAndKeepsSpeedAndLengthInStep)
{
    Opened opened(Text::TimeWarp);
    auto& form = opened.As<TTimeWarpForm>();
    auto& effect = opened.Typed<TimeWarpEffect>();
    EXPECT_EQ(form.Algorithm->currentIndex(), TimeWarpEffect::Rate);
    EXPECT_EQ(form.Time.field->Value(), 1.0); // the selection's length

    // A speed gives its length and a length its speed.
    Type(form.Speed->ValueEdit, "200");
    // 200 percent plays the second in half the time: 1 / 2 = 0.5 s.
    EXPECT_NEAR(form.Time.field->Value(), 0.5, 1e-9);
    // Changes which of the two fields leads; the other is disabled and only shows the result.
    form.ByLength->click();
    EXPECT_FALSE(form.Speed->ValueEdit->isEnabled());
    EXPECT_TRUE(form.Time.field->isEnabled());
    Type(form.Time.field, "4");
    // Stretching one second to four is a quarter of the speed, 25 percent.
    EXPECT_NEAR(form.Speed->Value(), 25.0, 1e-9);
    ASSERT_TRUE(opened.page->Apply());
    EXPECT_EQ(effect.Current().bySpeed, 0);
    // The value is kept in the unit of the leading field, here seconds, and bySpeed tells how to
    // read it. Speed() turns it into a factor: 1 / 4 = 0.25.
    EXPECT_EQ(effect.Current().value, 4.0);
    EXPECT_NEAR(effect.Speed(), 0.25, 1e-12);

    // The range may equal the window but not exceed it, which 30 and 30.01 test from both sides.
    // The last row puts a very short window against a long range.
    struct Case {
        double window; // ms
        double range;  // ms
        bool accepted;
    } cases[] = {{30, 5, true}, {30, 30, true}, {30, 30.01, false}, {0.1, 100, false}};
    // Only this algorithm uses the window and range, so it has to be chosen before the limit
    // applies.
    form.Algorithm->setCurrentIndex(TimeWarpEffect::Similarity);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + " / " + std::to_string(c.range));
        form.Window->SetValue(c.window);
        form.Range->SetValue(c.range);
        // Taken once the fields are set, so only what Apply does is compared.
        const Bytes before = Written(*opened.effect);
        messages.Shown.clear();
        EXPECT_EQ(opened.page->Apply(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(messages.Shown.empty());
            EXPECT_EQ(effect.Current().algorithm, TimeWarpEffect::Similarity);
            // The page works in milliseconds and the effect in seconds, hence the factor of 0.001.
            EXPECT_NEAR(effect.Current().window, c.window * 0.001, 1e-12);
            EXPECT_NEAR(effect.Current().range, c.range * 0.001, 1e-12);
        } else {
            ASSERT_EQ(messages.Shown.size(), 1u);
            EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::SearchRangeTooLarge));
            EXPECT_EQ(Written(*opened.effect), before);
        }
    }
    // The same range on another algorithm's page is not looked at.
    form.Algorithm->setCurrentIndex(TimeWarpEffect::FFT);
    form.Synthesis->setChecked(true);
    form.Overlap->setCurrentIndex(3);
    messages.Shown.clear();
    // Window and range still hold the 0.1 and 100 ms that were refused in the last row above.
    ASSERT_TRUE(opened.page->Apply());
    EXPECT_EQ(effect.Current().algorithm, TimeWarpEffect::FFT);
    // This effect keeps the overlap as a percentage. The noise reduction and the spectrum filter
    // keep a factor instead, where the same item 3 stands for 20.
    EXPECT_EQ(effect.Current().overlap, 95);
    EXPECT_EQ(effect.Current().synthesis, 1);
}

// The final cutoff can be filled in while it is disabled and is remembered by the page, but it
// reaches the effect only when the sweep is switched on.
TEST_F(SoundPages, PassFilterSweepsOnlyWhenDynamic)
{
    Opened opened(Text::LowHighPass);
    auto& form = opened.As<TPassFilterForm>();
    auto& effect = opened.Typed<PassEffect>();
    EXPECT_EQ(form.Initial->Max(), 22050.0); // half the rate
    EXPECT_FALSE(form.Final->Enabled());
    form.Initial->SetValue(200);
    // Set while the field is disabled, so that the values of Initial and Final differ and a wrong
    // choice between them would show.
    form.Final->SetValue(2000);
    form.Steepness->SetValue(7);
    form.Highpass->click();
    ASSERT_TRUE(opened.page->Apply());
    PassEffect::Settings now = effect.Current();
    EXPECT_EQ(now.initial, 200.0);
    EXPECT_EQ(now.final, 200.0); // static: the final cutoff is the initial one
    EXPECT_EQ(now.steepness, 7);
    EXPECT_EQ(now.highPass, 1);
    // Low-pass and high-pass exclude each other; both buttons are checked because a click must
    // clear the other one as well.
    EXPECT_TRUE(form.Highpass->isChecked());
    EXPECT_FALSE(form.Lowpass->isChecked());
    form.Dynamic->click();
    EXPECT_TRUE(form.Final->Enabled());
    EXPECT_FALSE(form.Static->isChecked());
    // Read again without an Apply between: the click alone hands the remembered 2000 Hz to the
    // effect.
    now = effect.Current();
    EXPECT_EQ(now.final, 2000.0);

    // A preset read while the page is open shows in it.
    Bytes block;
    // The stored block is the initial cutoff, the final cutoff, the steepness and one byte for
    // high-pass, here 0 for low-pass. It has no entry for static or dynamic, so two equal cutoffs
    // have to show as Static.
    PutDouble(block, 500.0);
    PutDouble(block, 500.0);
    PutInt32(block, 3);
    block.push_back(0);
    Stored stored(block);
    ASSERT_TRUE(opened.effect->ReadConfig(stored.get()));
    EXPECT_EQ(form.Initial->Value(), 500.0);
    EXPECT_EQ(form.Steepness->Value(), 3.0);
    EXPECT_TRUE(form.Static->isChecked());
    EXPECT_TRUE(form.Lowpass->isChecked());
    // The field was enabled by the click on Dynamic, so reading the preset has to disable it
    // again.
    EXPECT_FALSE(form.Final->Enabled());
}

// The scale is a frequency ratio, and semitones are 12 * log2(scale). The test goes from effect to
// page first, then back through both ways of entering it.
TEST_F(SoundPages, PitchShowsTheScaleAsSemitonesAndCents)
{
    Opened opened(Text::Pitch);
    auto& form = opened.As<TPitchForm>();
    auto& effect = opened.Typed<PitchEffect>();
    EXPECT_TRUE(form.ByScale->isChecked());
    EXPECT_FALSE(form.Semitone->ValueEdit->isEnabled());
    struct Case {
        // 1.5 is 7.01955 semitones: 7, and 1.955 cents that show as 1, cut and not rounded. A
        // lowered pitch has its sign in both fields, -7 and -2 for -7.02 semitones.
        double scale;
        double semitones;
        double cents;
    } cases[] = {{1.5, 7, 1}, {2.0, 12, 0}, {0.5, -12, 0}, {std::exp2(-7.02 / 12), -7, -2}, {1.0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The final 1 selects entry by semitones, which the page has to show as the checked button
        // although it opened with the scale chosen.
        effect.SetParameters({c.scale, 11, 88, 0, 1});
        // Fill copies the effect's settings into the controls, replacing what the previous row
        // left there.
        form.Fill();
        EXPECT_TRUE(form.BySemitone->isChecked());
        EXPECT_EQ(form.Semitone->Value(), c.semitones);
        EXPECT_EQ(form.Finetune->Value(), c.cents);
    }
    form.Semitone->SetValue(7);
    form.Finetune->SetValue(2);
    form.Preserve->setChecked(true);
    form.FFTSize->SetValue(12);
    form.Overlap->setCurrentIndex(2);
    ASSERT_TRUE(opened.page->Apply());
    PitchEffect::Settings now = effect.Current();
    // 7 semitones and 2 cents are 7.02 semitones, a scale of about 1.50004.
    EXPECT_NEAR(now.scale, std::exp2(7.02 / 12), 1e-12);
    EXPECT_EQ(now.exponent, 12);
    // Item 2 of the list is an overlap of 90 percent.
    EXPECT_EQ(now.overlap, 90);
    EXPECT_EQ(now.preserve, 1);
    EXPECT_EQ(now.bySemitone, 1);
    form.ByScale->click();
    EXPECT_TRUE(form.Scale->ValueEdit->isEnabled());
    // The field takes percent, the effect a ratio: 150 becomes 1.5.
    form.Scale->SetValue(150);
    ASSERT_TRUE(opened.page->Apply());
    EXPECT_NEAR(effect.Current().scale, 1.5, 1e-12);
    EXPECT_EQ(effect.Current().bySemitone, 0);
}

// One block for each page, so each is closed before the next opens. The values differ from field
// to field, which would expose two settings exchanged on their way to the effect.
TEST_F(SoundPages, LevelAndLengthPagesGiveTheirValuesToTheEffect)
{
    {
        Opened opened(Text::Reverb);
        auto& form = opened.As<TReverbForm>();
        form.Time->SetValue(2.5);
        form.Delay->SetValue(0.75);
        // Rounded to -6.0 by the row, so the effect gets a gain of about 0.5012 and not 0.5.
        form.Volume->SetValue(-6.0206);
        ASSERT_TRUE(opened.page->Apply());
        const ReverbEffect::Settings now = opened.Typed<ReverbEffect>().Current();
        EXPECT_EQ(now.time, 2.5);
        EXPECT_EQ(now.depth, 0.75);
        EXPECT_NEAR(now.volume, DbToGain(-6.0), 1e-9); // the row shows one decimal
    }
    {
        Opened opened(Text::Smoother);
        auto& form = opened.As<TSmootherForm>();
        // Typed as text rather than set as a value, so it takes the route of a user's input.
        Type(form.Length->ValueEdit, "17");
        form.Volume->SetValue(6.0206);
        ASSERT_TRUE(opened.page->Apply());
        const SmootherEffect::Settings now = opened.Typed<SmootherEffect>().Current();
        EXPECT_EQ(now.length, 17);
        // The same rounding upwards of full scale: 6.0 dB is about 1.9953, not 2.
        EXPECT_NEAR(now.volume, DbToGain(6.0), 1e-9);
    }
    {
        Opened opened(Text::PopsClicks);
        auto& form = opened.As<TPopClickForm>();
        // The page shows a hundred times the effect's tolerance, so 1000 is 10 and the 2500 typed
        // below becomes 25.
        EXPECT_EQ(form.Tolerance->currentText(), QStringLiteral("1000"));
        form.Tolerance->setEditText(QStringLiteral("2500"));
        EXPECT_EQ(opened.Typed<DeclickEffect>().Tolerance(), 25.0); // at once, for a preview
        ASSERT_TRUE(opened.page->Apply());
        EXPECT_EQ(opened.Typed<DeclickEffect>().Tolerance(), 25.0);
    }
    {
        Opened opened(Text::SilenceReduction);
        auto& form = opened.As<TSilenceReductionForm>();
        form.Threshold->SetValue(-40);
        form.Duration->SetValue(0.5);
        form.Percent->SetValue(25);
        form.Length->SetValue(1.25);
        ASSERT_TRUE(opened.page->Apply());
        const SilencerEffect::Settings now = opened.Typed<SilencerEffect>().Current();
        EXPECT_NEAR(now.threshold, DbToGain(-40.0), 1e-9);
        EXPECT_EQ(now.duration, 0.5);
        // Kept in percent as the page shows it, unlike the scale of the noise reduction, where 50
        // becomes 0.5.
        EXPECT_EQ(now.reduceTo, 25.0);
        EXPECT_EQ(now.maximum, 1.25);
    }
}

// The envelope of thresholds comes either from a drawn shape or from the spectrum of the sound at
// a given time. The test applies the shape with each overlap first, then the spectrum, and looks
// at the thresholds that result.
TEST_F(SoundPages, NoiseReductionTakesItsEnvelopeAndLayoutFromThePage)
{
    Opened opened(Text::NoiseReduction);
    auto& form = opened.As<TNoiseReductionForm>();
    auto& effect = opened.Typed<NoiseReductionEffect>();
    EXPECT_TRUE(form.Current->isChecked());
    EXPECT_FALSE(form.Clipboard->isEnabled()); // no clipboard sound
    EXPECT_FALSE(form.ShapeBox->ShapeVisible());
    // Points can be edited only while the shape is shown, which takes the click on Shape below.
    EXPECT_FALSE(form.AddPoint->GetEnabled());
    EXPECT_EQ(form.Overlap->currentText(), QStringLiteral("88"));

    form.Shape->click();
    EXPECT_TRUE(form.ShapeBox->ShapeVisible());
    EXPECT_TRUE(form.Point->isEnabled());
    // The list item and the overlap factor the effect stores for it. The factor says how many
    // times a frame's length holds the hop between frames.
    struct Case {
        int item;
        int factor;
    } cases[] = {{0, 4}, {1, 8}, {2, 10}, {3, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        form.Overlap->setCurrentIndex(c.item);
        form.FFTSize->SetValue(12);
        form.Scale->SetValue(50);
        ASSERT_TRUE(opened.page->Apply());
        const NoiseReductionEffect::Settings now = effect.Current();
        EXPECT_EQ(now.envelope, NoiseReductionEffect::FromShape);
        EXPECT_EQ(now.exponent, 12);
        EXPECT_EQ(now.overlap, c.factor);
        EXPECT_EQ(now.scale, 0.5);
        // An exponent of 12 means frames of 4096 samples, so the hops are 1024, 512, 409 and 204:
        // the division drops the remainder for 10 and 20.
        EXPECT_EQ(effect.HopSize(), 4096 / c.factor);
        // Shown again from the effect, the stored factor chooses the same item.
        form.Overlap->setCurrentIndex(0);
        // The list was set to item 0 just before, so the right item can only come from the
        // effect's stored factor.
        form.Fill();
        EXPECT_EQ(form.Overlap->currentIndex(), c.item);
    }

    // The spectrum at the page's time: a tone's bin stands out of the envelope.
    form.Current->click();
    EXPECT_FALSE(form.ShapeBox->ShapeVisible());
    form.Time.field->SetValue(0.25);
    ASSERT_TRUE(opened.page->Apply());
    EXPECT_EQ(effect.Current().envelope, NoiseReductionEffect::FromSpectrum);
    const std::vector<float> thresholds = effect.Thresholds(0);
    // Half the frame of 4096 samples that the last row of the loop left in force.
    ASSERT_EQ(thresholds.size(), 2048u);
    // The width of a bin is 44100 / 4096 = 10.77 Hz, so 440 Hz falls at 40.87, nearest to bin 41.
    // Bin 1500, the one it is compared with, is near 16150 Hz, where there is only noise.
    const size_t toneBin = static_cast<size_t>(std::lround(440.0 * 4096 / 44100));
    EXPECT_GT(thresholds[toneBin], 100 * thresholds[1500]);
    // Before any read the run starts at the page's time.
    EXPECT_NEAR(static_cast<double>(effect.Position()), 0.25, 1e-9);
}

// A preset may ask for an envelope from the clipboard when there is no sound on it. Reading it
// still succeeds, with one message, and the page falls back to the current spectrum.
TEST_F(SoundPages, NoiseReductionShowsAStoredClipboardEnvelopeWithoutAClipboardAsTheCurrentSpectrum)
{
    Opened opened(Text::NoiseReduction);
    auto& form = opened.As<TNoiseReductionForm>();
    auto& effect = opened.Typed<NoiseReductionEffect>();
    // Set without the page's check, as a preset naming the clipboard would be.
    SXWriteConfig stream;
    // The effect writes its own settings first, so the block is complete and valid in everything
    // but the one byte changed below.
    ASSERT_TRUE(effect.WriteConfig(&stream));
    Bytes block(stream.Data(), stream.Data() + stream.Used());
    // The envelope's field starts 20 bytes before the end. Counting from the end makes the offset
    // independent of how long the part in front is. A change to the settings stored last has to be
    // followed here.
    const size_t envelopeAt = block.size() - 8 - 4 - 4 - 4;
    block[envelopeAt] = NoiseReductionEffect::FromClipboard;
    Stored stored(block);
    messages.Shown.clear();
    ASSERT_TRUE(effect.ReadConfig(stored.get()));
    // The count covers reading alone, and ASSERT protects the access to the first message.
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, InterfaceText(Text::PresetFitsClipboard));
    EXPECT_TRUE(form.Current->isChecked());
    EXPECT_FALSE(form.Clipboard->isChecked());
}

// Two kinds of settings meet on this page: the gain and the curve act at once, so that a preview
// hears them, while the frame size and the overlap are checked after Apply.
TEST_F(SoundPages, SpectrumFilterEditsReachTheEffectAtOnceAndApplySetsTheLayout)
{
    Opened opened(Text::SpectrumFilter);
    auto& form = opened.As<TSpectrumFilterForm>();
    auto& effect = opened.Typed<SpectrumFilterEffect>();
    EXPECT_EQ(form.ShapeBox->XMin(), 10.0);
    EXPECT_EQ(form.ShapeBox->XMax(), 100000.0);
    EXPECT_EQ(form.FFTSize->Max(), 16.0);

    // The master gain and a moved point are the effect's before Apply.
    form.Gain->SetValue(6.0206);
    // Typed in full because a row rounded to one decimal would give 6.0 dB, a gain of 1.9953, and
    // miss the tolerance around 2.
    form.Gain->ValueEdit->setText(QStringLiteral("6.0206"));
    EXPECT_NEAR(effect.Current().gain, 2.0, 1e-3);
    // Points are numbered from 1 on the page and from 0 in the curve, so point 1 is points[0].
    form.ShapeBox->SetPoint(1);
    form.Y->setText(QStringLiteral("-40"));
    EXPECT_EQ(effect.Curve().points[0].y, -40.0);

    // The largest exponent, 16, makes a frame of 65536 samples, longer than the whole source of
    // 44100, and has to be accepted all the same. The row with 12 stands last because the fader's
    // step below is that of a 4096 frame.
    struct Case {
        int item;
        int factor;
        int exponent;
    } cases[] = {{0, 4, 16}, {3, 20, 8}, {1, 8, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        form.Overlap->setCurrentIndex(c.item);
        form.FFTSize->SetValue(c.exponent);
        ASSERT_TRUE(opened.page->Apply());
        EXPECT_EQ(effect.Current().exponent, c.exponent);
        EXPECT_EQ(effect.Current().overlap, c.factor);
        EXPECT_EQ(effect.FrameSize(), 1 << c.exponent);
    }
    // The time fader steps by a frame of the chosen size.
    EXPECT_NEAR(form.Time.fader->Page(), 4096.0 / 44100, 1e-12);
}

// Fields, buttons and mouse all edit the same list of bands. After each kind of edit the test
// compares the box, the page's fields and the effect, which have to agree without an Apply.
TEST_F(SoundPages, ParametricEqualizerBandsFromFieldsButtonsAndTheMouse)
{
    Opened opened(Text::ParametricEqualizer);
    auto& form = opened.As<TParametricEQForm>();
    auto& effect = opened.Typed<ParametricEQEffect>();
    TParametricBox& box = *form.ParametricBox;
    ASSERT_EQ(box.Bands.size(), 1u);
    // The only band cannot be removed: the page needs one to show in its fields.
    EXPECT_FALSE(form.RemoveBand->GetEnabled());

    // The picked band follows the fields at once.
    form.Gain->SetValue(6);
    Type(form.Center->ValueEdit, "2000");
    Type(form.Width->ValueEdit, "400");
    std::vector<ParametricBand> bands = effect.Bands();
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].centre, 2000.0);
    EXPECT_EQ(bands[0].width, 400.0);
    form.Gain->VolumeBox->setEditText(QStringLiteral("6"));
    EXPECT_EQ(effect.Bands()[0].gain, 6.0);

    // Up to 40 bands, down to 1.
    for (int i = 1; i < 45; ++i)
        form.AddBand->Click();
    // One band and 44 clicks would make 45; the clicks after the fortieth band have to do nothing.
    EXPECT_EQ(box.Bands.size(), 40u);
    EXPECT_EQ(effect.Bands().size(), 40u);
    EXPECT_FALSE(form.AddBand->GetEnabled());
    // The band just added becomes the picked one, so the number follows it to 40.
    EXPECT_EQ(form.Band->Value(), 40.0);
    // More clicks than there are bands, so the last ones meet the lower limit.
    for (int i = 0; i < 45; ++i)
        form.RemoveBand->Click();
    ASSERT_EQ(box.Bands.size(), 1u);
    EXPECT_EQ(effect.Bands()[0].centre, 2000.0); // the first band stays
    EXPECT_FALSE(form.RemoveBand->GetEnabled());

    // A second band at 100 Hz, 0 dB; a click on the first without moving only picks it, a drag moves its centre and
    // gain and keeps its width.
    form.AddBand->Click();
    Type(form.Center->ValueEdit, "100");
    // Selected counts from 0 and the Band field from 1: the second band is 1 here and would be 2
    // there.
    ASSERT_EQ(box.Selected, 1);
    // The pixel where the first band's handle is drawn, at 2000 Hz and 6 dB, worked out by the
    // box's own scales.
    const QPoint first(box.XOf(2000), box.YOf(6));
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, first);
    EXPECT_EQ(box.Selected, 0);
    EXPECT_EQ(form.Band->Value(), 1.0);
    // Still exactly 2000: a click must not move the centre to the frequency of the pixel it hit.
    EXPECT_EQ(effect.Bands()[0].centre, 2000.0);
    const QPoint to(box.XOf(5000), box.YOf(-20));
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, first);
    // A small first step away from the handle makes this a drag and not a click. No move is sent
    // to the end point, so the place where the button is released has to count.
    QTest::mouseMove(&box, QPoint(first.x() + 5, first.y() + 5));
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, to);
    bands = effect.Bands();
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_NEAR(bands[0].centre, 5000.0, 5000.0 * 0.03); // within a pixel column
    EXPECT_NEAR(bands[0].gain, -20.0, 1.0);              // within a pixel row
    // A drag has two directions, for the centre and the gain; the width set by its field must
    // survive it.
    EXPECT_EQ(bands[0].width, 400.0);
    EXPECT_EQ(bands[1].centre, 100.0);
    // The field follows the drag, with half of one decimal place allowed for the rounding of what
    // it shows.
    EXPECT_NEAR(form.Center->Value(), bands[0].centre, 0.05);

    // Stored settings without bands show one new band.
    Bytes none;
    // The stored block begins with the number of bands, and nothing follows a count of 0.
    PutInt32(none, 0);
    Stored stored(none);
    ASSERT_TRUE(opened.effect->ReadConfig(stored.get()));
    ASSERT_EQ(box.Bands.size(), 1u);
    EXPECT_EQ(box.Bands[0].centre, ParametricEQEffect::NewBand.centre);
    // The highest number to pick follows the count of bands, so the limit from the two bands
    // before has to shrink.
    EXPECT_EQ(form.Band->Max(), 1.0);
}

TEST_F(SoundPages, ParametricEqualizerPicture)
{
    Opened opened(Text::ParametricEqualizer);
    opened.Typed<ParametricEQEffect>().SetBands({{12, 200, 150}, {-30, 3000, 2000}, {6, 10000, 4000}});
    // The bands were set behind the page's back, so the page has to be filled from the effect
    // before it is drawn.
    opened.As<TParametricEQForm>().Fill();
    // Window, panel and page are each resized, since the panel has no layout that would pass a new
    // size on.
    opened.host->window.resize(520, 420);
    opened.host->panel->resize(520, 420);
    opened.page->SetSize(520, 420);
    // Gives layout and painting time to finish; a picture taken too early could lack the spectrum
    // or the new size.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    const QImage shot = opened.host->window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QStringLiteral(SX_SHOT_FOLDER "/ParametricEQPage.png")))
        << SX_SHOT_FOLDER "/ParametricEQPage.png";
    // The picked band (the last) is blue, the others grey, and the tone's spectrum is drawn in lime.
    QSet<QRgb> colours;
    // The alpha bits are forced on because qRgb makes opaque colours and the sets are compared as
    // whole 32-bit values.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y) | 0xFF000000u);
    EXPECT_TRUE(colours.contains(qRgb(0, 0, 255)));
    EXPECT_TRUE(colours.contains(qRgb(0x80, 0x80, 0x80)));
    EXPECT_TRUE(colours.contains(qRgb(0, 255, 0)));
}

} // namespace
