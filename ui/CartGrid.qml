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

    CartPadRows { id: rows; model: grid.pad_rows }
    // The pads by index, so that a changed row reaches its own pad alone.
    property var _pads: []
    Connections {
        target: rows
        function onRows_changed(first, last) {
            const pads = grid._pads
            for (let i = Math.max(first, 0), end = Math.min(last, pads.length - 1); i <= end; ++i)
                if (pads[i]) pads[i].read_row()
        }
    }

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
                            // The fields of its row the pad shows, copied when
                            // its row changed: a binding re-runs only when its
                            // own field changed.
                            property string caption
                            property string label
                            property string status
                            property string error
                            property bool loaded
                            property bool loading
                            property bool sounding: false  // playing or prelistening
                            // The last status line shown, kept while hidden so
                            // showing it again lays nothing out.
                            property string status_shown
                            readonly property string caption_name: grid.pad_name_prefix + pad_index + "_caption"
                            readonly property string spare_name: caption_name + "_spare"
                            function read_row() {
                                const r = rows.row_now(pad_index)
                                pad.caption = r.caption
                                pad.label = r.label
                                const status = r.status
                                pad.status = status
                                if (status !== "") pad.status_shown = status
                                pad.error = r.error
                                pad.loaded = r.loaded
                                pad.loading = r.loading
                                pad.sounding = r.playing || r.prelistening
                            }
                            Component.onCompleted: {
                                grid._pads[pad_index] = pad
                                read_row()
                            }
                            Component.onDestruction: if (grid._pads[pad_index] === pad) grid._pads[pad_index] = null
                            objectName: grid.pad_name_prefix + pad_index
                            Layout.fillWidth: true
                            Layout.minimumWidth: 0
                            Layout.preferredWidth: 0
                            Layout.minimumHeight: 32
                            Layout.preferredHeight: Math.max(32, implicitHeight)
                            Layout.alignment: Qt.AlignTop
                            clip: true
                            checkable: false
                            text: caption
                            available: loaded && !loading
                            Accessible.name: label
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
                                visible: pad.sounding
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
                                // caption out again in another weight. The one
                                // shown is "{prefix}{index}_caption".
                                PadCaption {
                                    objectName: pad.sounding ? pad.spare_name : pad.caption_name
                                    visible: !pad.sounding
                                    text: pad.text
                                    color: restingPalette.palette.buttonText
                                }
                                PadCaption {
                                    objectName: pad.sounding ? pad.caption_name : pad.spare_name
                                    visible: pad.sounding
                                    text: pad.text
                                    font.weight: 700
                                    color: restingPalette.palette.highlightedText
                                }
                                Label {
                                    objectName: grid.pad_name_prefix + pad.pad_index + "_status"
                                    width: parent.width
                                    visible: pad.status !== ""
                                    text: pad.status_shown
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 4
                                    elide: Text.ElideRight
                                    horizontalAlignment: Text.AlignHCenter
                                    font.pixelSize: 10
                                    color: pad.sounding ? restingPalette.palette.highlightedText
                                                        : pad.error !== "" ? grid.failureColour : restingPalette.palette.buttonText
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
