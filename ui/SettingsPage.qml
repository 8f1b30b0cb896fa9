// What every settings page is built on. The page column gives the page the
// column's width less its margins and asks it for two heights at that width:
// implicitHeight (preferred) and Layout.minimumHeight (the least it can live
// with; by default its preferred height). `section` is the slot it was loaded in.
import QtQuick
import QtQuick.Layouts

Item {
    property int section: -1
    Layout.minimumHeight: implicitHeight
}
