import QtQuick
import QtQuick.Layouts

// A web link with the outward arrow; it opens in the user's browser.
RowLayout {
    id: link
    property string text
    property string address
    property color color: Theme.text2
    property int fontSize: Theme.body
    spacing: 3

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: Qt.openUrlExternally(address)

    Text {
        text: link.text
        color: link.color
        font.family: Theme.family
        font.pixelSize: link.fontSize
        font.underline: mouse.hovered
    }
    Icon {
        symbol: "arrow.up.right"
        color: link.color
        font.pixelSize: link.fontSize
    }
    HoverHandler {
        id: mouse
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: Qt.openUrlExternally(link.address)
    }
}
