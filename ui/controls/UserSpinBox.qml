import QtQuick
import QtQuick.Controls

SpinBox {
}
