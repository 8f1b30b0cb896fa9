// Fuzzes the strict settings.json reader and what loading does with its result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_file.h"
#include "settings/shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = tarvik::parse_settings_document(bytes);
  if (doc) {
    tarvik::build_cart_bank(doc->carts);
    auto shortcuts = tarvik::validate_shortcuts(doc->shortcuts);
    // The validated list has a fixed length, however many shortcuts the document held.
    if (shortcuts.size() != tarvik::kShortcutActionCount) __builtin_trap();
    // The range test is written as a negated "inside", so a NaN volume, for which both comparisons
    // are false, traps too. Shortcut 19 is still allowed.
    for (const auto& pad : doc->carts.pads)
      if (!(pad.volume >= 0.0f && pad.volume <= 1.0f) || pad.shortcut > 19) __builtin_trap();
  }
  return 0;
}
