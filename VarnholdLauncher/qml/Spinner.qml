import QtQuick

// A small progress spinner: a faint ring with a brighter head running round
// it. It turns only while it is visible, so an idle window draws no frames.
Item {
    id: spinner
    property color color: Theme.text2
    implicitWidth: 14
    implicitHeight: 14
    Accessible.role: Accessible.Animation

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
    }

    Item {
        id: head
        anchors.fill: parent
        Repeater {
            model: 4
            Rectangle {
                required property int index
                readonly property real angle: -index * 0.42
                width: 3
                height: 3
                radius: 1.5
                color: spinner.color
                opacity: 1 - index * 0.22
                x: head.width / 2 + (head.width / 2 - 1.5) * Math.sin(angle) - 1.5
                y: head.height / 2 - (head.height / 2 - 1.5) * Math.cos(angle) - 1.5
            }
        }
    }

    // A turn of 900 ms in 30 steps, from a timer: an animator asks for a new
    // frame as often as the display can draw one (without vertical sync, as
    // fast as the processor can), where at this size a step every 30 ms looks
    // the same and costs a third of a display's frames or less.
    Timer {
        interval: 30
        repeat: true
        running: spinner.visible
        onTriggered: head.rotation = (head.rotation + 12) % 360
    }
}
