import QtQuick
import QtQuick.Layouts
import Varnhold

// The bar at the bottom: the primary control of the page, and what the
// launcher is doing or offers.
RowLayout {
    id: bar
    required property LauncherModel model

    readonly property string kind: model.phase.kind
    readonly property bool hasLatest: model.latest !== undefined && model.latest !== null
    readonly property bool isInstalled: model.installed !== undefined && model.installed !== null
    readonly property bool feedFailed: !hasLatest && model.feedError !== ""
    readonly property bool canContinue: model.hasGameFiles && model.nothingChosen && model.gameDamaged === ""
    readonly property bool offerUpdate: model.upgrade.offerUpdate
    readonly property bool needsFiles: model.upgrade.needsFiles
    readonly property string latestVersion: hasLatest ? model.latest.version : ""

    // The main button of each page: its title, whether it can be pressed, and
    // what it does.
    readonly property string primaryTitle: {
        switch (kind) {
        case "working":
            return model.stopping ? "Stopping…" : "Stop"
        case "welcome":
            if (feedFailed)
                return "Try Again"
            if (canContinue)
                return "Continue"
            return model.updateAvailable ? "Update" : "Install"
        case "home":
            return offerUpdate && !needsFiles ? "Update" : "Play"
        case "failed":
            return "Back"
        default:
            return "Play"
        }
    }
    readonly property bool primaryEnabled: {
        switch (kind) {
        case "loading":
            return false
        case "working":
            return !model.stopping
        case "welcome":
            if (feedFailed)
                return true
            if (canContinue)
                return hasLatest
            return model.gameInputReady && hasLatest
        default:
            return true
        }
    }
    function primaryAction() {
        switch (kind) {
        case "working":
            model.cancel()
            break
        case "welcome":
            if (feedFailed)
                model.refresh()
            else
                model.install()
            break
        case "home":
            if (offerUpdate && !needsFiles)
                model.update()
            else
                model.play()
            break
        case "failed":
            model.dismissFailure()
            break
        }
    }

    readonly property string title: {
        switch (kind) {
        case "welcome":
            if (feedFailed)
                return "Can't check for releases"
            if (canContinue)
                return "Ready to continue"
            return model.gameInputReady ? "Ready to install" : "Choose your game files"
        case "home":
            return isInstalled ? "Varnhold " + model.installed.version : ""
        case "failed":
            return "Something went wrong"
        default:
            return ""
        }
    }
    readonly property string detail: {
        switch (kind) {
        case "welcome":
            if (!hasLatest && model.feedError !== "")
                return model.online ? "GitHub can't be reached" : ViewSupport.sentenceStart(ViewSupport.thisComputer) + " is offline"
            if (!hasLatest)
                return "Checking for releases…"
            return ViewSupport.versionLine(latestVersion, canContinue, model.folder.toString() !== "")
        case "home":
            if (needsFiles)
                return ViewSupport.updateRequiresText
            if (offerUpdate)
                return "Version " + latestVersion + " is ready to install"
            if (!model.updateAvailable && model.feedError !== "")
                return "Couldn't check for updates"
            if (!model.updateAvailable && !hasLatest)
                return "Checking for updates…"
            if (!model.updateAvailable)
                return "Up to date"
            return "Version " + latestVersion + " is available"
        case "failed":
            return "Nothing is lost; the page above says what happened"
        default:
            return ""
        }
    }

    // The title of the running step, read from the step list. Made inside a
    // view that is itself made between frames, the rows arrive after the
    // count, so the title is looked up again as each one arrives.
    property int stepRows: 0
    Instantiator {
        id: stepTitles
        model: bar.model.steps
        delegate: QtObject {
            required property var model
            readonly property string stepId: model.id
            readonly property string title: model.title
        }
        onObjectAdded: bar.stepRows++
        onObjectRemoved: bar.stepRows--
    }
    readonly property string runningTitle: {
        bar.stepRows
        const running = model.runningStep
        if (running === undefined || running === null)
            return ""
        for (let i = 0; i < stepTitles.count; ++i) {
            const step = stepTitles.objectAt(i)
            if (step && step.stepId === running)
                return step.title
        }
        return ""
    }

    spacing: 16

    GlassButton {
        id: primary
        objectName: "primaryButton"
        Layout.minimumWidth: 132
        size: "extraLarge"
        prominent: bar.kind !== "working"
        text: bar.primaryTitle
        enabled: bar.primaryEnabled
        help: bar.kind === "working" ? "Stop (Esc, or " + ViewSupport.stopShortcut + "); the next run continues where this one stopped" : ""
        onClicked: bar.primaryAction()
    }
    // Puts the keyboard on the page's main button; false when it cannot be
    // pressed now.
    function focusMain() {
        if (!primary.visible || !primary.enabled)
            return false
        primary.forceActiveFocus(Qt.OtherFocusReason)
        return true
    }
    // The main button answers Return when no other control has the focus (a
    // focused button takes Return itself); the stop button answers Escape.
    // Neither acts behind an open dialog, which has the keyboard.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: bar.kind !== "working" && primary.enabled && !DialogState.anyOpen
        onActivated: bar.primaryAction()
    }
    Shortcut {
        sequence: "Escape"
        enabled: bar.kind === "working" && primary.enabled && !DialogState.anyOpen
        onActivated: bar.primaryAction()
    }
    GlassButton {
        objectName: "secondaryButton"
        visible: bar.kind === "home" && bar.offerUpdate && bar.needsFiles
        size: "large"
        text: ViewSupport.chooseUpdateText
        onClicked: bar.model.update()
    }

    // Status: the job's progress while one runs, else the page's title and
    // detail. The row keeps the same members whatever the page, and the three
    // take turns inside one slot: a row whose own children were shown and
    // hidden as the phase changed was at times left unarranged after a quick
    // change, its texts drawn over the button.
    Item {
        objectName: "statusSlot"
        Layout.fillWidth: true
        // The shown one's height, as the row measured it before.
        implicitHeight: progressStatus.visible ? progressStatus.implicitHeight
                      : checkingText.visible ? checkingText.implicitHeight : pageStatus.implicitHeight
        ColumnLayout {
            id: progressStatus
            visible: bar.kind === "working"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            RowLayout {
                Layout.fillWidth: true
                BodyText {
                    objectName: "workingLine"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: bar.model.stopping ? "Stopping…" : bar.runningTitle !== "" ? bar.runningTitle : bar.model.working
                    font.weight: Font.Medium
                }
                TabularText {
                    objectName: "eta"
                    visible: !bar.model.stopping && text !== ""
                    text: bar.model.etaText
                    tone: StyledText.Tertiary
                }
            }
            ProgressBar {
                objectName: "overallProgress"
                Layout.fillWidth: true
                value: bar.model.overallProgress
            }
        }
        BodyText {
            id: checkingText
            objectName: "checkingText"
            visible: bar.kind === "loading"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Checking…"
            tone: StyledText.Secondary
        }
        ColumnLayout {
            id: pageStatus
            visible: bar.kind !== "working" && bar.kind !== "loading"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            BodyText {
                objectName: "actionTitle"
                Layout.fillWidth: true
                text: bar.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.Medium
            }
            CalloutText {
                objectName: "actionDetail"
                Layout.fillWidth: true
                text: bar.detail
                elide: Text.ElideRight
                maximumLineCount: 1
                tone: StyledText.Secondary
            }
        }
    }
}
