#include "display/AxisLayout.h"

#include "engine/NumText.h"

std::string AxisScale::TimeLabel(double value, int labelFormat) const
{
    // The time routine cuts its texts to its own buffer size; the label itself is a string.
    char text[kNumTextSize] = {};
    FormatTimeText(value + kAxisEpsilon, text, -Decimals, labelFormat);
    std::string label(text);
    label = label.substr(0, label.find(' '));
    if (Thousands && Scale > 1)
        label += 'k';
    return label;
}
