// The server choice dialog: a pure view of the ServerChoiceDialog facade
// (context property `dialog`). A description, the list of saved servers
// (one ServerChoiceRow each), the read-only status field and the two buttons.
// The key scope takes what the focused control leaves: Escape cancels, any
// other key goes to the global shortcuts. Each showing starts on the first
// server that can be ticked, whatever had the focus when the dialog last
// closed; Tab goes round the controls only (the key scope is no stop of its
// own, so Tab after Cancel comes back to the first server).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Window {
    id: window
    objectName: "server_choice_window"
    title: qsTr("Choose broadcast servers")
    width: 520
    height: 360
    minimumWidth: 420
    minimumHeight: 260
    visible: false
    color: dialog.theme_background
    // The text colour the shared components read from their window.
    readonly property color theme_foreground: dialog.theme_foreground
    // A title-bar close only hides the window.
    onClosing: (close) => { close.accepted = true }
    // The first control takes the focus once the window is active: a screen
    // reader then says the window's title, then that control. A focus given
    // before would reach it ahead of the window and be the only thing said.
    property bool focusOnActive: false
    onVisibleChanged: {
        focusOnActive = visible && !active
        if (visible && active) focusFirstControl()
    }
    onActiveChanged: {
        if (active && focusOnActive) {
            focusOnActive = false
            focusFirstControl()
        }
    }

    // The first enabled row; with none, "Connect selected servers" (which
    // then says why nothing connects). Tab's reason draws the focus frame.
    function focusFirstControl() {
        for (let i = 0; i < rowsRepeater.count; ++i) {
            const row = rowsRepeater.itemAt(i)
            if (row && row.enabled) {
                row.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        connectButton.forceActiveFocus(Qt.TabFocusReason)
    }

    FocusScope {
        id: keyScope
        objectName: "key_scope"
        anchors.fill: parent
        // Holds the keys while no control has the focus.
        focus: true
        activeFocusOnTab: false
        Keys.onPressed: (event) => { event.accepted = dialog.route_key(event.key, event.modifiers, event.isAutoRepeat) }

        ColumnLayout {
            id: column
            objectName: "main_column"
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            Label {
                objectName: "description"
                Layout.fillWidth: true
                text: qsTr("Select the stations that should receive the same program mix.")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: dialog.theme_foreground
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ScrollView {
                id: list
                objectName: "server_list"
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                ScrollBar.vertical: ScrollBar {
                    objectName: "server_list_scroll_bar"
                    parent: list
                    x: list.mirrored ? 0 : list.width - width
                    y: list.topPadding
                    height: list.availableHeight
                    active: list.ScrollBar.horizontal.active
                    policy: ScrollBar.AsNeeded
                }
                contentWidth: availableWidth
                contentHeight: rows.implicitHeight + 16
                clip: true

                ColumnLayout {
                    id: rows
                    objectName: "server_rows"
                    x: 8
                    y: 8
                    width: list.availableWidth - 16
                    spacing: 8

                    Repeater {
                        id: rowsRepeater
                        objectName: "server_rows_repeater"
                        model: dialog.server_choices
                        delegate: ServerChoiceRow {
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            UserTextField {
                id: statusField
                objectName: "selection_status"
                Layout.fillWidth: true
                readOnly: true
                text: dialog.status_text
                Accessible.name: qsTr("Server selection status")
                Accessible.readOnly: true
                // An accessibility client's set-value writes the text of a
                // read-only field; the field goes on showing the status.
                onTextChanged: if (text !== dialog.status_text) text = Qt.binding(() => dialog.status_text)
            }

            RowLayout {
                objectName: "button_row"
                Layout.fillWidth: true
                Layout.margins: 8
                spacing: 8

                UserButton {
                    id: connectButton
                    objectName: "connect_button"
                    Layout.fillWidth: true
                    text: qsTr("Connect selected servers")
                    Accessible.name: text
                    onActivated: dialog.invoke_connect_selected_servers()
                }
                UserButton {
                    objectName: "cancel_button"
                    Layout.fillWidth: true
                    text: qsTr("Cancel")
                    Accessible.name: text
                    onActivated: dialog.invoke_cancel_requested()
                }
            }
        }
    }
}
