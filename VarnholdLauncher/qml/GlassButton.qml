import QtQuick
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

    contentItem: StyledText {
        text: control.text
        font.pixelSize: control.fontSize
        font.weight: control.fontWeight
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
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, control.prominent ? 0.18 : 0.12)
    }

    FocusRing { controlRadius: control.height / 2 }
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    // Return and Enter press a focused control, as Space does; taking them
    // here keeps the page's Return shortcut from firing its main button.
    Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // The tip keeps its last text while it fades out: a help that empties
    // under a resting pointer (Stop turning back into Install) must not
    // leave an empty box behind.
    property string shownHelp
    onHelpChanged: if (help !== "") shownHelp = help
    T.ToolTip.visible: help !== "" && hovered
    T.ToolTip.text: help !== "" ? help : shownHelp
    T.ToolTip.delay: 600
}
