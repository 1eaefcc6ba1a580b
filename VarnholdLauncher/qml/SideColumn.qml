import QtQuick
import QtQuick.Controls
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
        CalloutText {
            text: fact.label
            tone: StyledText.Tertiary
            Layout.alignment: Qt.AlignBaseline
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
            HoverHandler { id: valueHover }
            ToolTip.visible: valueHover.hovered && fact.value !== ""
            ToolTip.text: fact.value
            ToolTip.delay: 600
        }
        CalloutText {
            visible: fact.secondary !== ""
            text: fact.secondary
            tone: StyledText.Tertiary
            Layout.alignment: Qt.AlignBaseline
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
                    Fact {
                        objectName: "locationFact"
                        label: "Location"
                        value: ViewSupport.abbreviatingHome(ViewSupport.folderOf(side.model.appLocation))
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
                    objectName: "showInFinderRow"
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

    Loader {
        active: side.confirmRemove
        sourceComponent: Alert {
            objectName: "removeDialog"
            title: "Move the game files and Varnhold to the Trash?"
            message: "Your characters and settings are kept: they are stored separately and are not touched."
            acceptText: "Move to Trash"
            destructive: true
            Component.onCompleted: open()
            onAccepted: side.model.removeGameData()
            onClosed: side.confirmRemove = false
        }
    }
}
