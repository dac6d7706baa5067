// The settings pages of the built-in effects in a host that places them as the page dialog does (re-parented into
// its page panel, sized, shown), under the offscreen platform: what each page shows, what its controls change in
// the effect, Apply's validation, the page adapter's placement, the effects' icons, and a picture of the change
// volume page kept for a person to look at.
#include "tests/effects/EffectFixtures.h"
#include "PageFixtures.h"

#include "components/Fader.h"
#include "components/FrameVolume.h"
#include "components/NumEdit.h"
#include "effects/EffectFade.h"
#include "effects/EffectMatch.h"
#include "effects/EffectMaximize.h"
#include "effects/EffectOffset.h"
#include "effects/EffectVolume.h"
#include "engine/LevelConversion.h"
#include "engine/ProgressFactory.h"
#include "pages/effects/EffectIcons.h"
#include "pages/effects/EffectPage.h"
#include "pages/effects/FormFade.h"
#include "pages/effects/FormMaximize.h"
#include "pages/effects/FormOffset.h"
#include "pages/effects/FormVolume.h"
#include "pages/effects/FormVolumeMatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace EffectTest;
using namespace PageTest;

namespace {

// One hundred interleaved stereo frames: channel 0 climbs from 0 to 0.099 in steps of 0.001 and
// channel 1 is its negative.
std::vector<float> Ramp()
{
    return Frames(100, 2, [](int64_t i, int c) { return 0.001 * i * (c ? -1 : 1); });
}

// Each row pairs an effect with the help topic of its page. The test then follows the page through
// its life: made by the effect, hosted, applied with its defaults, and released.
TEST_F(Pages, EveryEffectWithSettingsHasItsPage)
{
    struct Case {
        Text name;
        const char* help;
    } cases[] = {
        {Text::ChangeVolume, "VolumeChange.html"},     {Text::FadeIn, "VolumeFadeIn.html"},
        {Text::FadeOut, "VolumeFadeOut.html"},         {Text::MatchVolume, "VolumeMatch.html"},
        {Text::MaximizeVolume, "VolumeMaximize.html"}, {Text::Offset, "EffectOffset.html"},
    };
    for (const Case& c : cases) {
        EffectPtr effect = Make(c.name);
        ASSERT_TRUE(effect->GetAbilities() & Sfx::EffectHasSettings);
        Sbase::Page* page = effect->CreatePage();
        ASSERT_NE(page, nullptr) << InterfaceText(c.name);
        // CreatePage is called twice but Release once, and the effect's page pointer is expected
        // to be null afterwards, so a second call must not take a reference that needs a release
        // of its own.
        EXPECT_EQ(effect->CreatePage(), page) << "the same page on the second call";
        EXPECT_STREQ(page->GetHelpTopic(), c.help);
        // Compared for equality, not as a mask: a page that gains a further flag, such as being
        // sizeable, fails here.
        EXPECT_EQ(page->GetFlags(), Sbase::PageIsForm | Sbase::PageHasHelp);
        {
            PageHost host(page);
            EXPECT_TRUE(host.Form()->isVisible()) << InterfaceText(c.name);
            EXPECT_EQ(host.Form()->parentWidget(), host.panel);
            // Untouched defaults have to validate, and without a message, or a user could not
            // accept the page as it opens.
            EXPECT_TRUE(page->Apply()) << InterfaceText(c.name);
            EXPECT_TRUE(messages.Shown.empty());
            page->Release();
        }
        // The effect has to forget its page on the last release. CreatePage hands back the page it
        // already has, so a stale pointer here would be returned to the next caller.
        EXPECT_EQ(dynamic_cast<SXEffect&>(*effect).page, nullptr);
    }
    // The formless effects have none.
    for (Text name : {Text::Invert, Text::Reverse, Text::Interpolate, Text::AutoTrimEffect, Text::BestMatch}) {
        EffectPtr effect = Make(name);
        EXPECT_EQ(effect->CreatePage(), nullptr) << InterfaceText(name);
    }
}

TEST_F(Pages, ApplyWithABadFieldReportsItAndChangesNothing)
{
    // Typing changes the effect at once (a preview hears it), with each field's value limited to its range; Apply
    // with a field that does not validate reports it once and applies nothing more.
    EffectPtr effect = Make(Text::ChangeVolume);
    auto& volume = As<VolumeEffect>(effect);
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    TVolumeFrame* frame = FormOf<TVolumeForm>(page).VolumeFrame;
    // Gain is 10^(dB / 20), so the limited value of 20 dB gives 10^1 = 10, where 30 dB would have
    // given about 31.6.
    frame->VolumeBox->setEditText(QStringLiteral("30"));
    EXPECT_EQ(volume.Gain(), 10.0); // +20 dB, the top of the range
    // Three ways to fail: no number at all, a number beyond the top of 20 dB, and an empty field.
    for (const char* bad : {"abc", "30", ""}) {
        messages.Shown.clear();
        frame->VolumeBox->setEditText(QString::fromLatin1(bad));
        // Set after the typing, because typing writes to the effect too. 0.5 serves as a marker:
        // had Apply written the limited value of "30", the gain would read 10.
        volume.SetGain(0.5);
        EXPECT_FALSE(page->Apply()) << bad;
        EXPECT_EQ(messages.Shown.size(), 1u) << bad;
        EXPECT_EQ(volume.Gain(), 0.5) << bad;
    }
    page->Release();

    // The offset page's fields validate too (both enabled: both channels are processed).
    EffectPtr offset = Make(Text::Offset);
    // A stereo source with no channel mask given, so that the page enables both offset fields and
    // validates both.
    auto source = Source(Ramp(), 2);
    ASSERT_TRUE(offset->SetSource(source.get()));
    Sbase::Page* offsetPage = offset->CreatePage();
    PageHost offsetHost(offsetPage);
    messages.Shown.clear();
    FormOf<TOffsetForm>(offsetPage).Left->setText(QStringLiteral("1.5"));
    // Again a marker set after the typing. 0.125 is exact in binary, so the equality check below
    // needs no tolerance.
    As<OffsetEffect>(offset).SetOffsets(0.125, 0.0);
    EXPECT_FALSE(offsetPage->Apply());
    EXPECT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(As<OffsetEffect>(offset).LeftOffset(), 0.125);
    offsetPage->Release();
}

// Works without a PageHost, so that the test alone decides the widths of form and host.
TEST_F(Pages, AFixedPageNarrowerThanItsHostIsCentred)
{
    EffectPtr effect = Make(Text::ChangeVolume);
    Sbase::Page* page = effect->CreatePage();
    QWidget* form = page->CreateWindow(nullptr);
    // Narrowed to 300 so that a host of 500 leaves 200 over, half of it on each side: x = (500 -
    // 300) / 2 = 100.
    form->resize(300, form->height());
    page->SetSize(500, 200);
    EXPECT_EQ(form->x(), 100);
    EXPECT_EQ(form->height(), page->GetHeight()); // a fixed page keeps its height
    EXPECT_EQ(page->GetWidth(), 300);
    page->SetSize(200, 200); // wider than the host: left where it is
    // Centring would give (200 - 300) / 2 = -50 here and push the form's left edge out of view; it
    // has to keep the 100 of the call before.
    EXPECT_EQ(form->x(), 100);
    page->Release();
}

TEST_F(Pages, ChangeVolumeRowAndGain)
{
    EffectPtr effect = Make(Text::ChangeVolume);
    auto& volume = As<VolumeEffect>(effect);
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TVolumeForm>(page);
    // A new effect has gain 1, which is 0 dB, and the row shows two decimals.
    EXPECT_EQ(form.VolumeFrame->VolumeBox->currentText(), QStringLiteral("0.00"));
    // The decibels typed and the gain expected, by 10^(dB / 20): 20 gives 10, -160 gives 10^-8,
    // and -6.0206 and 6.0206 halve and double.
    struct Case {
        const char* text;
        double gain;
    } cases[] = {{"20", 10.0}, {"-160", 1e-8}, {"-6.0206", 0.5}, {"6.0206", 2.0}};
    for (const Case& c : cases) {
        form.VolumeFrame->VolumeBox->setEditText(QString::fromLatin1(c.text));
        ASSERT_TRUE(page->Apply()) << c.text;
        // The tolerance is relative. A fixed 1e-4 would accept 0 for the 1e-8 of the second row.
        EXPECT_NEAR(volume.Gain(), c.gain, c.gain * 1e-4) << c.text;
    }
    // A preset read while the page is open shows in the row.
    Bytes block;
    // The stored settings of this effect are a single double, the gain itself and not its
    // decibels.
    PutDouble(block, 0.25);
    Stored stored(block);
    ASSERT_TRUE(effect->ReadConfig(stored.get()));
    // 0.25 is -12.0412 dB. Half of the row's last decimal place is allowed, so a value held as
    // -12.04 passes.
    EXPECT_NEAR(form.VolumeFrame->Value(), GainToDb(0.25), 0.005);
    // Reading a preset has to update the open page, not replace it.
    EXPECT_EQ(effect->CreatePage(), page);
    page->Release();
}

// Covers both directions of the fade. The single volume row stands for the quiet end: the start of
// a fade in, the end of a fade out. The unit of the effect's start and end depends on its curve:
// decibels when logarithmic, plain gains when linear.
TEST_F(Pages, FadePagesShowTheirQuietEndAndCurve)
{
    EffectPtr in = Make(Text::FadeIn);
    Sbase::Page* inPage = in->CreatePage();
    auto& inForm = FormOf<TFadeForm>(inPage);
    EXPECT_EQ(inForm.VolumeFrame->VolumeLabel->text(), QString::fromUtf8("初始音量(dB)："));
    // Index 1 is the linear curve and 0 the logarithmic one, as the settings read back after each
    // Apply show.
    EXPECT_EQ(inForm.CurveIndex(), 1);
    EXPECT_EQ(inForm.VolumeFrame->Value(), -160.0); // a start of gain 0 shows the row's minimum
    inForm.SetCurveIndex(0);
    inForm.VolumeFrame->SetValue(-48);
    ASSERT_TRUE(inPage->Apply());
    // With the logarithmic curve the settings are in decibels, so the loud end reads 0.0, not 1.0.
    const FadeEffect::Settings in1 = As<FadeEffect>(in).Current();
    EXPECT_EQ(in1.start, -48.0);
    EXPECT_EQ(in1.end, 0.0);
    EXPECT_EQ(in1.logarithmic, 1);
    inPage->Release();

    EffectPtr out = Make(Text::FadeOut);
    // Start 0 dB, end -24 dB, logarithmic. Set before the page is made, so the page has to take
    // its first state from the effect and not from defaults.
    As<FadeEffect>(out).SetSettings({0.0, -24.0, 1});
    Sbase::Page* outPage = out->CreatePage();
    PageHost host(outPage);
    auto& outForm = FormOf<TFadeForm>(outPage);
    EXPECT_EQ(outForm.VolumeFrame->VolumeLabel->text(), QString::fromUtf8(InterfaceText(Text::FinalVolumeDb)));
    EXPECT_EQ(outForm.windowTitle(), QString::fromUtf8(InterfaceText(Text::FadeOut)));
    EXPECT_EQ(outForm.CurveIndex(), 0);
    EXPECT_EQ(outForm.VolumeFrame->Value(), -24.0); // the end value
    // Changing the curve changes the unit of both ends: the start that was 0 dB has to come back
    // as a gain of 1.0.
    outForm.Linear->click();
    outForm.VolumeFrame->SetVolume(0.5);
    ASSERT_TRUE(outPage->Apply());
    const FadeEffect::Settings out1 = As<FadeEffect>(out).Current();
    EXPECT_EQ(out1.start, 1.0);
    // The row works in decibels. Even when 0.5 is rounded there to -6.02 dB it comes back as about
    // 0.500035, inside the tolerance.
    EXPECT_NEAR(out1.end, 0.5, 1e-4);
    EXPECT_EQ(out1.logarithmic, 0);
    outPage->Release();
}

TEST_F(Pages, MatchPagePeaksTurnRedExactlyAboveFullScale)
{
    EffectPtr effect = Make(Text::MatchVolume);
    auto& match = As<MatchEffect>(effect);
    // The results of an analysis are written straight into the effect, so the peaks can sit
    // exactly at full scale and a millionth above it, which sample data could hardly hit.
    match.leftAverage = match.rightAverage = 0.1;
    match.leftPeak = 1.0;
    match.rightPeak = 1.000001;
    EXPECT_EQ(match.Gain(), 1.0f); // the analysis alone computes no gain
    Sbase::Page* page = effect->CreatePage();
    // Made after the analysis, the page gives the gain of its target (-18 dB) at once, for a preview.
    EXPECT_NEAR(match.Gain(), DbToGain(-18.0) / 0.1, 1e-5);
    PageHost host(page);
    auto& form = FormOf<TVolumeMatchForm>(page);
    // An average of 0.1 is 20 * log10(0.1) = -20 dB. The averages are shown as analysed, the peaks
    // further down as they will be after the gain.
    EXPECT_EQ(form.LeftAvg->text(), QStringLiteral("0.1000 (-20.00dB)"));
    auto red = [](QLabel* label) { return FromQColor(label->palette().color(QPalette::WindowText)) == clRed; };
    // The gain is the target over the average of 0.1, and each peak is multiplied by it. For -14
    // dB that is 0.19953 / 0.1 = 1.9953, for -40 dB 0.01 / 0.1 = 0.1. In the first row the right
    // peak prints as 1.0000 and is still red, so the colour has to be decided on the unrounded
    // value.
    struct Case {
        const char* target;
        const char* left;
        bool leftRed;
        const char* right;
        bool rightRed;
    } cases[] = {
        // -20 dB is 0.1: a ratio of exactly 1, so the left peak stays at full scale and is not red.
        {"-20.0", "1.0000 (+0.00dB)", false, "1.0000 (+0.00dB)", true},
        {"-14.0", "1.9953 (+6.00dB)", true, "1.9953 (+6.00dB)", true},
        {"-40.0", "0.1000 (-20.00dB)", false, "0.1000 (-20.00dB)", false},
    };
    for (const Case& c : cases) {
        form.VolumeFrame->VolumeBox->setEditText(QString::fromLatin1(c.target));
        form.Change();
        EXPECT_EQ(form.LeftPeak->text(), QString::fromLatin1(c.left)) << c.target;
        EXPECT_EQ(red(form.LeftPeak), c.leftRed) << c.target;
        EXPECT_EQ(form.RightPeak->text(), QString::fromLatin1(c.right)) << c.target;
        EXPECT_EQ(red(form.RightPeak), c.rightRed) << c.target;
    }
    // The position of a button in ClippingItems is the mode number the effect receives.
    form.ClippingItems[2]->click();
    EXPECT_EQ(match.ClippingMode(), 2);
    page->Release();
}

TEST_F(Pages, MaximizePageShowsThePeaksAndTheirTimes)
{
    EffectPtr effect = Make(Text::MaximizeVolume);
    auto& maximize = As<MaximizeEffect>(effect);
    // Two seconds of stereo silence at 44100 frames a second. Samples are interleaved, so frame n
    // of channel c is at 2 * n + c: the left peak lies at frame 44100, the right one at frame 100.
    std::vector<float> in(2 * 88200, 0.0f);
    in[2 * 44100] = 0.5f;
    in[2 * 100 + 1] = -0.25f;
    auto source = Source(in, 2);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TMaximizeForm>(page);
    EXPECT_EQ(form.LeftMax->text(), QStringLiteral("0.5000 (-6.02dB)"));
    // The peak is a magnitude: the sample is -0.25 and shows as 0.2500.
    EXPECT_EQ(form.RightMax->text(), QStringLiteral("0.2500 (-12.04dB)"));
    EXPECT_EQ(form.LeftTime->text(), QStringLiteral("00:00:01.00000"));
    // Frame 100 is at 100 / 44100 = 0.0022676 s, rounded to five decimals.
    EXPECT_EQ(form.RightTime->text(), QStringLiteral("00:00:00.00227"));
    form.VolumeFrame->SetValue(0);
    ASSERT_TRUE(page->Apply());
    // The louder channel sets the gain for both: a target of 0 dB over the left peak of 0.5 gives
    // 2.
    EXPECT_FLOAT_EQ(maximize.Gain(), 2.0f);
    page->Release();
}

TEST_F(Pages, OffsetPageFollowsTheSelectionAndTheScan)
{
    EffectPtr effect = Make(Text::Offset);
    auto& offset = As<OffsetEffect>(effect);
    // Samples alternate between -0.1 and 0.1 over an even number of frames, so they cancel out and
    // leave a mean of 0.01 on the left and 0 on the right. The mask selects the left channel only.
    auto source = Source(Frames(4000, 2, [](int64_t i, int c) { return (i % 2 ? 0.1 : -0.1) + (c ? 0.0 : 0.01); }), 2,
                         Sfx::MaskLeft);
    ASSERT_TRUE(effect->SetSource(source.get()));
    ASSERT_TRUE(effect->Analyze(new HeadlessProgress));
    Sbase::Page* page = effect->CreatePage();
    PageHost host(page);
    auto& form = FormOf<TOffsetForm>(page);
    EXPECT_TRUE(form.Left->isEnabled());
    EXPECT_FALSE(form.Right->isEnabled());
    EXPECT_FALSE(form.RightFader->GetEnabled());

    // The Scan button follows the effect's state in idle time, so every check of it needs an idle
    // pass first.
    IdleRunner::RunOnce();
    EXPECT_TRUE(form.Scan->isEnabled());
    // A preview reads through the effect: no scan until it is rewound.
    float block[64];
    // Eight stereo frames are 16 floats and fit the block; any frame read is enough to move the
    // effect off its start.
    ASSERT_GT(effect->Read(block, 8), 0);
    IdleRunner::RunOnce();
    EXPECT_FALSE(form.Scan->isEnabled());
    effect->Rewind();
    IdleRunner::RunOnce();
    EXPECT_TRUE(form.Scan->isEnabled());

    // The scan sets the offset that cancels the mean: 0.01 on the left becomes -0.01.
    form.Scan->Click();
    EXPECT_NEAR(offset.LeftOffset(), -0.01, 1e-7);
    EXPECT_EQ(form.Left->text(), QStringLiteral("-0.0100000"));
    form.Left->setText(QStringLiteral("0.25"));
    ASSERT_TRUE(page->Apply());
    EXPECT_EQ(offset.LeftOffset(), 0.25);
    page->Release();
}

TEST_F(Pages, EveryBuiltInEffectHasItsIcon)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    // The built-in module stands first in the manager's list.
    const EffectModule& module = *manager.Get(0);
    for (const BuiltinEffect& entry : BuiltinEffects()) {
        // Icons are looked up by the effect's displayed name, so the lookup depends on the same
        // text table as the menu entries.
        const QIcon icon = GetEffectIcon(module, InterfaceText(entry.name));
        ASSERT_FALSE(icon.isNull()) << InterfaceText(entry.name);
        const QImage image = icon.pixmap(16, 16).toImage();
        EXPECT_EQ(image.size(), QSize(16, 16));
        // Counts pixels that are not fully transparent. An icon that loads but draws nothing is
        // not null, and only this count would catch it.
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                drawn += qAlpha(image.pixel(x, y)) != 0;
        EXPECT_GT(drawn, 10) << InterfaceText(entry.name);
    }
    // An unknown name gives no icon at all rather than falling back to the module's.
    EXPECT_TRUE(GetEffectIcon(module, "no such effect").isNull());
    // Has to come before the next check: the icon asked for without a name is the application's,
    // which is null until one is set.
    QApplication::setWindowIcon(GetEffectIcon(module, InterfaceText(Text::ChangeVolume)));
    EXPECT_FALSE(GetEffectIcon(module, nullptr).isNull()); // the module's icon is the application's
}

TEST_F(Pages, ChangeVolumePicture)
{
    EffectPtr effect = Make(Text::ChangeVolume);
    As<VolumeEffect>(effect).SetGain(0.5);
    Sbase::Page* page = effect->CreatePage();
    {
        PageHost host(page, 420);
        // A few rounds of events with short waits let layout and painting settle before the window
        // is grabbed.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
        const QImage shot = host.window.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QStringLiteral(SX_SHOT_FOLDER "/ChangeVolumePage.png")))
            << SX_SHOT_FOLDER "/ChangeVolumePage.png";
        // Not a blank picture: the fader's slot and the texts are drawn in several colours.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
        // The label gives the gain of 0.5 set before the page was made as a percentage.
        EXPECT_EQ(FormOf<TVolumeForm>(page).VolumeFrame->PercentLabel->text(), QStringLiteral("50.00%"));
    }
    page->Release();
}

} // namespace
