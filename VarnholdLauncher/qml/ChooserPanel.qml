import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Varnhold

// The drawn chooser, for a desktop without a chooser portal: a title that
// names what is asked for, places (home, the console keys' usual folder, the
// last folder), an editable path, hidden folders on request, the slot's
// filters, and for a folder the one being viewed. Folders are read off the
// GUI thread by the folder model.
Popup {
    id: panel
    property string title
    property bool folderOnly: false
    // [{name, patterns}], the first one applied at first.
    property var filters: []
    property url folder: FileChooser.startFolder

    signal chosen(url location)
    signal dismissed()

    readonly property url selected: list.currentIndex >= 0 && !folderOnly
                                    && !entries.isFolder(list.currentIndex) ? entries.get(list.currentIndex, "fileUrl") : ""
    readonly property string homePath: ViewSupport.homeFolder
    readonly property string keysPath: homePath + "/.switch"

    // The folder being viewed, set at once. The folder model's own "folder"
    // reads the new value at once too, but tells of the change only when
    // its thread has listed a folder, and a listing that is overtaken by the
    // next folder can leave bindings on it with the old answer (the Choose
    // button stayed disabled in a folder it was showing).
    property url viewed
    function goTo(location) {
        viewed = location
        entries.folder = location
        list.currentIndex = -1
    }
    function accept() {
        const location = folderOnly ? viewed : selected
        if (location.toString() === "")
            return
        FileChooser.remember(location)
        accepting = true
        close()
        chosen(location)
    }
    function activate(index) {
        if (entries.isFolder(index))
            goTo(entries.get(index, "fileUrl"))
        else if (!folderOnly) {
            list.currentIndex = index
            accept()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(680, parent ? parent.width - 60 : 680)
    height: Math.min(520, parent ? parent.height - 60 : 520)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 18
    onClosed: if (!accepting) dismissed()
    property bool accepting: false
    Component.onCompleted: {
        viewed = folder
        entries.folder = folder
        open()
    }
    // The keyboard starts on the list: Down picks its first entry, Return
    // takes it or opens a folder.
    onOpened: list.forceActiveFocus(Qt.PopupFocusReason)

    DialogCounter { shown: panel.visible }
    background: Rectangle {
        Accessible.role: Accessible.Dialog
        Accessible.name: panel.title
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.line
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    // Whether the home folder holds the console keys' usual folder, read off
    // the GUI thread like the list.
    FolderListModel {
        id: keysFolder
        folder: ViewSupport.fileUrl(panel.homePath)
        showHidden: true
        showFiles: false
        showDotAndDotDot: false
        nameFilters: [".switch"]
    }
    FolderListModel {
        id: entries
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: hiddenToggle.checked
        showFiles: !panel.folderOnly
        caseSensitive: false
        nameFilters: panel.folderOnly || filterBox.currentIndex < 0 ? ["*"]
                     : panel.filters[filterBox.currentIndex].patterns
        function isFolder(index) { return get(index, "fileIsDir") === true }
    }

    contentItem: ColumnLayout {
        spacing: 10

        Heading {
            objectName: "panelTitle"
            level: 4
            text: panel.title
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            GlassButton {
                objectName: "upButton"
                text: "Up"
                help: "The folder that holds this one"
                enabled: entries.parentFolder.toString() !== ""
                onClicked: panel.goTo(entries.parentFolder)
            }
            GlassButton {
                objectName: "homePlace"
                text: "Home"
                onClicked: panel.goTo(ViewSupport.fileUrl(panel.homePath))
            }
            GlassButton {
                objectName: "keysPlace"
                visible: keysFolder.count > 0
                text: "~/.switch"
                help: "Where console keys are usually kept"
                onClicked: panel.goTo(ViewSupport.fileUrl(panel.keysPath))
            }
            Item { Layout.fillWidth: true }
            CheckBox {
                id: hiddenToggle
                objectName: "showHidden"
                text: "Show hidden"
                focusPolicy: Qt.TabFocus
                indicator: Rectangle {
                    x: hiddenToggle.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 16
                    implicitHeight: 16
                    radius: 4
                    color: hiddenToggle.checked ? Theme.accent : Theme.raised
                    border.width: 1
                    border.color: hiddenToggle.checked ? Theme.accent : Theme.text3
                    Icon {
                        anchors.centerIn: parent
                        visible: hiddenToggle.checked
                        symbol: "checkmark"
                        font.pixelSize: 13
                        color: Theme.text
                    }
                }
                contentItem: BodyText {
                    leftPadding: hiddenToggle.indicator.width + 6
                    verticalAlignment: Text.AlignVCenter
                    text: hiddenToggle.text
                    tone: StyledText.Secondary
                }
                FocusRing { controlRadius: 4 }
            }
        }

        // The folder being viewed, as a path to read or type into.
        TextField {
            id: pathField
            objectName: "pathField"
            Layout.fillWidth: true
            text: ViewSupport.localPath(panel.viewed)
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: Theme.text
            font.family: Theme.family
            font.pixelSize: Theme.body
            leftPadding: 8
            rightPadding: 8
            background: Rectangle {
                implicitHeight: 28
                radius: 6
                color: Theme.raised
                border.width: pathField.activeFocus ? 2 : 1
                border.color: pathField.activeFocus ? Theme.focusRing : Theme.line
            }
            // A typed path is taken as it is; "~" is the home folder.
            onAccepted: {
                const typed = text.trim()
                const path = typed === "~" ? panel.homePath : typed.startsWith("~/") ? panel.homePath + typed.slice(1) : typed
                if (path.startsWith("/"))
                    panel.goTo(ViewSupport.fileUrl(path))
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 8
            color: Theme.bg
            border.width: 1
            border.color: list.activeFocus ? Theme.focusRing : Theme.line
            ListView {
                id: list
                objectName: "entries"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: entries
                currentIndex: -1
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: if (currentIndex >= 0) panel.activate(currentIndex)
                Keys.onEnterPressed: if (currentIndex >= 0) panel.activate(currentIndex)
                Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                Accessible.role: Accessible.List
                Accessible.name: panel.folderOnly ? "Folders" : "Files and folders"
                delegate: Rectangle {
                    id: entry
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    objectName: "entry_" + fileName
                    width: ListView.view.width
                    height: 26
                    radius: 5
                    color: ListView.isCurrentItem ? Theme.accent : hover.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                    // Read as its name and what it is: "keys.prod, prod file",
                    // "Games, folder".
                    readonly property string kind: {
                        if (fileIsDir)
                            return "folder"
                        const dot = fileName.lastIndexOf(".")
                        return dot > 0 && dot < fileName.length - 1 ? fileName.slice(dot + 1).toLowerCase() + " file" : "file"
                    }
                    Accessible.role: Accessible.ListItem
                    Accessible.name: fileName + ", " + kind
                    Accessible.selectable: true
                    Accessible.selected: ListView.isCurrentItem
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 8
                        Icon {
                            symbol: entry.fileIsDir ? "folder" : "doc"
                            font.pixelSize: 15
                            color: entry.ListView.isCurrentItem ? Theme.text : Theme.text2
                        }
                        BodyText {
                            text: entry.fileName
                            Accessible.ignored: true
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: list.currentIndex = entry.index
                        onDoubleTapped: panel.activate(entry.index)
                    }
                }
            }
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            ComboBox {
                id: filterBox
                objectName: "filterBox"
                visible: !panel.folderOnly && panel.filters.length > 0
                Layout.preferredWidth: 260
                model: panel.filters.map(f => FileChooser.nameFilter(f))
                focusPolicy: Qt.TabFocus
                FocusRing { controlRadius: 4 }
            }
            Item { Layout.fillWidth: true }
            GlassButton {
                objectName: "panelCancel"
                size: "large"
                text: "Cancel"
                onClicked: panel.close()
            }
            GlassButton {
                objectName: "panelChoose"
                size: "large"
                prominent: true
                text: panel.folderOnly ? "Choose This Folder" : "Choose"
                enabled: panel.folderOnly ? panel.viewed.toString() !== "" : panel.selected.toString() !== ""
                onClicked: panel.accept()
            }
        }
    }
}
