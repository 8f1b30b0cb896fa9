// A drop-down that reports the user's choice once as userActivated(index).
// The program chooses through programIndex; after the model changes the index
// is set again, so a refreshed list keeps showing the program's choice.
import QtQuick
import QtQuick.Controls

ComboBox {
    id: control
    property int programIndex: 0
    signal userActivated(int index)
    Accessible.role: Accessible.ComboBox

    textRole: "display"
    currentIndex: programIndex
    onActivated: (index) => userActivated(index)
    onCountChanged: currentIndex = Qt.binding(() => programIndex)
}
