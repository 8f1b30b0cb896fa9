// Shortest decimal text of a 32-bit float, in the settings file's number form
// ("1.0", "0.8", "1e-7", "1.5e-7"); NaN and infinities become "null".
// Pure functions, any thread. Locale-independent (std::to_chars).
#pragma once

#include <string>

namespace tarvik {

// Appends the text form of `value` to `out`.
void append_float_text(std::string& out, float value);
std::string float_text(float value);

// `value` with exactly `decimals` digits after the point (0-6), halves rounded
// away from zero: (134.4, 2) "134.40", (-6.0206, 1) "-6.0". Not finite: "".
std::string fixed_text(double value, int decimals);

}  // namespace tarvik
