import QtQuick
import QtQuick.Dialogs
import Varnhold

// The open-file panel, drawn by Qt in the window: files for a file slot, or
// folders only. In a file of its own so that the dialogs are loaded when a
// panel is first asked for, not with the window.
Item {
    id: panel
    required property bool folderOnly

    signal chosen(url location)
    signal dismissed()

    Loader {
        active: !panel.folderOnly
        sourceComponent: FileDialog {
            objectName: "filePanel"
            options: FileDialog.DontUseNativeDialog
            currentFolder: ViewSupport.panelFolder
            fileMode: FileDialog.OpenFile
            Component.onCompleted: open()
            onAccepted: panel.chosen(selectedFile)
            onRejected: panel.dismissed()
        }
    }
    Loader {
        active: panel.folderOnly
        sourceComponent: FolderDialog {
            objectName: "folderPanel"
            options: FolderDialog.DontUseNativeDialog
            currentFolder: ViewSupport.panelFolder
            Component.onCompleted: open()
            onAccepted: panel.chosen(selectedFolder)
            onRejected: panel.dismissed()
        }
    }
}
