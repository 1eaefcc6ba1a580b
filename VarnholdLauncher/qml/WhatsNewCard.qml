import QtQuick
import QtQuick.Layouts
import Varnhold

// The home page's release card: the latest release's notes, or why there
// are none yet.
ColumnLayout {
    id: card
    // {version, build, notes, date, ...}, or undefined when no release is known.
    property var latest
    property string feedError
    property bool updateAvailable: false
    property bool offerUpdate: false
    property bool needsFiles: false
    property string releasesPage: ViewSupport.releasesPage

    readonly property bool known: latest !== undefined && latest !== null

    spacing: 10

    Notice {
        objectName: "feedNotice"
        visible: !card.known && card.feedError !== ""
        Layout.fillWidth: true
        kind: "info"
        text: "Couldn't check for updates: " + card.feedError
    }
    BodyText {
        objectName: "checking"
        visible: !card.known && card.feedError === ""
        text: "Checking for updates…"
        tone: StyledText.Secondary
    }

    SectionTitle {
        objectName: "releaseTitle"
        visible: card.known
        text: !card.known ? "" : card.updateAvailable ? "Version " + card.latest.version + " is available"
                                                       : "What's new in version " + card.latest.version
    }
    Notice {
        objectName: "requirementNotice"
        visible: card.known && card.needsFiles
        Layout.fillWidth: true
        kind: "info"
        text: ViewSupport.requirementNotice
    }
    Card {
        objectName: "notesCard"
        visible: card.known
        Layout.fillWidth: true
        padding: 18
        ColumnLayout {
            width: parent.width
            spacing: 12
            NotesText {
                objectName: "notes"
                Layout.fillWidth: true
                Layout.maximumWidth: 720
                blocks: card.known ? ViewSupport.notesBlocks(card.latest.notes ?? "") : []
            }
            RowLayout {
                Layout.fillWidth: true
                Link {
                    text: "Release notes on GitHub"
                    address: card.releasesPage
                }
                Item { Layout.fillWidth: true }
                CalloutText {
                    objectName: "date"
                    visible: card.known && (card.latest.date ?? "") !== ""
                    text: "Released " + (card.known ? card.latest.date ?? "" : "")
                    tone: StyledText.Tertiary
                }
            }
        }
    }
    CalloutText {
        objectName: "wentBack"
        visible: card.known && card.updateAvailable && !card.offerUpdate
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "You went back to the previous version. Update from the side column when you want."
        tone: StyledText.Tertiary
    }
}
