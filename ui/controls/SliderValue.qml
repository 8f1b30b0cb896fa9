// The whole number a slider stands at, shown beside it. It follows the
// slider's own value, so a drag or a key shows at once; it is as wide as the
// widest value of the range, so the slider keeps its width as the value
// changes. A screen reader reads the value from the slider itself.
//
//   RowLayout { UserSlider { id: s } SliderValue { slider: s } }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "WholeNumber.js" as WholeNumber

Label {
    id: label
    property Slider slider: null

    text: slider ? WholeNumber.text(slider.value) : ""
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignRight
    color: Window.window && Window.window.theme_foreground !== undefined ? Window.window.theme_foreground : palette.windowText
    Layout.preferredWidth: Math.ceil(Math.max(low.advanceWidth, high.advanceWidth))
    Layout.fillHeight: true
    Accessible.ignored: true

    TextMetrics { id: low; font: label.font; text: label.slider ? WholeNumber.text(label.slider.from) : "" }
    TextMetrics { id: high; font: label.font; text: label.slider ? WholeNumber.text(label.slider.to) : "" }
}
