import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// The launcher's "glass" button: a translucent capsule with a hairline
// border; a prominent one is filled with the accent colour.
T.Button {
    id: control

    property bool prominent: false
    // "regular", "large" or "extraLarge".
    property string size: "regular"
    property int fontSize: size === "extraLarge" ? Theme.title3 : Theme.body
    property int fontWeight: size === "extraLarge" ? Font.DemiBold : Font.Normal
    property string help: ""

    readonly property int controlHeight: size === "extraLarge" ? 40 : size === "large" ? 30 : 24

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(controlHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: size === "extraLarge" ? 20 : size === "large" ? 14 : 11
    rightPadding: leftPadding
    topPadding: 3
    bottomPadding: 3
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help

    contentItem: Text {
        text: control.text
        font.family: Theme.family
        font.pixelSize: control.fontSize
        font.weight: control.fontWeight
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: control.controlHeight
        radius: height / 2
        color: {
            const lift = control.down ? -0.06 : (control.hovered && control.enabled ? 0.06 : 0)
            if (control.prominent)
                return Qt.rgba(Theme.accent.r + lift, Theme.accent.g + lift, Theme.accent.b + lift, 1)
            return Qt.rgba(1, 1, 1, 0.08 + lift)
        }
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.text2 : Qt.rgba(1, 1, 1, control.prominent ? 0.18 : 0.12)
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help
    ToolTip.delay: 600
}
