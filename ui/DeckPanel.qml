// Stand-in for the deck panel: its inputs and callbacks as the main window
// binds them, its caption, and the deck volume slider that the focus
// requests for a deck land on (objectName "deck_volume_slider").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: panel
    property var deck_row
    property var other_deck_row
    property string deck_name
    property bool queue_active: false
    property bool headphones_available: false
    // Invoked with the typed BPM; returns the status text ("" when applied).
    property var apply_bpm: function(text) { return "" }

    signal load_file()
    signal play_pause()
    signal stop()
    signal prelisten()
    signal seek(real seconds)
    signal volume_changed(real percent)
    signal tempo_changed(real percent)
    signal match_tempo()
    signal adjust_bpm(int action)

    implicitWidth: column.implicitWidth
    // About the height of the finished panel, so the scrolled column behaves as it will.
    implicitHeight: Math.max(240, column.implicitHeight)
    Accessible.role: Accessible.Grouping
    Accessible.name: deck_name

    ColumnLayout {
        id: column
        width: parent.width

        Loader {
            active: panel.deck_name !== ""
            visible: active
            sourceComponent: Label {
                text: panel.deck_name
                font.weight: 600
                textFormat: Text.PlainText
                color: mainWindow.theme_foreground
                Accessible.ignored: true
            }
        }
        Label {
            Layout.fillWidth: true
            text: panel.deck_row ? panel.deck_row.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: mainWindow.theme_foreground
        }
        UserSlider {
            objectName: "deck_volume_slider"
            Layout.fillWidth: true
            from: 0
            to: 100
            programValue: panel.deck_row ? panel.deck_row.volume : 0
            Accessible.name: qsTr("Deck volume")
            onUserMoved: (value) => panel.volume_changed(value)
        }
    }
}
