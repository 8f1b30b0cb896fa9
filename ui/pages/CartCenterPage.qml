// Sections 5 and 6: one bank's pads in the cart slot editor, which is the
// whole page. Effects: slots 0-7, no ducking options. Liners (`liners`, set
// where the page is declared and never changed): slots 8-15 with them. The
// editor counts its bank's pads 0-7; the page adds the bank's offset before
// a slot reaches the window. The rows are the main window's own models, so a
// pad's change there shows here at once.
import QtQuick
import TarvikDJ

SettingsPage {
    id: page
    property bool liners: false
    readonly property int offset: liners ? 8 : 0
    objectName: "page_" + section
    implicitHeight: editor.implicitHeight

    CartSlotEditor {
        id: editor
        objectName: "cart_slot_editor"
        width: page.width
        height: page.height
        slot_names: page.liners ? settingsWindow.liners_slot_names : settingsWindow.effects_slot_names
        shortcut_choices: settingsWindow.cart_shortcut_choices
        pad_rows: page.liners ? settingsWindow.liners_pads : settingsWindow.effects_pads
        prelisten_available: settingsWindow.headphones_ready
        duck_depth_db: settingsWindow.cart_duck_depth
        ducking_allowed: page.liners
        theme_foreground: settingsWindow.theme_foreground

        onLoad_cart_sound: (slot) => settingsWindow.invoke_load_cart_sound(slot + page.offset)
        onClear_cart_slot: (slot) => settingsWindow.invoke_clear_cart_slot(slot + page.offset)
        onPlay_cart: (slot, prelisten) => settingsWindow.invoke_play_cart(slot + page.offset, prelisten)
        onSet_cart_name: (slot, name) => settingsWindow.invoke_set_cart_name(slot + page.offset, name)
        onSet_cart_shortcut: (slot, choice) => settingsWindow.invoke_set_cart_shortcut(slot + page.offset, choice)
        onStep_cart_shortcut: (slot, choice) => settingsWindow.invoke_step_cart_shortcut(slot + page.offset, choice)
        onSet_cart_volume: (slot, value) => settingsWindow.invoke_set_cart_volume(slot + page.offset, value)
        onSet_cart_duck: (slot, duck) => settingsWindow.invoke_set_cart_duck(slot + page.offset, duck)
        onSet_cart_duck_depth: (db) => settingsWindow.invoke_set_cart_duck_depth(db)
    }
}
