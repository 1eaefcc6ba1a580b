import QtQuick

// Says a change that a screen reader user must hear while the keyboard stays
// where it is: the page that changed, a job that ended, a file's check that
// came back. The Qt we build on has no announcement event, so this is a
// polite live notice: a notification the size of a dot, drawn as nothing,
// whose name is the message. Each message is a name change, which a screen
// reader reads out after what it is saying; the same message twice is said
// twice, and the messages of one moment are said together, in order.
Item {
    id: announcer
    property string message
    property var pending: []

    function say(text) {
        pending.push(text)
        Qt.callLater(flush)
    }
    function flush() {
        if (pending.length === 0)
            return
        const text = pending.join(" ")
        pending = []
        message = ""
        message = text
    }

    width: 1
    height: 1
    Accessible.role: Accessible.Notification
    Accessible.name: message
}
