// One bank of cart pads: the caption, then a frame (4 on every side) around
// two rows of four pads, 4 apart and packed at the top. 16 above the caption,
// 8 between caption and frame, 8 below. Pad i (4 x row + column) shows row i
// of pad_rows; a missing row gives a blank, disabled pad. The four pads of a
// row share its width equally, down to nothing, and are never under 32 high;
// a caption too long for its pad wraps and the pad grows.
//
//   CartGrid { title: qsTr("Effects"); pad_rows: mainWindow.effect_pads
//              onPad_clicked: (index) => mainWindow.invoke_play_cart(index, false) }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikDJ
import TarvikDJ.Windows

ColumnLayout {
    id: grid
    property string title
    property var pad_rows: null
    // Names the pads "{pad_name_prefix}{index}" for tests and tools.
    property string pad_name_prefix: "cart_pad_"
    signal pad_clicked(int index)
    // A failed pad's status line: dark red on light, light red on dark.
    readonly property color failureColour: Window.window && Window.window.theme_foreground !== undefined
                                           && Window.window.theme_foreground.hslLightness > 0.5 ? "#ff8a80" : "#b00020"

    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    // A pad's caption: the whole name, wrapped rather than cut.
    component PadCaption: Label {
        width: parent ? parent.width : 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font.weight: 400
        Accessible.ignored: true
    }
    // The window's own palette, which the sounding pads depart from.
    Control { id: restingPalette; visible: false; Layout.preferredWidth: 0; Layout.preferredHeight: 0 }

    // The caption, out of the accessibility tree: the group carries the name.
    Loader {
        objectName: grid.pad_name_prefix + "caption"
        Layout.fillWidth: true
        Layout.topMargin: 16
        active: grid.title !== ""
        visible: active
        sourceComponent: Label {
            text: grid.title
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 600
            color: Window.window && Window.window.theme_foreground !== undefined ? Window.window.theme_foreground : palette.windowText
            Accessible.ignored: true
        }
    }

    // The frame: the rows block inset by 4 on every side.
    Item {
        objectName: grid.pad_name_prefix + "frame"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: grid.title !== "" ? 0 : 16
        Layout.bottomMargin: 8
        implicitWidth: block.implicitWidth + 8
        implicitHeight: block.implicitHeight + 8
        Layout.minimumHeight: block.Layout.minimumHeight + 8

        ColumnLayout {
            id: block
            x: 4
            y: 4
            width: parent.width - 8
            height: implicitHeight
            spacing: 4

            Repeater {
                model: 2
                RowLayout {
                    id: padRow
                    required property int index
                    Layout.fillWidth: true
                    spacing: 8

                    Repeater {
                        model: 4
                        UserButton {
                            id: pad
                            required property int index
                            readonly property int pad_index: 4 * padRow.index + index
                            // Its row, field by field: a binding re-runs only
                            // when its own field changed.
                            CartPadView { id: view; model: grid.pad_rows; row: pad.pad_index }
                            objectName: grid.pad_name_prefix + pad_index
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            Layout.preferredWidth: 0
                            Layout.minimumHeight: 32
                            Layout.preferredHeight: Math.max(32, implicitHeight)
                            Layout.alignment: Qt.AlignTop
                            clip: true
                            checkable: false
                            text: view.caption
                            available: view.loaded && !view.loading
                            Accessible.name: view.label
                            onActivated: grid.pad_clicked(pad_index)
                            // A sounding pad is filled with the highlight and
                            // its caption bold, so it stands out at a glance.
                            // The fill lies over the style's background, inside
                            // its frame: a palette change would restyle the
                            // whole control at every start and stop.
                            Rectangle {
                                objectName: grid.pad_name_prefix + pad.pad_index + "_fill"
                                anchors.fill: parent
                                anchors.margins: 2
                                z: -0.5  // above the background (-1), under the caption
                                radius: 1
                                visible: view.sounding
                                color: restingPalette.palette.highlight
                            }
                            // The caption wraps rather than being cut; under
                            // it, what differs from a pad at rest (playing,
                            // loading, why the load failed).
                            contentItem: Column {
                                objectName: grid.pad_name_prefix + pad.pad_index + "_content"
                                spacing: 0
                                // The caption twice, at rest and bold, each laid
                                // out once for its text and width: a start or
                                // stop shows the other one rather than laying the
                                // caption out again in another weight. They are
                                // "{prefix}{index}_caption" and "..._caption_bold".
                                PadCaption {
                                    objectName: grid.pad_name_prefix + pad.pad_index + "_caption"
                                    visible: !view.sounding
                                    text: pad.text
                                    color: restingPalette.palette.buttonText
                                }
                                PadCaption {
                                    objectName: grid.pad_name_prefix + pad.pad_index + "_caption_bold"
                                    visible: view.sounding
                                    text: pad.text
                                    font.weight: 700
                                    color: restingPalette.palette.highlightedText
                                }
                                Label {
                                    objectName: grid.pad_name_prefix + pad.pad_index + "_status"
                                    width: parent.width
                                    visible: view.has_status
                                    text: view.status_shown
                                    textFormat: Text.PlainText
                                    // Whole, however many lines a failure's reason takes: the pad grows.
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignHCenter
                                    font.pixelSize: 10
                                    color: view.sounding ? restingPalette.palette.highlightedText
                                                        : view.failed ? grid.failureColour : restingPalette.palette.buttonText
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
