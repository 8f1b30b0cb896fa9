// Shortest decimal text of a 32-bit float, in the settings file's number form
// ("1.0", "0.8", "1e-7", "1.5e-7"); NaN and infinities become "null".
// Pure functions, any thread. Locale-independent (std::to_chars).
#pragma once

#include <string>

namespace tarvik {

// Appends the text form of `value` to `out`.
void append_float_text(std::string& out, float value);
std::string float_text(float value);

}  // namespace tarvik
