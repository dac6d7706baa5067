// The arithmetic of rulers: value range, choice of the labelled step, tick walk and label texts.
// Nothing here paints or measures text; the drawing classes in Axis.h feed in the measured font figures,
// so the layout can be checked against any font.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class TickKind { Major, Middle, Minor };

constexpr double kAxisEpsilon = 1e-9;      // added before comparing with Max and before formatting
constexpr double kAxisSmallestStep = 1e-8; // the finest labelled step
constexpr int kAxisMostDecimals = 8;       // -log10 of the finest step

class AxisScale {
public:
    double Min = 0;
    double Max = 100;
    double Span = 100;
    double MinorStep = 0;
    double MajorStep = 0;
    double Scale = 1;
    int Length = 100;
    int Digits = 0;
    int Decimals = 0;
    int Point = 0;
    int Subdivisions = 0; // 0: the layout is not computed yet
    int TickCount = 0;
    int Style = 2;
    uint8_t Clip = 1;
    uint8_t Thousands = 0;
    uint8_t NoBackground = 0;
    uint8_t LabelsRight = 0;
    uint8_t CentreLabels = 0;

    AxisScale() = default;
    AxisScale(double min, double max, int length, int style) { SetRange(min, max, length, style); }
    virtual ~AxisScale() = default;

    // Stores the range and forgets the layout, so the next draw lays the ticks out again.
    void SetRange(double min, double max, int length, int style);

    // The largest multiple of MajorStep not above Min.
    double FirstTick() const;

    // Step choice for number labels. charWidth is a third of the width of "108", textHeight its height.
    // The horizontal form keeps Digits once computed; the vertical form recomputes them and spaces
    // labels by one and a half text heights. Does nothing while a layout is valid.
    void LayoutNumbers(bool vertical, int charWidth, int textHeight);

    // Step choice for time labels (seconds) in the time-text style labelFormat (0, 1 or 2).
    void LayoutTime(int labelFormat, int charWidth);

    // Calls visit(value, kind) for every tick from FirstTick up to Max, in order. Values below Min are
    // passed over when Clip is set. The vertical form computes each value from its index, the horizontal
    // one adds MinorStep each time, as the two rulers always have.
    void ForEachTick(bool vertical, const std::function<void(double, TickKind)>& visit) const;

    // Pixel offset of a value from the start of the axis, counted over `length` pixels.
    int OffsetOf(double value) const;

    // Label of a number tick: the value with Decimals decimals, divided by Scale, "k" appended when
    // thousands are in use.
    std::string NumberLabel(double value) const;

    // Label of a time tick (value in seconds) in the given time-text style.
    std::string TimeLabel(double value, int labelFormat) const;

private:
    void ChooseNumberStep(bool vertical, int charWidth, int textHeight);
};

// Where a label starts that would start at start, its ink reaching from inkFrom to inkTo past its start: moved whole so
// that the ink lies inside from..to when it would stand beyond either end; none when it is longer than the room.
std::optional<int> LabelStartInside(int start, int inkFrom, int inkTo, int from, int to);

// The labels along one ruler, placed one by one in the order the ruler draws them: each whole inside the room from..to
// and apart from those placed before it by gap pixels. A label that would stand beyond an end is moved whole inside, as
// long as the tick it names lies in the room (an end tick on the room's edge included). A label whose tick lies outside
// the room, one longer than the room and one that would overlap a label already placed are left out. Every ruler that
// places labels places them through one of these, so no two of them run into each other or are cut at an edge.
class LabelRow {
public:
    static constexpr int kGap = 4;

    LabelRow(int from, int to, int gap = kGap) : from_(from), to_(to), gap_(gap) {}

    // Where the label for the tick at tick starts that would start at start, its ink reaching from inkFrom to inkTo
    // past its start; none when it is left out. A label placed takes its span of the row.
    std::optional<int> Place(int tick, int start, int inkFrom, int inkTo);
    // Whether the ink from inkFrom to inkTo keeps the gap to every label placed (the room is not asked).
    bool Free(int inkFrom, int inkTo) const;

private:
    int from_;
    int to_;
    int gap_;
    std::vector<std::pair<int, int>> taken_; // the ink spans placed, [from, to)
};

// The decibel label steps of the wave box: a negative step in decibels, a phase and a decimal count.
void DecibelStepDown(double& step, int& phase, int& decimals);
void DecibelStepUp(double& step, int& phase, int& decimals);

// Layout of the logarithmic frequency ruler: places as many labels as fit whole inside its width without overlap, upper
// decades first. The text width is measured by the caller's function, so the same layout serves painting and tests.
class LogAxisLayout {
public:
    struct Label {
        double value;
        int x;        // offset from the ruler's left edge
        int textLeft; // centred on x, or moved whole inside the ruler at its ends
        std::string text;
    };

    LogAxisLayout(int width, double low, double high, bool thousands, std::function<int(const std::string&)> textWidth);

    // trunc((log10(value) - log10(low)) * width / (log10(high) - log10(low)) + 0.5); 0 for value <= 0.
    int PositionOf(double value) const;

    // The labels drawn, in placing order.
    const std::vector<Label>& Labels() const { return labels_; }

private:
    void LabelRange(double from, double to, int depth);
    bool PlaceLabel(double value, int k);

    int width_;
    bool thousands_;
    double low_;
    double high_;
    LabelRow row_; // over the ruler's width, labels apart by LabelRow::kGap
    std::function<int(const std::string&)> textWidth_;
    std::vector<Label> labels_;
};

// Fixed-point text of a value in the C locale, whatever the process locale says.
std::string FormatFixed(double value, int decimals);
