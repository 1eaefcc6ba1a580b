import QtQuick

// A thin capsule track with the accent fill from the leading edge; the fill
// never shrinks below a dot, so a started job always shows some progress.
Item {
    id: bar
    property real value: 0
    readonly property real clamped: Math.max(0, Math.min(1, isNaN(value) ? 0 : value))

    implicitHeight: 4
    implicitWidth: 200

    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Progress"
    Accessible.description: Math.round(clamped * 100) + " percent"

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.raised
    }
    Rectangle {
        objectName: "fill"
        height: parent.height
        width: Math.max(4, bar.clamped * bar.width)
        radius: height / 2
        color: Theme.accentMark
    }
}
