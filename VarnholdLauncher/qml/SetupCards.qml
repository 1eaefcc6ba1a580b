import QtQuick
import QtQuick.Layouts
import Varnhold

// The setup page: where the user hands over their own game files, by the
// open-file panel or by dropping them on the list.
ColumnLayout {
    id: cards
    required property LauncherModel model

    // The slot that the open-file panel fills.
    property string target: "baseGame"
    // The open-file panel is shown.
    property bool showPanel: false
    // The user asked for other files than those left from an earlier install.
    property bool otherFiles: false
    // Files are being dragged over the file list.
    property bool dropTargeted: false

    readonly property bool hasLatest: model.latest !== undefined && model.latest !== null
    readonly property bool isInstalled: model.installed !== undefined && model.installed !== null
    readonly property bool finishing: model.hasGameFiles && model.gameDamaged === "" && model.nothingChosen && !otherFiles
    readonly property bool baseIsXci: /\.xci$/i.test(ViewSupport.fileName(model.baseGame))

    // Puts the keyboard on the first file still to give: one whose check
    // refused it, else the first needed slot that is empty. False when
    // nothing is left to fix.
    function focusFirstToFix() {
        if (finishing)
            return false
        let empty = null
        for (let i = 0; i < slotRows.count; ++i) {
            const slot = slotRows.itemAt(i)
            if (!slot || !slot.visible)
                continue
            const row = slot.fileRow
            const verdict = row.verdict
            if (row.chosen && verdict && verdict.kind === "wrong") {
                row.focusChoose()
                return true
            }
            const needed = slot.modelData.slot !== "dlc" && !(slot.modelData.slot === "gameUpdate" && baseIsXci)
            if (!empty && needed && !row.chosen && model.folder.toString() === "")
                empty = row
        }
        if (!empty)
            return false
        empty.focusChoose()
        return true
    }

    // A file's check that came back, said as it arrives.
    signal announce(string text)
    property var heard: ({})
    Connections {
        target: cards.model
        function onVerdictsChanged() {
            const now = cards.model.verdicts
            for (let i = 0; i < slotRows.count; ++i) {
                const slot = slotRows.itemAt(i)
                if (!slot)
                    continue
                const verdict = now[slot.modelData.slot]
                const text = verdict ? verdict.text : ""
                if (text !== "" && text !== (cards.heard[slot.modelData.slot] ?? ""))
                    cards.announce(slot.modelData.title + ": " + text)
            }
            const folder = now["folder"]
            if (folder && folder.text !== (cards.heard["folder"] ?? ""))
                cards.announce("Extracted folder: " + folder.text)
            const copy = {}
            for (const key in now)
                copy[key] = now[key] ? now[key].text : ""
            cards.heard = copy
        }
    }

    // The control that opened the panel, which has the keyboard again when
    // the panel closes (it would otherwise be on nothing).
    property Item opener: null

    function openPanel(slot) {
        target = slot
        opener = Window.activeFocusItem
        showPanel = true
    }
    function closePanel() {
        showPanel = false
        if (opener && opener.visible)
            opener.forceActiveFocus(Qt.OtherFocusReason)
        opener = null
    }

    spacing: 16

    Notice {
        objectName: "feedNotice"
        visible: !cards.hasLatest && cards.model.feedError !== ""
        Layout.fillWidth: true
        kind: "info"
        text: "Can't check for releases. " + (cards.model.online ? cards.model.feedError
                                                                   : ViewSupport.sentenceStart(ViewSupport.thisComputer) + " is offline; the launcher tries again when it's back.")
    }

    GlassButton {
        objectName: "backButton"
        visible: cards.isInstalled
        text: ViewSupport.backText
        onClicked: cards.model.backToInstalledGame()
    }
    Shortcut {
        sequence: "Escape"
        enabled: cards.isInstalled && !cards.showPanel && !DialogState.anyOpen
        onActivated: cards.model.backToInstalledGame()
    }
    Notice {
        objectName: "selectNotice"
        visible: cards.isInstalled && cards.model.upgrade.needsFiles
        Layout.fillWidth: true
        kind: "info"
        text: ViewSupport.selectNotice
    }

    Notice {
        objectName: "damageNotice"
        visible: cards.model.gameDamaged !== ""
        Layout.fillWidth: true
        kind: "warn"
        text: "Your game files are damaged or incomplete (" + cards.model.gameDamaged
              + "). Choose your game packages or an extracted folder again; the damaged files are replaced."
    }

    // Finish installing with the files an earlier install left.
    ColumnLayout {
        objectName: "finishSection"
        visible: cards.finishing
        Layout.fillWidth: true
        spacing: 16
        SectionTitle { text: "Finish installing" }
        Card {
            Layout.fillWidth: true
            padding: 18
            RowLayout {
                width: parent.width
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    symbol: "checkmark.circle.fill"
                    color: Theme.ok
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    BodyText {
                        text: "Your game files are on " + ViewSupport.thisComputer
                        font.weight: Font.Medium
                    }
                    BodyText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "From the install that stopped. Continue picks up where it left off; the files are checked again first."
                        tone: StyledText.Secondary
                    }
                }
            }
        }
        GlassButton {
            objectName: "otherFilesButton"
            text: "Use Other Game Files…"
            onClicked: cards.otherFiles = true
        }
    }

    // The user's own files, slot by slot.
    ColumnLayout {
        objectName: "fileSection"
        visible: !cards.finishing
        Layout.fillWidth: true
        spacing: 16
        SectionTitle { text: "Your game files" }

        Rectangle {
            objectName: "fileList"
            Layout.fillWidth: true
            implicitHeight: rows.implicitHeight + 8
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: cards.dropTargeted ? Theme.accent : Theme.line

            ColumnLayout {
                id: rows
                x: 16
                y: 4
                width: parent.width - 32
                spacing: 0
                Repeater {
                    id: slotRows
                    model: [
                        {slot: "baseGame", title: "Base game", detail: "The game package, .nsp or .xci"},
                        {slot: "gameUpdate", title: "Update 1.0.35.0", detail: ""},
                        {slot: "dlc", title: "Gravewind", detail: "Optional: its data already ships in the update"},
                        {slot: "keys", title: "prod.keys", detail: "The keys of your own console"}
                    ]
                    delegate: ColumnLayout {
                        id: slotRow
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        Hairline {
                            visible: slotRow.index > 0
                            Layout.fillWidth: true
                        }
                        readonly property alias fileRow: slotFile
                        FileRow {
                            id: slotFile
                            objectName: "row_" + slotRow.modelData.slot
                            Layout.topMargin: 6
                            Layout.bottomMargin: 6
                            title: slotRow.modelData.title
                            detail: slotRow.modelData.slot !== "gameUpdate" ? slotRow.modelData.detail
                                  : cards.baseIsXci ? "Not needed if your .xci already holds it"
                                  : "The update package (v2228224), .nsp"
                            value: cards.model[slotRow.modelData.slot]
                            verdict: cards.model.verdicts[slotRow.modelData.slot]
                            checking: cards.model.checking.indexOf(slotRow.modelData.slot) >= 0
                            onChoose: cards.openPanel(slotRow.modelData.slot)
                            onClear: cards.model.set(slotRow.modelData.slot, "")
                        }
                    }
                }
            }

            DropArea {
                anchors.fill: parent
                keys: ["text/uri-list"]
                onEntered: drag => {
                    cards.dropTargeted = drag.hasUrls
                }
                onExited: cards.dropTargeted = false
                onDropped: drop => {
                    cards.dropTargeted = false
                    if (!drop.hasUrls)
                        return
                    cards.model.drop(drop.urls)
                    drop.accept(Qt.CopyAction)
                }
            }
        }

        RowLayout {
            visible: cards.model.folder.toString() === ""
            spacing: 10
            BodyText {
                text: "Already extracted (ExeFS and RomFS)?"
                tone: StyledText.Secondary
            }
            GlassButton {
                objectName: "chooseFolderButton"
                text: "Choose a Folder…"
                onClicked: cards.openPanel("folder")
            }
        }
        Card {
            visible: cards.model.folder.toString() !== ""
            Layout.fillWidth: true
            padding: 0
            leftPadding: 16
            rightPadding: 16
            FileRow {
                objectName: "row_folder"
                width: parent.width
                title: "Extracted folder"
                detail: ""
                value: cards.model.folder
                verdict: cards.model.verdicts["folder"]
                checking: cards.model.checking.indexOf("folder") >= 0
                onChoose: cards.openPanel("folder")
                onClear: cards.model.set("folder", "")
            }
        }

        CalloutText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: ViewSupport.filesFootnote
            tone: StyledText.Tertiary
        }
    }

    // The panel is made only when asked for, from its own file.
    Loader {
        id: panel
        readonly property bool asked: cards.showPanel
        onAskedChanged: {
            if (asked)
                setSource("FilePanel.qml", {slot: cards.target})
            else
                source = ""
        }
    }
    Connections {
        target: panel.item
        function onChosen(location) {
            cards.model.choose(cards.target, location)
            Qt.callLater(cards.closePanel)
        }
        function onDismissed() {
            Qt.callLater(cards.closePanel)
        }
    }
}
