// Stepping and hint texts of the faders, kept free of widgets so that they can be checked on their own.
#pragma once

#include <string>
#include <string_view>

// The next multiple of step above value; a multiple less than a tenth of a step away is skipped, so
// 2.95 with step 1 goes to 4, not to a barely visible 3. A step that is not positive leaves value as it is.
double GoUp(double value, double step);

// The next multiple of step below value, with the same tenth-of-a-step skip (3 with step 1 gives 2).
double GoDown(double value, double step);

// Whether format holds exactly one floating-point conversion (%f, %F, %e, %E, %g, %G, %a or %A with
// optional flags, width, precision and an "l" length) and otherwise only text and "%%". Only such a
// format may be handed a double.
bool IsFloatHintFormat(std::string_view format);

// The value text of a fader's hint: format applied to value when it is a safe floating-point format,
// "%d%%" of the value truncated toward zero when format is empty, and the plain number otherwise.
// Always printed in the C locale.
std::string FormatHintValue(const std::string& format, double value);
