import QtQuick
import QtQuick.Templates as T

// An item of the window's menus: its title and, at the right, the shortcut
// of its action. A disabled item is drawn in the tertiary text colour and
// never lights up.
T.MenuItem {
    id: entry

    readonly property string shortcutText: action && action.shortcut ? String(action.shortcut) : ""

    implicitWidth: Math.max(220, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12

    Accessible.description: shortcutText

    contentItem: Item {
        implicitWidth: title.implicitWidth + (shortcut.visible ? 32 + shortcut.implicitWidth : 0)
        implicitHeight: title.implicitHeight
        BodyText {
            id: title
            objectName: "menuEntryTitle"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            tone: entry.enabled ? StyledText.Primary : StyledText.Tertiary
            Accessible.ignored: true
        }
        BodyText {
            id: shortcut
            objectName: "menuEntryShortcut"
            visible: entry.shortcutText !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: entry.shortcutText
            tone: StyledText.Tertiary
            Accessible.ignored: true
            opacity: entry.enabled ? 1 : 0.6
        }
    }

    background: Rectangle {
        x: 4
        width: entry.width - 8
        radius: 5
        color: entry.enabled && (entry.highlighted || entry.down) ? Theme.accent : "transparent"
    }
}
