import QtQuick
import QtQuick.Layouts
import Varnhold

// The strip under the desktop's title bar: the launcher's mark and name, and
// its own version.
RowLayout {
    spacing: 8

    ResourceImage {
        objectName: "brandIcon"
        source: Brand.icon
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        Accessible.ignored: true
    }
    HeadlineText {
        text: "Varnhold"
    }
    BodyText {
        text: "Launcher"
        tone: StyledText.Tertiary
    }
    Item { Layout.fillWidth: true }
    SubheadlineText {
        objectName: "version"
        text: "Version " + ViewSupport.versionText
        maximumLineCount: 1
        tone: StyledText.Secondary
    }
}
