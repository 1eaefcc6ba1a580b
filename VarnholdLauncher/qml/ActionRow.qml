import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// A management action of the side column: a symbol and a title on a row that
// lights up under the pointer.
T.AbstractButton {
    id: row
    property string title
    property string symbol
    property string help
    property bool destructive: false
    readonly property bool hover: hovered

    text: title
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4
    implicitWidth: content.implicitWidth + 12
    implicitHeight: content.implicitHeight + 12
    padding: 6

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: help

    background: Rectangle {
        radius: 8
        color: row.hover && row.enabled ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
        border.width: row.visualFocus ? 1 : 0
        border.color: Theme.text2
    }

    contentItem: Row {
        id: content
        spacing: 10
        Icon {
            width: 18
            anchors.verticalCenter: parent.verticalCenter
            symbol: row.symbol
            color: row.destructive ? Theme.bad : Theme.text2
        }
        Text {
            objectName: "rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: row.destructive ? Theme.bad : Theme.text
            font.family: Theme.family
            font.pixelSize: Theme.body
        }
    }

    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help
    ToolTip.delay: 600
}
