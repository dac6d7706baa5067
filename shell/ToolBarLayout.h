// The stored layouts of the tool bars as text, and the arithmetic of their placement: no widgets here, so it is
// tested as data. Any thread.
//
// A layout text lists the items in order, each followed by " , "; inside an item every "," is doubled. An item is an
// action's name (main bar), an effect's identity text (effect bar) or the separator token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The items of a layout text. Reading splits at each first " , " and turns doubled commas back into one; a last
// item without its " , " is still read, and empty items are left out.
std::vector<std::string> SplitToolBarLayout(std::string_view text);
// The text of the items: commas doubled, each item followed by " , ".
std::string JoinToolBarLayout(const std::vector<std::string>& items);

// Renames the effects an older program stored under shorter names: the first whole item after the first of each.
std::string MigrateToolBarNames(std::string text);

// The main bar's built-in items; separators are given as `separator`.
std::vector<std::string> BuiltinMainLayout(const std::string& separator);

// The order in which bars stand, by their stored (left, top): rows by increasing top, within a row by increasing
// left, equal places in the given (fixed) order. Answers the indexes.
struct ToolBarPlace {
    int Left = 0;
    int Top = 0;
};
std::vector<int> ToolBarOrder(const std::vector<ToolBarPlace>& places);

// The width of the level bar: the bar area's width less the width of every other bar on its row (each standing
// for its content and 13 pixels of grabber and border), less 13 more when more than 12 remain, else 102.
int LevelBandWidth(int areaWidth, const std::vector<int>& otherBands);

// Which of a bar's buttons stand in the room it has (its width less what covers its end): the buttons are given by
// their right edges in order. All stand when all end within the room; otherwise the overflow button, `more` wide,
// takes the room's end and only the buttons that end before it stand: the rest are offered on its menu.
struct ToolBarFit {
    size_t Shown = 0;  // the first buttons that stand on the bar
    int MoreLeft = -1; // where the overflow button stands; -1: all buttons stand, no overflow button
    bool operator==(const ToolBarFit&) const = default;
};
ToolBarFit FitToolBar(const std::vector<int>& rights, int room, int more);
