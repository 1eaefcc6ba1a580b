import QtQuick

// The state of one file's check: running, accepted, rejected or not yet.
Item {
    id: mark
    // {kind: "ok"|"note"|"wrong"|"elsewhere", text}, or undefined.
    property var verdict
    property bool checking: false

    readonly property string state_: checking ? "checking"
        : !verdict ? "none"
        : (verdict.kind === "ok" || verdict.kind === "note") ? "accepted" : "rejected"

    implicitWidth: 18
    implicitHeight: 18

    Accessible.role: Accessible.Graphic
    Accessible.ignored: state_ === "none"
    Accessible.name: state_ === "checking" ? "Checking" : state_ === "accepted" ? "Checked" : state_ === "rejected" ? "Not usable" : ""

    Spinner {
        objectName: "spinner"
        anchors.centerIn: parent
        visible: mark.state_ === "checking"
    }
    Icon {
        objectName: "symbol"
        anchors.centerIn: parent
        visible: mark.state_ !== "checking"
        font.pixelSize: 17
        symbol: mark.state_ === "accepted" ? "checkmark.circle.fill" : mark.state_ === "rejected" ? "xmark.circle.fill" : "circle"
        color: mark.state_ === "accepted" ? Theme.ok : mark.state_ === "rejected" ? Theme.bad : Theme.text3
    }
}
