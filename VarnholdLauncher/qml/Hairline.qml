import QtQuick

// A separator exactly one device pixel thick, whatever the display scale.
Rectangle {
    property bool vertical: false
    readonly property real thickness: 1 / Screen.devicePixelRatio

    color: Theme.line
    implicitWidth: vertical ? thickness : 0
    implicitHeight: vertical ? 0 : thickness
}
