// Section 7: the saved broadcast servers. Pick the one to edit, add one,
// remove the selected one after a confirmation, and edit its fields; every
// user edit is one call (edit_server_<field>), which sets the value and saves
// the server, there is no apply button. While
// broadcasting only the pick works, and a notice says why.
//
// Boxes are padded and spaced 8. Each cell takes its preferred height; a row
// puts its children side by side, each grown (or shrunk, never below its
// minimum) by the same amount from its preferred width (ServersLayout.js).
// The page reports its minimum and preferred height and its minimum width.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ
import "ServersLayout.js" as Boxes

SettingsPage {
    id: page
    objectName: "page_" + section

    readonly property real contentWidth: width - 16

    // A field's minimum raised to `floor`, and its preferred size within it.
    function raised(own, floor) { return Math.max(own, floor) }

    // Cells from the top, each with its preferred and minimum height.
    readonly property var cells: [heading, validationSlot, noticeSlot, serverCombo, serverButtons, nameGroup,
                                  addressRow, mountRow, accountRow, statusEdit, detailsSlot]
    function visibleCells() { return cells.filter((c) => c.visible) }
    implicitHeight: Boxes.along(visibleCells().map((c) => c.preferredHeight))
    Layout.minimumHeight: Boxes.along(visibleCells().map((c) => c.minimumHeight))
    Layout.minimumWidth: Math.max(...visibleCells().map((c) => c.minimumWidth)) + 16

    Connections {
        target: settingsWindow
        function onServer_name_focus_requested() { nameEdit.takeFocusSelected() }
    }

    // A button that gives way to others names its successor first; the
    // successor takes the focus as the row shows it, so the presenter is
    // never left on a control that is gone.
    property Item handOnTo: null
    function takeFocusIfHandedOn(slot) {
        if (handOnTo !== slot) return
        handOnTo = null
        slot.item.forceActiveFocus(Qt.TabFocusReason)
    }

    Column {
        id: column
        x: 8
        y: 8
        spacing: 8

        WindowText {
            id: heading
            objectName: "heading"
            text: qsTr("Broadcast servers")
            readonly property real preferredHeight: implicitHeight
            readonly property real minimumHeight: implicitHeight
            readonly property real minimumWidth: implicitWidth
        }

        Loader {
            id: validationSlot
            objectName: "validation_status_slot"
            active: settingsWindow.server_validation_text !== ""
            visible: active
            width: Math.max(page.contentWidth, minimumWidth)
            sourceComponent: ServerValidationStatus {}
            readonly property real preferredHeight: item ? page.raised(item.implicitHeight, 32) : 0
            readonly property real minimumHeight: 32
            readonly property real minimumWidth: 160
            onLoaded: item.height = Qt.binding(() => validationSlot.preferredHeight)
        }

        Loader {
            id: noticeSlot
            objectName: "disconnect_notice_slot"
            active: settingsWindow.broadcast_active
            visible: active
            width: page.contentWidth
            sourceComponent: DisconnectFirstNotice {}
            // The notice wraps at the content width: its height is the wrapped text's.
            readonly property real preferredHeight: item ? item.implicitHeight : 0
            readonly property real minimumHeight: preferredHeight
            readonly property real minimumWidth: 0
        }

        UserComboBox {
            id: serverCombo
            objectName: "server_combo"
            width: Math.max(page.contentWidth, minimumWidth)
            height: preferredHeight
            model: settingsWindow.server_names
            programIndex: settingsWindow.selected_server
            available: settingsWindow.server_count > 0
            Accessible.name: qsTr("Configured broadcast servers")
            readonly property real preferredHeight: page.raised(implicitHeight, 32)
            readonly property real minimumHeight: 32
            readonly property real minimumWidth: 32
            onUserActivated: (index) => settingsWindow.edit_selected_server(index)
        }

        Item {
            id: serverButtons
            objectName: "server_buttons"
            width: page.contentWidth
            height: preferredHeight
            readonly property var buttons: [addServerButton, removeSlot, confirmSlot, cancelSlot].filter((b) => b.visible)
            readonly property var widths: Boxes.share(buttons.map((b) => b.preferredWidth), buttons.map(() => 32),
                                                      width - 16 - 8 * (buttons.length - 1))
            readonly property real preferredHeight: Math.max(...buttons.map((b) => page.raised(b.implicitHeight, 32))) + 16
            readonly property real minimumHeight: 48
            readonly property real minimumWidth: Boxes.along(buttons.map(() => 32))
            function place(b) {
                const at = buttons.indexOf(b)
                let x = 8
                for (let i = 0; i < at; ++i) x += widths[i] + 8
                return x
            }

            UserButton {
                id: addServerButton
                objectName: "add_server_button"
                x: serverButtons.place(this)
                y: 8
                width: serverButtons.widths[0]
                height: Math.max(serverButtons.height - 16, 32)
                text: qsTr("Add server")
                Accessible.name: text
                available: !settingsWindow.broadcast_active
                readonly property real preferredWidth: page.raised(implicitWidth, 32)
                onActivated: settingsWindow.invoke_add_broadcast_server()
            }
            Loader {
                id: removeSlot
                active: !settingsWindow.server_removal_pending
                visible: active
                x: serverButtons.place(this)
                y: 8
                width: serverButtons.widths[serverButtons.buttons.indexOf(this)] || 0
                height: Math.max(serverButtons.height - 16, 32)
                sourceComponent: RemoveServerButton { onHandingOn: page.handOnTo = confirmSlot }
                onLoaded: page.takeFocusIfHandedOn(this)
                readonly property real preferredWidth: item ? page.raised(item.implicitWidth, 32) : 0
            }
            Loader {
                id: confirmSlot
                active: settingsWindow.server_removal_pending
                visible: active
                x: serverButtons.place(this)
                y: 8
                width: serverButtons.widths[serverButtons.buttons.indexOf(this)] || 0
                height: Math.max(serverButtons.height - 16, 32)
                sourceComponent: ConfirmServerRemovalButton {}
                onLoaded: page.takeFocusIfHandedOn(this)
                readonly property real preferredWidth: item ? page.raised(item.implicitWidth, 32) : 0
            }
            Loader {
                id: cancelSlot
                active: settingsWindow.server_removal_pending
                visible: active
                x: serverButtons.place(this)
                y: 8
                width: serverButtons.widths[serverButtons.buttons.indexOf(this)] || 0
                height: Math.max(serverButtons.height - 16, 32)
                sourceComponent: CancelServerRemovalButton { onHandingOn: page.handOnTo = removeSlot }
                readonly property real preferredWidth: item ? page.raised(item.implicitWidth, 32) : 0
            }
        }

        // The label keeps its text width, the field takes the rest.
        Item {
            id: nameGroup
            objectName: "name_group"
            width: page.contentWidth
            height: preferredHeight
            readonly property real preferredHeight: Math.max(nameLabel.implicitHeight, page.raised(nameEdit.implicitHeight, 32)) + 16
            readonly property real minimumHeight: Math.max(nameLabel.implicitHeight, 32) + 16
            readonly property real minimumWidth: Boxes.along([nameLabel.implicitWidth, 160])

            WindowText {
                id: nameLabel
                objectName: "name_label"
                x: 8
                y: 8
                width: implicitWidth
                height: nameGroup.height - 16
                text: qsTr("Server name")
            }
            UserTextField {
                id: nameEdit
                objectName: "name_edit"
                x: nameLabel.x + nameLabel.width + 8
                y: 8
                width: Math.max(160, nameGroup.width - 24 - nameLabel.width)
                height: Math.max(nameGroup.height - 16, 32)
                text: settingsWindow.server_name
                available: !settingsWindow.broadcast_active && settingsWindow.server_count > 0
                Accessible.name: qsTr("Broadcast server name")
                onEdited: (text) => { settingsWindow.edit_server_name(text) }
            }
        }

        ServerFieldRow {
            id: addressRow
            objectName: "address_row"
            width: page.contentWidth
            first: hostGroup
            second: portGroup

            ServerFieldColumn {
                id: hostGroup
                objectName: "host_group"
                label: qsTr("Server hostname")
                labelName: "host_label"
                field: hostEdit
                problem: settingsWindow.server_host_problem
                fieldFloor: 160
                heightFloor: 32
                UserTextField {
                    id: hostEdit
                    objectName: "host_edit"
                    text: settingsWindow.server_host
                    available: !settingsWindow.broadcast_active
                    Accessible.name: qsTr("Broadcast server hostname")
                    problem: hostGroup.problem
                    onEdited: (text) => { settingsWindow.edit_server_host(text) }
                }
            }
            ServerFieldColumn {
                id: portGroup
                objectName: "port_group"
                label: qsTr("Port")
                labelName: "port_label"
                field: portSpin
                problem: settingsWindow.server_port_problem
                fieldFloor: 128
                heightFloor: 30
                UserSpinBox {
                    id: portSpin
                    objectName: "port_spin"
                    from: 1
                    to: 65535
                    programValue: settingsWindow.server_port
                    problem: portGroup.problem
                    enabled: !settingsWindow.broadcast_active
                    Accessible.name: qsTr("Broadcast port")
                    onUserModified: (value) => { settingsWindow.edit_server_port(value) }
                }
            }
        }

        ServerFieldRow {
            id: mountRow
            objectName: "mount_row"
            width: page.contentWidth
            first: mountGroup
            second: tlsCheck

            ServerFieldColumn {
                id: mountGroup
                objectName: "mount_group"
                label: qsTr("Mountpoint")
                labelName: "mount_label"
                field: mountEdit
                problem: settingsWindow.server_mount_problem
                fieldFloor: 160
                heightFloor: 32
                UserTextField {
                    id: mountEdit
                    objectName: "mount_edit"
                    text: settingsWindow.server_mount
                    available: !settingsWindow.broadcast_active
                    Accessible.name: qsTr("Broadcast mountpoint")
                    problem: mountGroup.problem
                    onEdited: (text) => { settingsWindow.edit_server_mount(text) }
                }
            }
            UserCheckBox {
                id: tlsCheck
                objectName: "tls_check"
                text: qsTr("Use TLS encryption")
                Accessible.name: text
                programChecked: settingsWindow.server_tls
                available: !settingsWindow.broadcast_active
                readonly property real preferredWidth: implicitWidth
                readonly property real minimumWidth: implicitWidth
                readonly property real preferredHeight: page.raised(implicitHeight, 18)
                readonly property real minimumHeight: 18
                onUserToggled: (checked) => { settingsWindow.edit_server_tls(checked) }
            }
        }

        ServerFieldRow {
            id: accountRow
            objectName: "account_row"
            width: page.contentWidth
            first: usernameGroup
            second: passwordGroup

            ServerFieldColumn {
                id: usernameGroup
                objectName: "username_group"
                label: qsTr("DJ username")
                labelName: "username_label"
                field: usernameEdit
                problem: settingsWindow.server_username_problem
                fieldFloor: 160
                heightFloor: 32
                UserTextField {
                    id: usernameEdit
                    objectName: "username_edit"
                    text: settingsWindow.server_username
                    available: !settingsWindow.broadcast_active
                    Accessible.name: qsTr("Broadcast DJ username")
                    problem: usernameGroup.problem
                    onEdited: (text) => { settingsWindow.edit_server_username(text) }
                }
            }
            ServerFieldColumn {
                id: passwordGroup
                objectName: "password_group"
                label: qsTr("Password")
                labelName: "password_label"
                field: passwordField
                problem: settingsWindow.server_password_problem
                fieldFloor: 160
                heightFloor: 32
                // The field offers no preferred size of its own.
                fieldPreferredWidth: 0
                fieldPreferredHeight: 32
                ServerPasswordField {
                    id: passwordField
                    objectName: "password_field"
                    text: settingsWindow.server_password
                    enabled: !settingsWindow.broadcast_active
                    problem: passwordGroup.problem
                    onEdited: { settingsWindow.edit_server_password(passwordField.text) }
                }
            }
        }

        StatusField {
            id: statusEdit
            objectName: "status_edit"
            width: Math.max(page.contentWidth, 160)
            height: preferredHeight
            statusText: settingsWindow.broadcast_connection_text
            Accessible.name: qsTr("Broadcast connection status")
            readonly property real preferredHeight: page.raised(implicitHeight, 32)
            readonly property real minimumHeight: 32
            readonly property real minimumWidth: 160
        }

        Loader {
            id: detailsSlot
            objectName: "connection_details_slot"
            active: settingsWindow.server_connection_details !== ""
            visible: active
            width: page.contentWidth
            height: 72
            sourceComponent: ServerConnectionDetails {}
            readonly property real preferredHeight: 72
            readonly property real minimumHeight: 72
            readonly property real minimumWidth: 0
        }
    }
}
