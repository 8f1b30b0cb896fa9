import QtQuick
import QtQuick.Controls

Window {
    title: "Tarvik DJ"
    width: 980
    height: 800
}
