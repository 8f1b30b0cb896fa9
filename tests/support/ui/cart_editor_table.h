// The cart editor's elements for screen readers, in their tree order, as the
// cart view test and the cart centre pages check them: the Liners editor
// shows the ducking rows too.
#pragma once

#include <string_view>
#include <vector>

#include "tests/support/ui/accessible_table.h"

namespace tarvik::test {

// Filters one fixed list instead of keeping two, so both variants share the same wording and
// relative order. With ducking the result has 13 rows; without it 10, and hint_text then follows
// volume_slider directly.
inline std::vector<AccessibleElement> cart_editor_table(bool with_ducking) {
  // Row order matters: expect_tree_order compares neighbouring elements in the order given here.
  // The rows hold pointers to string literals, so the copies returned stay valid after the vector
  // they came from is gone.
  static const AccessibleElement all[] = {
      {"slot_combo", QAccessible::ComboBox, "Cart slot to configure", "Botón de la cartuchera a configurar"},
      {"load_button", QAccessible::Button, "Load sound…", "Cargar sonido…"},
      {"clear_button", QAccessible::Button, "Clear slot", "Vaciar botón"},
      {"prelisten_button", QAccessible::Button, "Prelisten", "Preescuchar"},
      {"name_label", QAccessible::StaticText, "Name", "Nombre"},
      {"name_edit", QAccessible::EditableText, "Cart name", "Nombre del sonido"},
      {"shortcut_combo", QAccessible::ComboBox, "Cart shortcut", "Atajo del sonido"},
      {"volume_label", QAccessible::StaticText, "Cart volume", "Volumen del sonido"},
      {"volume_slider", QAccessible::Slider, "Cart volume", "Volumen del sonido"},
      {"duck_check", QAccessible::CheckBox, "Lower music while playing", "Bajar la música al reproducir"},
      {"duck_depth_label", QAccessible::StaticText, "Music reduction (dB)", "Reducción de música (dB)"},
      {"duck_depth_slider", QAccessible::Slider, "Music reduction (dB)", "Reducción de música (dB)"},
      {"hint_text", QAccessible::StaticText, "F1–F8: effects · 1–8: liners. Numbers remain editable in text fields.",
       "F1–F8: efectos · 1–8: pisadores. Los números se pueden escribir en los campos de texto."},
  };
  std::vector<AccessibleElement> table;
  // The objectName prefix alone decides: duck_check, duck_depth_label and duck_depth_slider drop
  // out, and so would a new row whose name starts with "duck".
  for (const auto& e : all)
    if (with_ducking || !std::string_view(e.name).starts_with("duck")) table.push_back(e);
  return table;
}

}  // namespace tarvik::test
