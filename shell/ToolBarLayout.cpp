/*
 * Converts tool bar layouts between stored text and item lists, and computes bar order, level bar
 * width and button overflow from plain numbers. Splitting undoes joining for every non-empty item,
 * because both use the same divider and comma doubling. Each function works on its arguments
 * alone, so the caller reads the settings and moves the widgets.
 */
#include "shell/ToolBarLayout.h"

#include <algorithm>
#include <numeric>

namespace {

// Doubling keeps this out of an item: "a , b" is stored as "a ,, b" and is not split.
constexpr std::string_view kDivider = " , ";

std::string Undoubled(std::string_view item)
{
    std::string out;
    out.reserve(item.size());
    for (size_t i = 0; i < item.size(); ++i) {
        out += item[i];
        // Pairs are taken from the left, so ",,," becomes ",,"; a lone comma stays.
        if (item[i] == ',' && i + 1 < item.size() && item[i + 1] == ',')
            ++i;
    }
    return out;
}

} // namespace

std::vector<std::string> SplitToolBarLayout(std::string_view text)
{
    std::vector<std::string> items;
    while (!text.empty()) {
        const size_t end = text.find(kDivider);
        const std::string_view item = text.substr(0, end);
        if (!item.empty())
            items.push_back(Undoubled(item));
        // Must come before the removal below, where npos plus the divider's size would wrap to a
        // small number.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + kDivider.size());
    }
    return items;
}

std::string JoinToolBarLayout(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        for (char c : item) {
            text += c;
            if (c == ',')
                text += ',';
        }
        text += kDivider;
    }
    return text;
}

std::string MigrateToolBarNames(std::string text)
{
    // The leading ", " is the end of the previous divider, so "Volume" inside a longer name is not
    // matched.
    static const std::pair<std::string_view, std::string_view> kRenames[] = {
        {", Volume <Sonatrix*>", ", Change Volume <Sonatrix*>"},
        {", Match <Sonatrix*>", ", Match Volume <Sonatrix*>"},
        {", Maximize <Sonatrix*>", ", Maximize Volume <Sonatrix*>"},
        {", Shape <Sonatrix*>", ", Shape Volume <Sonatrix*>"}};
    for (const auto& [old, now] : kRenames) {
        const size_t at = text.find(old);
        if (at != std::string::npos)
            text.replace(at, old.size(), now);
    }
    return text;
}

std::vector<std::string> BuiltinMainLayout(const std::string& separator)
{
    return {"FileNew",       "FileOpen",
            "FileSave",      separator,
            "EditUndo",      "EditRedo",
            "EditCut",       "EditCopy",
            "EditPaste",     "EditPasteNew",
            "EditMix",       "EditReplace",
            "EditDelete",    "EditTrim",
            separator,       "EditSelectView",
            "EditSelectAll", "EditMarkerSet",
            separator,       "ViewAll",
            "ViewSelection", "ViewPrevious",
            "ViewZoomIn",    "ViewZoomOut",
            "ViewZoom1to1",  separator,
            "ToolCuePoints", "ToolExpressionEvaluator",
            "ToolCDReader",  "ToolEffectChainEditor",
            separator,       "HelpContents"};
}

std::vector<int> ToolBarOrder(const std::vector<ToolBarPlace>& places)
{
    std::vector<int> order(places.size());
    std::iota(order.begin(), order.end(), 0);
    // Places (left, top) of (0, 2), (1, 0), (0, 0) give the order 2, 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const ToolBarPlace& p = places[static_cast<size_t>(a)];
        const ToolBarPlace& q = places[static_cast<size_t>(b)];
        return p.Top != q.Top ? p.Top < q.Top : p.Left < q.Left;
    });
    return order;
}

int LevelBandWidth(int areaWidth, const std::vector<int>& otherBands)
{
    const int rest = areaWidth - std::accumulate(otherBands.begin(), otherBands.end(), 0);
    // An area of 800 with bands of 300 and 200 gives 287; a negative rest also gives 102.
    return rest > 12 ? rest - 13 : 102;
}

ToolBarFit FitToolBar(const std::vector<int>& rights, int room, int more)
{
    auto standing = [&](int limit) {
        // Counts the right edges up to and including the limit; the binary search needs them
        // ascending.
        return static_cast<size_t>(std::upper_bound(rights.begin(), rights.end(), limit) - rights.begin());
    };
    if (standing(room) == rights.size())
        return {rights.size(), -1};
    // Edges 22, 44, 66 with room 60 and more 12 give 48, so two buttons stand.
    const int moreLeft = std::max(0, room - more);
    return {standing(moreLeft), moreLeft};
}
