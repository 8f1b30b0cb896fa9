// Values on their way between the windows and the layers below: UTF-8 texts
// as the windows' QString, and the deck numbers the windows hand back.
#pragma once

#include <QString>
#include <string_view>

#include "settings/message_table.h"

namespace tarvik {

inline QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An English text in the given window language.
inline QString localized(std::string_view language, std::string_view english) {
  return qtext(localize(language, english));
}

// The windows show a level, a volume or the crossfader as a percent: 0..1 is
// 0..100 (the crossfader's -1..1 is -100..100). Neither clamps.
constexpr float shown_percent(float level) { return level * 100.0f; }
constexpr float level_from_percent(float percent) { return percent / 100.0f; }

// Decks are 0 and 1; a negative number is out of range too.
inline bool valid_deck(int deck) { return static_cast<unsigned>(deck) <= 1u; }

}  // namespace tarvik
