/*
 * Pairs each built-in visual's name and ability flags with a function that constructs it, in one
 * constant table. The index lookups read that table directly, while the module record exposes a
 * list filtered to the rows that have a constructor, so a position in the record matches a table
 * index only while no earlier row lacks one. A name taken from the record goes back to the
 * record's factory, which searches the full table.
 */
#include "visuals/VisualCatalogue.h"

#include "visuals/FrequencyVisuals.h"
#include "visuals/InfoVisual.h"
#include "visuals/LevelVisuals.h"
#include "visuals/LogoVisual.h"
#include "visuals/ShapeVisuals.h"
#include "visuals/VisualBase.h"
#include "visuals/WaveVisuals.h"

#include <cstring>
#include <vector>

namespace {

struct BuiltinRow {
    const char* name;
    uint32_t flags;
    Svp::Visual* (*make)(); // null while the visual is not part of the program
};

template <class T> Svp::Visual* Make()
{
    return new T();
}

constexpr uint32_t LeftRight = Svp::VisualLeftPane | Svp::VisualRightPane;
constexpr uint32_t EveryPane = Svp::VisualStatusPane | Svp::VisualLevelPane | LeftRight;

// The order must follow BuiltinVisualIndex, because a visual finds its row by that number:
// BlankVisual passes VisualBlank, 3, and so reads the fourth row. Every row needs a name, since
// the factory hands it to strcmp unchecked.
const BuiltinRow kRows[BuiltinVisualCount] = {
    {"3D 柱线", LeftRight | Svp::VisualHasSettings, Make<Bar3DVisual>},
    {"模拟音量表", LeftRight, Make<AnalogVisual>},
    {"柱线", LeftRight, Make<BarFlatVisual>},
    {"空白", EveryPane, Make<BlankVisual>},
    {"吹样噪波", LeftRight, Make<InfernoVisual>},
    {"膨胀", LeftRight | Svp::VisualHasSettings, Make<BulgeVisual>},
    {"包络", LeftRight | Svp::VisualHasSettings, Make<EnvelopeVisual>},
    {"声谱图", LeftRight | Svp::VisualHasSettings, Make<SpectrogramVisual>},
    {"频谱图", LeftRight | Svp::VisualHasSettings, Make<SpectrumVisual>},
    {"旋转徽标", LeftRight | Svp::VisualOpenGL, Make<LogoVisual>},
    {"时间和状态", Svp::VisualStatusPane, Make<InfoVisual>},
    {"VU 音量表", EveryPane | Svp::VisualTracksLeave | Svp::VisualHasSettings, Make<LevelVisual>},
    {"瀑布", LeftRight | Svp::VisualHasSettings, Make<WaterfallVisual>},
    {"波形", LeftRight | Svp::VisualHasSettings, Make<WaveVisual>},
    {"X-Y 曲线", LeftRight | Svp::VisualHasSettings, Make<XYVisual>},
};

const std::vector<Svp::Entry>& BuiltEntries()
{
    // Filled on the first call and not changed afterwards, so the data pointer and count that the
    // module record takes from it stay valid.
    static const std::vector<Svp::Entry> entries = [] {
        std::vector<Svp::Entry> built;
        for (const BuiltinRow& row : kRows)
            if (row.make)
                built.push_back(Svp::Entry{row.name, row.flags});
        return built;
    }();
    return entries;
}

} // namespace

const char* BuiltinVisualName(int index)
{
    // The range test runs before the table is touched: -1 and 15 both give null.
    return index >= 0 && index < BuiltinVisualCount ? kRows[index].name : nullptr;
}

uint32_t BuiltinVisualFlags(int index)
{
    return index >= 0 && index < BuiltinVisualCount ? kRows[index].flags : 0;
}

bool BuiltinVisualBuilt(int index)
{
    return index >= 0 && index < BuiltinVisualCount && kRows[index].make;
}

Svp::Visual* CreateBuiltinVisual(const char* name)
{
    if (!name || !*name)
        return nullptr;
    for (const BuiltinRow& row : kRows)
        if (std::strcmp(row.name, name) == 0)
            return row.make ? row.make() : nullptr;
    return nullptr;
}

const Svp::Interface* BuiltinVisualInterface()
{
    static const Svp::Interface record = {1.0f, static_cast<int32_t>(BuiltEntries().size()), BuiltEntries().data(),
                                          CreateBuiltinVisual, nullptr};
    return &record;
}
