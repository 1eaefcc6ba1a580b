import QtQuick
import QtQuick.Layouts

// One step of a job: its state glyph, title and what it has done so far.
Item {
    id: line
    property string stepId
    property string title
    // "waiting", "running", "done", "kept" or "failed".
    property string state_: "waiting"
    property int done: 0
    property int total: 0
    // Seconds the step took, or undefined.
    property var seconds
    property real typical: 0

    readonly property bool running: state_ === "running"

    readonly property string trailing: {
        if (state_ === "kept")
            return "Up to date"
        if (running && total > 0)
            return done + " of " + total + ((stepId === "download" || stepId === "ldownload") ? " MB" : "")
        if (state_ === "done" && typeof seconds === "number" && isFinite(seconds) && seconds >= 0) {
            const shown = seconds < 60 ? Math.round(seconds) : Math.round(seconds / 60)
            // A duration too large for a whole number shows nothing.
            if (!Number.isSafeInteger(shown))
                return ""
            return shown + (seconds < 60 ? " s" : " min")
        }
        return ""
    }

    readonly property string stateText: {
        switch (state_) {
        case "running":
            return total < 1 ? "running" : "running, " + done + " of " + total
        case "done":
            return "done"
        case "kept":
            return "up to date"
        case "failed":
            return "failed"
        default:
            return "waiting"
        }
    }

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(34, row.implicitHeight + 16)

    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + stateText
    Accessible.description: trailing

    Rectangle {
        objectName: "runningBar"
        visible: line.running
        width: 3
        height: 16
        radius: 1.5
        color: Theme.accentMark
        x: -10
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Rectangle {
                objectName: "waitingGlyph"
                visible: line.state_ === "waiting"
                anchors.centerIn: parent
                width: 13
                height: 13
                radius: 6.5
                color: "transparent"
                border.width: 1
                border.color: Theme.text3
            }
            Spinner {
                objectName: "spinner"
                visible: line.running
                anchors.centerIn: parent
                color: Theme.accentMark
            }
            Icon {
                objectName: "glyph"
                visible: line.state_ === "done" || line.state_ === "kept" || line.state_ === "failed"
                anchors.centerIn: parent
                symbol: line.state_ === "failed" ? "xmark" : "checkmark"
                font.pixelSize: 15
                font.bold: line.state_ !== "kept"
                color: line.state_ === "failed" ? Theme.bad : line.state_ === "kept" ? Theme.text3 : Theme.text2
            }
        }
        BodyText {
            objectName: "title"
            Layout.fillWidth: true
            text: line.title
            elide: Text.ElideRight
            font.weight: line.running ? Font.DemiBold : Font.Normal
            color: line.state_ === "waiting" ? Theme.text3 : line.running ? Theme.text : Theme.text2
            Accessible.ignored: true
        }
        TabularText {
            objectName: "trailing"
            text: line.trailing
            visible: text !== ""
            tone: StyledText.Tertiary
            Accessible.ignored: true
        }
    }
}
