/*
 * Starts from default-constructed rows and overwrites a few fields; the others keep their
 * defaults.
 */
#include "windows/empty_rows.h"

namespace tarvik {

DeckRow empty_deck_row() {
  DeckRow row;
  row.time_text.clear();
  row.title.clear();
  row.volume = 0;
  return row;
}

CartPadRow empty_cart_pad_row() {
  CartPadRow row;
  row.volume = 0;
  return row;
}

}  // namespace tarvik
