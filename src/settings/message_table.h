// Run-time message table: turns an English status or error text into the
// user's language just before it is shown. Exactly "es" selects Spanish; every
// other code returns the English text. Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

std::string localize(std::string_view language, std::string_view english);

// Number of exact pairs (for tests of the table's integrity).
std::size_t message_table_size();

}  // namespace tarvik
