import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Varnhold

// The installed game's facts and the management actions.
Rectangle {
    id: side
    required property LauncherModel model

    // The removal question is on screen.
    property bool confirmRemove: false

    readonly property bool busy: model.jobRunning
    readonly property bool isInstalled: model.installed !== undefined && model.installed !== null
    readonly property var latest: model.latest
    readonly property bool canShowLog: model.canShowLog

    radius: 12
    color: Qt.rgba(1, 1, 1, 0.035)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.07)

    component Fact: RowLayout {
        id: fact
        property string label
        property string value
        property string secondary
        spacing: 6
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: fact.label + ": " + fact.value + (fact.secondary !== "" ? ", " + fact.secondary : "")
        CalloutText {
            text: fact.label
            tone: StyledText.Tertiary
            Layout.alignment: Qt.AlignBaseline
            Accessible.ignored: true
        }
        BodyText {
            objectName: "factValue"
            // Whole pixels: a width rounded below the text's own elides even
            // a value that fits.
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.alignment: Qt.AlignBaseline
            text: fact.value
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Accessible.ignored: true
            HoverHandler { id: valueHover }
            T.ToolTip.visible: valueHover.hovered && fact.value !== ""
            T.ToolTip.text: fact.value
            T.ToolTip.delay: 600
        }
        CalloutText {
            visible: fact.secondary !== ""
            text: fact.secondary
            tone: StyledText.Tertiary
            Layout.alignment: Qt.AlignBaseline
            Accessible.ignored: true
        }
        Item { Layout.fillWidth: true }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 14
        contentHeight: sections.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: sections
            width: parent.width
            spacing: 18

            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                SectionTitle { text: "Installed" }
                ColumnLayout {
                    visible: side.isInstalled
                    spacing: 2
                    Layout.fillWidth: true
                    Fact {
                        objectName: "versionFact"
                        label: "Version"
                        value: side.isInstalled ? side.model.installed.version : ""
                        secondary: side.isInstalled ? "build " + side.model.installed.build : ""
                    }
                    // The game's folder, selectable and copyable (mouse, or
                    // Tab then Ctrl+A and Ctrl+C), so the user can go there.
                    RowLayout {
                        objectName: "locationFact"
                        spacing: 6
                        Layout.fillWidth: true
                        CalloutText {
                            text: "Location"
                            tone: StyledText.Tertiary
                            Layout.alignment: Qt.AlignTop
                            Accessible.ignored: true
                        }
                        SelectableText {
                            id: locationValue
                            objectName: "locationValue"
                            Layout.fillWidth: true
                            text: ViewSupport.abbreviatingHome(ViewSupport.folderOf(side.model.appLocation))
                            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                            activeFocusOnTab: true
                            selectByKeyboard: true
                            Accessible.name: "Location: " + text
                            // Leaving it drops the selection, as a label does.
                            onActiveFocusChanged: if (!activeFocus) deselect()
                            FocusRing {
                                control: null
                                visible: locationValue.activeFocus
                                controlRadius: 3
                                gap: 2
                            }
                        }
                    }
                }
                CalloutText {
                    objectName: "notInstalled"
                    visible: !side.isInstalled
                    text: "Not installed yet"
                    tone: StyledText.Secondary
                }
            }

            Hairline { Layout.fillWidth: true }

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                SectionTitle {
                    text: "Manage"
                    Layout.bottomMargin: 6
                }
                ActionRow {
                    objectName: "checkForUpdatesRow"
                    Layout.fillWidth: true
                    title: "Check for Updates"
                    symbol: "arrow.triangle.2.circlepath"
                    enabled: !side.busy
                    onClicked: side.model.checkForUpdates()
                }
                ActionRow {
                    objectName: "playWithoutUpdatingRow"
                    Layout.fillWidth: true
                    visible: side.isInstalled && side.model.upgrade.offerUpdate && !side.model.upgrade.needsFiles
                    title: "Play Without Updating"
                    symbol: "play"
                    enabled: !side.busy
                    onClicked: side.model.play()
                }
                ActionRow {
                    objectName: "updateToRow"
                    Layout.fillWidth: true
                    visible: side.isInstalled && side.model.updateAvailable && !side.model.upgrade.offerUpdate
                             && side.latest !== undefined && side.latest !== null
                    title: "Update to " + (side.latest ? side.latest.version : "")
                    symbol: "arrow.down.circle"
                    enabled: !side.busy
                    onClicked: side.model.update()
                }
                ActionRow {
                    objectName: "repairRow"
                    Layout.fillWidth: true
                    visible: side.isInstalled
                    title: "Repair"
                    symbol: "wrench.and.screwdriver"
                    enabled: !side.busy
                    onClicked: side.model.repair()
                }
                ActionRow {
                    objectName: "previousVersionRow"
                    Layout.fillWidth: true
                    visible: side.isInstalled && side.model.canRevert
                    title: "Previous Version"
                    help: "Go back to the version before the last update"
                    symbol: "clock.arrow.circlepath"
                    enabled: !side.busy
                    onClicked: side.model.revert()
                }
                ActionRow {
                    objectName: "showGameRow"
                    Layout.fillWidth: true
                    visible: side.isInstalled
                    title: "Show in " + ViewSupport.fileManager
                    symbol: "folder"
                    onClicked: side.model.showGame()
                }
                ActionRow {
                    objectName: "showLogRow"
                    Layout.fillWidth: true
                    visible: side.canShowLog
                    title: "Show Log"
                    symbol: "doc.text.magnifyingglass"
                    onClicked: side.model.showLog()
                }
                // Nothing on the desktop could show the folder or the log:
                // the path, selectable, so the user can go there another way.
                Rectangle {
                    objectName: "unshownNotice"
                    visible: side.model.unshownPath !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    implicitHeight: unshownColumn.implicitHeight + 20
                    radius: 8
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.warn
                    ColumnLayout {
                        id: unshownColumn
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6
                        CalloutText {
                            objectName: "unshownText"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "No file manager could show it. It is here:"
                        }
                        SelectableText {
                            id: unshownValue
                            objectName: "unshownValue"
                            Layout.fillWidth: true
                            text: side.model.unshownPath
                            font.pixelSize: Theme.callout
                            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                            activeFocusOnTab: true
                            selectByKeyboard: true
                            Accessible.name: "No file manager could show it. It is here: " + text
                            onActiveFocusChanged: if (!activeFocus) deselect()
                            FocusRing {
                                control: null
                                visible: unshownValue.activeFocus
                                controlRadius: 3
                                gap: 2
                            }
                        }
                        GlassButton {
                            objectName: "unshownDismiss"
                            Layout.alignment: Qt.AlignRight
                            text: "OK"
                            onClicked: side.model.dismissUnshown()
                        }
                    }
                }
                ActionRow {
                    objectName: "removeRow"
                    Layout.fillWidth: true
                    visible: side.model.hasGameData
                    title: "Remove the Game…"
                    symbol: "trash"
                    destructive: true
                    enabled: !side.busy
                    onClicked: side.confirmRemove = true
                }
            }
        }
    }

    // Read from its file when asked for, like every dialog.
    Loader {
        id: removeDialog
        readonly property bool asked: side.confirmRemove
        onAskedChanged: {
            if (!asked)
                source = ""
            else setSource("Alert.qml", {
                objectName: "removeDialog",
                title: "Move the game files and Varnhold to the Trash?",
                message: "Your characters and settings are kept: they are stored separately and are not touched.",
                acceptText: "Move to Trash",
                destructive: true
            })
        }
        onLoaded: item.open()
    }
    Connections {
        target: removeDialog.item
        function onAccepted() { side.model.removeGameData() }
        function onClosed() { side.confirmRemove = false }
    }
}
