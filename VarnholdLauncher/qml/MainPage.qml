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

    // The page's card, once made.
    readonly property Item card: phaseCard.item
    // What holds the card: with a card's control gone it can keep the
    // keyboard itself, where nothing can be pressed.
    readonly property Item cardHolder: phaseCard

    // Each page's card is made when its page is shown, from its own file:
    // a card named inline would be compiled with this page, and with it
    // everything it imports, for a page that may never come.
    Loader {
        id: phaseCard
        objectName: "phaseCard"
        Layout.fillWidth: true
        function show() {
            switch (page.kind) {
            case "welcome":
                setSource("SetupCards.qml", {objectName: "setupCards", model: page.model})
                break
            case "working":
                setSource("StepsCard.qml", {objectName: "stepsCard", model: page.model})
                break
            case "home":
                setSource("WhatsNewCard.qml", {
                    objectName: "whatsNewCard",
                    latest: Qt.binding(() => page.model.latest),
                    feedError: Qt.binding(() => page.model.feedError),
                    updateAvailable: Qt.binding(() => page.model.updateAvailable),
                    offerUpdate: Qt.binding(() => page.model.upgrade.offerUpdate),
                    needsFiles: Qt.binding(() => page.model.upgrade.needsFiles)
                })
                break
            case "failed":
                setSource("ErrorCard.qml", {
                    objectName: "errorCard",
                    text: Qt.binding(() => page.model.phase.text),
                    canShowLog: Qt.binding(() => page.canShowLog)
                })
                break
            default:
                sourceComponent = loading
            }
        }
        Component.onCompleted: show()
    }
    onKindChanged: phaseCard.show()
    Connections {
        target: phaseCard.item
        ignoreUnknownSignals: true
        function onShowLog() { page.model.showLog() }
    }

    Component {
        id: loading
        Item {
            objectName: "loadingCard"
            implicitHeight: 120
            Spinner { anchors.centerIn: parent }
        }
    }
}
