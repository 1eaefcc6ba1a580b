import QtQuick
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
    }
    FocusRing { controlRadius: 8; gap: 0 }
    // Return and Enter press a focused control, as Space does; taking them
    // here keeps the page's Return shortcut from firing its main button.
    Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        id: content
        spacing: 10
        Icon {
            width: 18
            anchors.verticalCenter: parent.verticalCenter
            symbol: row.symbol
            color: row.destructive ? Theme.bad : Theme.text2
        }
        BodyText {
            objectName: "rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: row.destructive ? Theme.bad : Theme.text
        }
    }

    // The tip keeps its last text while it fades out: a help that empties
    // under a resting pointer (Stop turning back into Install) must not
    // leave an empty box behind.
    property string shownHelp
    onHelpChanged: if (help !== "") shownHelp = help
    T.ToolTip.visible: help !== "" && hovered
    T.ToolTip.text: help !== "" ? help : shownHelp
    T.ToolTip.delay: 600
}
