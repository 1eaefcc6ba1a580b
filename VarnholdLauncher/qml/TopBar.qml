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
    Text {
        text: "Varnhold"
        color: Theme.text
        font.family: Theme.family
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
    }
    Text {
        text: "Launcher"
        color: Theme.text3
        font.family: Theme.family
        font.pixelSize: Theme.body
    }
    Item { Layout.fillWidth: true }
    Text {
        objectName: "version"
        text: "Version " + ViewSupport.versionText
        maximumLineCount: 1
        color: Theme.text2
        font.family: Theme.family
        font.pixelSize: Theme.subheadline
    }
}
