// The built-in effect module: its record, its entries against the effects they create, create-by-name, and the
// module as the effect manager holds it (first, with its icons and identity texts).
#include "EffectFixtures.h"

#include "effects/BuiltinEffects.h"
#include "engine/Texts.h"
#include "plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using namespace EffectTest;

namespace {

// These tests pin one ordered catalogue of effects from several sides: the record handed to the
// effect manager, the objects created from it, and the manager's own module. The record and the
// expected table are both compared with BuiltinEffects() index by index, so order counts as much
// as content. Creation goes by the interface text of a name, so the texts act as lookup keys as
// well as labels.
TEST(BuiltinEffects, RecordHoldsTheCatalogue)
{
    const Sfx::Interface& record = BuiltinEffectRecord();
    EXPECT_EQ(record.version, 1.0f);
    // Stops the test on a mismatch, because the loop below uses record.count to index
    // BuiltinEffects() and a larger count would read past its end.
    ASSERT_EQ(record.count, static_cast<int32_t>(BuiltinEffects().size()));
    EXPECT_EQ(record.create, &CreateBuiltinEffect);
    EXPECT_EQ(record.configure, nullptr);
    for (int i = 0; i < record.count; ++i) {
        const BuiltinEffect& entry = BuiltinEffects()[static_cast<size_t>(i)];
        // Catalogue entries hold a Text id and the record holds characters, so the id is turned
        // into its text first and the contents are compared, not the pointers.
        EXPECT_STREQ(record.entries[i].name, InterfaceText(entry.name));
        EXPECT_EQ(record.entries[i].flags, entry.flags);
        EXPECT_EQ(record.entries[i].icon, entry.icon);
    }
}

// The table is written out by hand in catalogue order. Adding, removing or moving an effect needs
// the same change here, and a changed interface text, flag or icon needs its row changed too.
TEST(BuiltinEffects, EntriesMatchTheEffectsTheyCreate)
{
    struct Expected {
        Text name;
        // Serves twice: as the text expected for the name, and as the key passed to
        // CreateBuiltinEffect.
        const char* text;
        uint32_t flags;
        uint32_t icon;
    } table[] = {
        {Text::AutoTrimEffect, "自动剪裁", 0xD180, 1350},
        {Text::Doppler, "多普勒", 0x1801, 1030},
        {Text::Dynamics, "动态", 0x0001, 1040},
        {Text::Echo, "回声", 0x1001, 1050},
        {Text::CompressorExpander, "压限器/扩展器", 0x0001, 1070},
        {Text::Flanger, "镶边器", 0x0001, 1100},
        {Text::Interpolate, "内插", 0x0100, 1110},
        {Text::Invert, "倒转", 0x0000, 1120},
        {Text::Mechanize, "机械化", 0x0201, 1140},
        {Text::Offset, "偏移", 0x0041, 1160},
        {Text::Pitch, "音调", 0x1001, 1200},
        {Text::Reverb, "混响", 0x1001, 1230},
        {Text::Reverse, "反向", 0x8900, 1240},
        {Text::TimeWarp, "时间弯曲", 0x1001, 1270},
        {Text::BandPassStop, "带通/带阻", 0x0001, 1010},
        {Text::Equalizer, "均衡器", 0x0001, 1060},
        {Text::LowHighPass, "低通/高通", 0x0001, 1190},
        {Text::NoiseReduction, "降噪", 0x8B41, 1150},
        {Text::ParametricEqualizer, "参数均衡器", 0x0001, 1180},
        {Text::PopsClicks, "爆破音/嘀嗒声", 0x0001, 1210},
        {Text::SilenceReduction, "静音过滤", 0x5001, 1330},
        {Text::Smoother, "平滑器", 0x0001, 1260},
        {Text::SpectrumFilter, "频谱滤波器", 0x8901, 1360},
        {Text::ChannelMixer, "声道混音器", 0x2001, 1020},
        {Text::BestMatch, "最佳匹配", 0x2080, 1340},
        {Text::Pan, "声像", 0x2841, 1170},
        {Text::RemoveVocals, "消减人声", 0x2001, 1220},
        {Text::ChangeVolume, "更改音量", 0x0001, 1300},
        {Text::FadeOut, "淡出", 0x0801, 1090},
        {Text::FadeIn, "淡入", 0x0801, 1080},
        {Text::MaximizeVolume, "最佳化音量", 0x0081, 1130},
        {Text::MatchVolume, "匹配音量", 0x0081, 1310},
        {Text::ShapeVolume, "外形音量", 0x0841, 1320},
    };
    // Both lists are indexed by the same i below, so unequal lengths must end the test here.
    ASSERT_EQ(std::size(table), BuiltinEffects().size());
    std::set<uint32_t> icons;
    for (size_t i = 0; i < std::size(table); ++i) {
        const BuiltinEffect& entry = BuiltinEffects()[i];
        EXPECT_EQ(entry.name, table[i].name) << i;
        EXPECT_STREQ(InterfaceText(entry.name), table[i].text);
        EXPECT_EQ(entry.flags, table[i].flags) << table[i].text;
        EXPECT_EQ(entry.icon, table[i].icon) << table[i].text;
        // insert() gives false in second when the number is already in the set, which catches two
        // effects sharing an icon.
        EXPECT_TRUE(icons.insert(entry.icon).second) << "icon used twice: " << entry.icon;
        // Created by its name, the effect reports the entry's name and flags.
        EffectPtr effect(CreateBuiltinEffect(table[i].text));
        ASSERT_NE(effect, nullptr) << table[i].text;
        EXPECT_STREQ(effect->GetName(), table[i].text);
        // The entry and the created object each report flags, and both are held to the same
        // literal, so neither can change alone.
        EXPECT_EQ(effect->GetAbilities(), table[i].flags) << table[i].text;
    }
}

// The lookup neither trims, nor matches a prefix, nor accepts another language's name. The text
// with " <Sonatrix*>" after it is the form BuiltinEffectLocation returns, and it too has to be
// refused: only the bare name creates an effect.
TEST(BuiltinEffects, CreateByNameComparesTheWholeTextExactly)
{
    const std::string volume = InterfaceText(Text::ChangeVolume);
    for (const std::string& name : {std::string(), volume + " ", " " + volume, volume.substr(0, 3),
                                    volume + " <Sonatrix*>", std::string("Change Volume")})
        EXPECT_EQ(CreateBuiltinEffect(name.c_str()), nullptr) << "[" << name << "]";
    // A null name gives a null result, with no attempt to compare it.
    EXPECT_EQ(CreateBuiltinEffect(nullptr), nullptr);
    // The unaltered text does create an effect, so the refusals above come from the alterations
    // and not from a name that is missing altogether.
    EffectPtr found(CreateBuiltinEffect(volume.c_str()));
    EXPECT_NE(found, nullptr);
}

TEST(BuiltinEffects, TheChainEditorsExclusionMaskKeepsOutWhatItShould)
{
    // The chain editor offers no effect whose flags meet 0x0980.
    std::set<std::string> offered;
    // 0x0980 is 0x0800, 0x0100 and 0x0080 together, and one shared bit is enough to exclude. Echo,
    // 0x1001 & 0x0980 = 0, is offered; Pan, 0x2841 & 0x0980 = 0x0800, is not; nor is Noise
    // Reduction, 0x8B41 & 0x0980 = 0x0900. Of the 33 entries 20 remain.
    for (const BuiltinEffect& entry : BuiltinEffects())
        if (!(entry.flags & 0x0980))
            offered.insert(InterfaceText(entry.name));
    // Reverse (0x8900), the fades (0x0801) and every effect with a required analysis stay out.
    // One line an effect, in catalogue order, so that an effect added to the catalogue adds a line of its own.
    // clang-format off
    const std::set<std::string> expected = {
        InterfaceText(Text::Dynamics),
        InterfaceText(Text::Echo),
        InterfaceText(Text::CompressorExpander),
        InterfaceText(Text::Flanger),
        InterfaceText(Text::Invert),
        InterfaceText(Text::Mechanize),
        InterfaceText(Text::Offset),
        InterfaceText(Text::Pitch),
        InterfaceText(Text::Reverb),
        InterfaceText(Text::TimeWarp),
        InterfaceText(Text::BandPassStop),
        InterfaceText(Text::Equalizer),
        InterfaceText(Text::LowHighPass),
        InterfaceText(Text::ParametricEqualizer),
        InterfaceText(Text::PopsClicks),
        InterfaceText(Text::SilenceReduction),
        InterfaceText(Text::Smoother),
        InterfaceText(Text::ChannelMixer),
        InterfaceText(Text::RemoveVocals),
        InterfaceText(Text::ChangeVolume),
    };
    // clang-format on
    EXPECT_EQ(offered, expected);
}

// Builds a manager from the built-in record and checks what its module adds to the plain
// catalogue: the module name on created effects, lookup by text, icons, and the identity text.
TEST(BuiltinEffects, TheManagersFirstModuleIsTheBuiltInOne)
{
    EffectManager manager(BuiltinModuleName, &BuiltinEffectRecord(), false);
    ASSERT_EQ(manager.Count(), 1);
    EffectModule& module = *manager.Get(0);
    EXPECT_EQ(module.name, "Sonatrix*");

    // Creating through the module stamps the module's name into the effect.
    EffectPtr echo(module.CreateEffect(InterfaceText(Text::FadeIn)));
    ASSERT_NE(echo, nullptr);
    EXPECT_STREQ(echo->moduleName, "Sonatrix*");

    // The position comes from the catalogue instead of being written as a number, so moving the
    // effect does not break the checks below. In the table above it is 27, counting from 0.
    const int volume = CatalogueIndex(Text::ChangeVolume);
    ASSERT_GE(volume, 0);
    EXPECT_EQ(module.FindBuiltinEffect(InterfaceText(Text::ChangeVolume)), volume);
    const EffectIconSource icon = module.GetEffectIcon(InterfaceText(Text::ChangeVolume));
    EXPECT_EQ(icon.kind, EffectIconSource::Kind::ProgramResource);
    // The same number as the icon of the Change Volume row in the table above.
    EXPECT_EQ(icon.id, 1300);
    EXPECT_EQ(module.GetEffectIcon("no such effect").kind, EffectIconSource::Kind::None);
    // Null and an unknown name are separate cases: null gives the application's icon, an unknown
    // name gives none.
    EXPECT_EQ(module.GetEffectIcon(nullptr).kind, EffectIconSource::Kind::ApplicationIcon);

    EXPECT_EQ(BuiltinEffectLocation(volume), std::string(InterfaceText(Text::ChangeVolume)) + " <Sonatrix*>");
    EXPECT_EQ(BuiltinEffectLocation(-1), "");
    // The size is the first index past the end, 33 for the table above. Like -1, it gives an empty
    // text instead of reading outside the catalogue.
    EXPECT_EQ(BuiltinEffectLocation(static_cast<int>(BuiltinEffects().size())), "");
}

} // namespace
