import QtQuick
import QtQuick.Layouts

// A message box: a symbol beside the text and an optional web link.
Rectangle {
    id: notice
    // "info", "warn" or "error".
    property string kind: "info"
    property string text
    property string linkTitle
    property string linkAddress

    readonly property bool hasLink: linkTitle !== "" && /^https?:\/\/[^\s\/]+/.test(linkAddress)
    readonly property color tone: kind === "warn" ? Theme.warn : kind === "error" ? Theme.bad : Theme.text2

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 28
    radius: 10
    color: Theme.surface
    border.width: 1
    border.color: kind === "info" ? Theme.line : tone

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        Icon {
            objectName: "symbol"
            Layout.alignment: Qt.AlignTop
            symbol: notice.kind === "info" ? "info.circle.fill" : "exclamationmark.triangle.fill"
            color: notice.tone
        }
        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            BodyText {
                objectName: "text"
                Layout.fillWidth: true
                text: notice.text
                wrapMode: Text.Wrap
            }
            Link {
                objectName: "link"
                visible: notice.hasLink
                text: notice.linkTitle
                address: notice.linkAddress
            }
        }
    }
}
