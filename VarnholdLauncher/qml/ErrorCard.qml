import QtQuick
import QtQuick.Layouts
import Varnhold

// The failure page: what went wrong, the reassurance, and the log.
ColumnLayout {
    id: card
    property string text
    // The log can be shown: a log path is known or the log folder exists.
    property bool canShowLog: false
    signal showLog()

    spacing: 10

    SectionTitle {
        text: "Something went wrong"
    }
    Card {
        Layout.fillWidth: true
        padding: 18
        ColumnLayout {
            width: parent.width
            spacing: 14
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    symbol: "exclamationmark.triangle.fill"
                    color: Theme.bad
                }
                TextEdit {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: card.text
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.text
                    selectionColor: Theme.accent
                    font.family: Theme.family
                    font.pixelSize: Theme.body
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Nothing is lost: fix what is described above, then try again. The log has the details; please attach it to an issue."
                wrapMode: Text.Wrap
                color: Theme.text3
                font.family: Theme.family
                font.pixelSize: Theme.callout
            }
            GlassButton {
                objectName: "showLogButton"
                visible: card.canShowLog
                text: "Show Log"
                onClicked: card.showLog()
            }
        }
    }
}
