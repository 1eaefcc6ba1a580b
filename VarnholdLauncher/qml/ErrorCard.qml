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
                SelectableText {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: card.text
                    wrapMode: TextEdit.Wrap
                }
            }
            CalloutText {
                Layout.fillWidth: true
                text: "Nothing is lost: fix what is described above, then try again. The log has the details; please attach it to an issue."
                wrapMode: Text.Wrap
                tone: StyledText.Tertiary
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
