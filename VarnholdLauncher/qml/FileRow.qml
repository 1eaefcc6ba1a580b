import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Varnhold

// One of the user's game files: its check mark, what belongs here or the
// chosen file's name, the check result, and the buttons to change it.
RowLayout {
    id: row
    property string title
    property string detail
    // The slot's file, an empty url when none is chosen.
    property url value
    property var verdict
    property bool checking: false

    signal choose()
    signal clear()

    readonly property bool chosen: value.toString() !== ""

    function focusChoose() {
        chooseButton.forceActiveFocus(Qt.OtherFocusReason)
    }

    spacing: 10
    Layout.fillWidth: true

    CheckMark {
        objectName: "checkMark"
        Layout.alignment: Qt.AlignVCenter
        verdict: row.verdict
        checking: row.checking
    }

    // Reserves one line each of the title, detail and verdict fonts, so the
    // row keeps its height when a verdict appears.
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        implicitWidth: Math.max(titleText.implicitWidth, detailText.implicitWidth)
        implicitHeight: titleMetrics.height + detailMetrics.height + verdictMetrics.height + 14

        FontMetrics { id: titleMetrics; font.family: Theme.family; font.pixelSize: Theme.body }
        FontMetrics { id: detailMetrics; font.family: Theme.family; font.pixelSize: Theme.callout }
        FontMetrics { id: verdictMetrics; font.family: Theme.family; font.pixelSize: Theme.subheadline }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            BodyText {
                id: titleText
                objectName: "title"
                width: parent.width
                text: row.title
                elide: Text.ElideRight
                font.weight: Font.Medium
            }
            CalloutText {
                id: detailText
                objectName: "detail"
                width: parent.width
                text: row.chosen ? ViewSupport.fileName(row.value) : row.detail
                elide: Text.ElideMiddle
                tone: StyledText.Secondary
                HoverHandler { id: detailHover }
                T.ToolTip.visible: detailHover.hovered
                T.ToolTip.text: row.chosen ? decodeURIComponent(row.value.toString().replace(/^file:\/\//, "")) : row.detail
                T.ToolTip.delay: 600
            }
            VerdictText {
                objectName: "verdict"
                width: parent.width
                visible: row.chosen && !!row.verdict && !row.checking
                verdict: row.verdict
            }
        }
    }

    Item { Layout.minimumWidth: 8 }

    GlassButton {
        id: clearButton
        objectName: "clearButton"
        visible: row.chosen
        flat: true
        text: "Clear"
        Accessible.name: "Clear " + row.title
        Accessible.description: chooseButton.Accessible.description
        contentItem: Icon {
            symbol: "xmark"
            color: Theme.text3
        }
        background: Item { implicitWidth: 24; implicitHeight: 24 }
        onClicked: row.clear()
    }
    GlassButton {
        id: chooseButton
        objectName: "chooseButton"
        text: row.chosen ? "Change…" : "Choose…"
        Accessible.name: (row.chosen ? "Change " : "Choose ") + row.title
        Accessible.description: row.checking ? "Checking " + ViewSupport.fileName(row.value)
            : row.chosen ? ViewSupport.fileName(row.value) + (row.verdict ? ": " + row.verdict.text : "")
            : row.detail
        onClicked: row.choose()
    }
}
