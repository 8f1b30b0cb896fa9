// Section 4: automatic music ducking on or off, the ducker's status and its
// four settings, each a value label over a slider. Every change stores the
// value in the settings window and reports all five (unrounded); the sliders
// stay movable while ducking is off. The height does not depend on the width.
import QtQuick
import TarvikDJ
import "../controls/WholeNumber.js" as WholeNumber

SettingsPage {
    id: page
    objectName: "page_" + section
    implicitHeight: column.implicitHeight + 16

    function wholeText(value) { return WholeNumber.text(value) }

    Column {
        id: column
        x: 8
        y: 8
        width: Math.max(0, page.width - 16)
        spacing: 8

        UserCheckBox {
            objectName: "ducking_toggle"
            width: column.width
            height: Math.max(implicitHeight, 18)
            text: qsTr("Reduce music when speaking")
            Accessible.name: text
            programChecked: settingsWindow.ducking_enabled
            onUserToggled: (checked) => settingsWindow.edit_ducking_enabled(checked)
        }
        WindowText {
            objectName: "ducking_status_line"
            width: column.width
            clip: true
            text: settingsWindow.ducking_status_text
        }

        WindowText {
            objectName: "threshold_label"
            width: column.width
            clip: true
            text: qsTr("Voice threshold") + ": " + page.wholeText(settingsWindow.ducking_threshold) + " dBFS"
        }
        DuckingSlider {
            objectName: "threshold_slider"
            from: -60
            to: -20
            programValue: settingsWindow.ducking_threshold
            Accessible.name: qsTr("Voice threshold in dBFS")
            onUserMoved: (value) => settingsWindow.edit_ducking_threshold(value)
        }

        WindowText {
            objectName: "reduction_label"
            width: column.width
            clip: true
            text: qsTr("Music reduction") + ": " + page.wholeText(settingsWindow.ducking_reduction) + " dB"
        }
        DuckingSlider {
            objectName: "reduction_slider"
            from: -24
            to: -3
            programValue: settingsWindow.ducking_reduction
            Accessible.name: qsTr("Music reduction in decibels")
            onUserMoved: (value) => settingsWindow.edit_ducking_reduction(value)
        }

        WindowText {
            objectName: "attack_label"
            width: column.width
            clip: true
            text: qsTr("Attack") + ": " + page.wholeText(settingsWindow.ducking_attack) + " ms"
        }
        DuckingSlider {
            objectName: "attack_slider"
            from: 20
            to: 500
            programValue: settingsWindow.ducking_attack
            Accessible.name: qsTr("Ducking attack in milliseconds")
            onUserMoved: (value) => settingsWindow.edit_ducking_attack(value)
        }

        WindowText {
            objectName: "recovery_label"
            width: column.width
            clip: true
            text: qsTr("Music recovery") + ": " + page.wholeText(settingsWindow.ducking_recovery) + " ms"
        }
        DuckingSlider {
            objectName: "recovery_slider"
            from: 100
            to: 3000
            programValue: settingsWindow.ducking_recovery
            Accessible.name: qsTr("Ducking recovery in milliseconds")
            onUserMoved: (value) => settingsWindow.edit_ducking_recovery(value)
        }
    }

    // The four sliders alike: the page's width, at least 20 px tall, keys
    // and accessibility moving by 1 while a reader is told the finer step.
    component DuckingSlider: UserSlider {
        width: column.width
        height: Math.max(implicitHeight, 20)
        accessibleStep: Math.min(1, (to - from) / 100)
    }
}
