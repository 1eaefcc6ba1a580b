import QtQuick
import QtQuick.Templates as T

// A web link with the outward arrow; it opens in the user's browser. It is
// reached by Tab like a button and opened with Return or Space.
T.AbstractButton {
    id: link
    property string address
    property color color: Theme.text2
    property int fontSize: Theme.body

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.clicked()

    contentItem: Row {
        id: content
        spacing: 3
        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            Accessible.ignored: true
            color: link.color
            font.pixelSize: link.fontSize
            font.underline: link.hovered || link.visualFocus
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.up.right"
            color: link.color
            font.pixelSize: link.fontSize
        }
    }
    background: Item {}

    FocusRing { controlRadius: 3 }
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    // Return and Enter press a focused control, as Space does; taking them
    // here keeps the page's Return shortcut from firing its main button.
    Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    onClicked: Qt.openUrlExternally(address)
}
