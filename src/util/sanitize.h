// sanitize_text: the check every typed or tag-read text passes before it goes
// on air, into a deck title or into a cart pad name. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// Drops C0/C1 control characters, keeps at most 512 code points, then trims
// Unicode white space from both ends. The text is decoded lossily (see
// util/utf8.h), so the result is always valid UTF-8.
std::string sanitize_text(std::string_view text);

}  // namespace tarvik
