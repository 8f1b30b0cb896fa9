// Values on their way between the windows and the layers below: UTF-8 texts
// as the windows' QString, and the deck numbers the windows hand back.
#pragma once

#include <QString>
#include <string_view>

#include "settings/message_table.h"
#include "util/engine_constants.h"

namespace tarvik {

inline QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An English text in the given window language.
inline QString localized(std::string_view language, std::string_view english) {
  return qtext(localize(language, english));
}

// Decks are 0 and 1; a negative number is out of range too.
inline bool valid_deck(int deck) { return static_cast<unsigned>(deck) <= 1u; }

}  // namespace tarvik
