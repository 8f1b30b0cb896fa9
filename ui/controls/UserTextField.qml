import QtQuick
import QtQuick.Controls

TextField {
}
