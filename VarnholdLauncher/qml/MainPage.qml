import QtQuick
import QtQuick.Layouts
import Varnhold

// The main column: the game's heading, the launcher's own notice, and the
// card of the current page.
ColumnLayout {
    id: page
    required property LauncherModel model

    readonly property string kind: model.phase.kind
    readonly property bool canShowLog: model.canShowLog

    spacing: 22

    ColumnLayout {
        spacing: 5
        Heading {
            level: 1
            text: "Thornkeep"
        }
        BodyText {
            text: "With Gravewind · built on " + ViewSupport.thisComputer + " from your own copy of the game"
            tone: StyledText.Secondary
        }
    }

    Notice {
        objectName: "launcherNotice"
        visible: page.model.launcherNotice !== ""
        Layout.fillWidth: true
        kind: "warn"
        text: page.model.launcherNotice
        linkTitle: "Releases page"
        linkAddress: ViewSupport.releasesPage
    }

    // Each page's card is made when the page is first shown.
    // The page's card, once made.
    readonly property Item card: phaseCard.item

    Loader {
        id: phaseCard
        objectName: "phaseCard"
        Layout.fillWidth: true
        sourceComponent: {
            switch (page.kind) {
            case "welcome": return setup
            case "working": return steps
            case "home": return release
            case "failed": return failure
            default: return loading
            }
        }
    }

    Component {
        id: loading
        Item {
            objectName: "loadingCard"
            implicitHeight: 120
            Spinner { anchors.centerIn: parent }
        }
    }
    Component {
        id: setup
        SetupCards {
            objectName: "setupCards"
            model: page.model
        }
    }
    Component {
        id: steps
        StepsCard {
            objectName: "stepsCard"
            model: page.model
        }
    }
    Component {
        id: release
        WhatsNewCard {
            objectName: "whatsNewCard"
            latest: page.model.latest
            feedError: page.model.feedError
            updateAvailable: page.model.updateAvailable
            offerUpdate: page.model.upgrade.offerUpdate
            needsFiles: page.model.upgrade.needsFiles
        }
    }
    Component {
        id: failure
        ErrorCard {
            objectName: "errorCard"
            text: page.model.phase.text
            canShowLog: page.canShowLog
            onShowLog: page.model.showLog()
        }
    }
}
