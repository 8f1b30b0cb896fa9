// How the program reports the failure that ends it: one line on standard
// error, "Error: " and the failure text in double quotes, with backslash
// escapes for quotes, backslashes and control characters:
//
//   failure_line("a\"b\\c\n")   // Error: "a\"b\\c\n"  and a line break
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// The quoted form: \" \\ \n \r \t \0, other control characters as \u{7f}.
std::string quoted_text(std::string_view text);

std::string failure_line(std::string_view text);

}  // namespace tarvik
