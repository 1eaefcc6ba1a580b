import QtQuick
import Varnhold

// Choosing the file or folder of one slot: the desktop's own chooser when a
// portal answers, else the drawn panel. In a file of its own so that the
// panel is loaded when a chooser is first asked for, not with the window.
Item {
    id: panel
    // "baseGame", "gameUpdate", "dlc", "keys" or "folder".
    required property string slot
    readonly property var request: FileChooser.request(slot)
    // No portal answered: the drawn panel is shown.
    property bool drawn: false

    signal chosen(url location)
    signal dismissed()

    // The desktop's chooser is a dialog of this window too: while it is
    // open, nothing behind it acts.
    DialogCounter { shown: FileChooser.asking }

    Connections {
        target: FileChooser
        function onChosen(slot, url) { if (slot === panel.slot) panel.chosen(url) }
        function onCancelled(slot) { if (slot === panel.slot) panel.dismissed() }
        function onUnavailable(slot) { if (slot === panel.slot) panel.drawn = true }
    }
    Component.onCompleted: FileChooser.choose(slot, Window.window)

    Loader {
        active: panel.drawn
        sourceComponent: ChooserPanel {
            objectName: panel.request.folder ? "folderPanel" : "filePanel"
            title: panel.request.title
            folderOnly: panel.request.folder
            filters: panel.request.filters
            onChosen: location => panel.chosen(location)
            onDismissed: panel.dismissed()
        }
    }
}
