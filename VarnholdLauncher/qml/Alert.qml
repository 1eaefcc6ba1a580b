import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A question drawn in the window: a title, a message and two buttons. The
// accepting button comes first; a destructive one is drawn in the error colour.
Dialog {
    id: alert
    property string message
    property string acceptText: "OK"
    property string rejectText: "Cancel"
    property bool destructive: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 80 : 440)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 22

    DialogCounter { shown: alert.visible }
    // The keyboard starts on the button a slip of Return should press: the
    // accepting one, or Cancel when accepting destroys something.
    onOpened: (alert.destructive && rejectButton.visible ? rejectButton : acceptButton).forceActiveFocus(Qt.TabFocusReason)

    // A popup is no item: its background carries what it says to accessibility.
    background: Rectangle {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title
        Accessible.description: alert.message
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.line
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    header: Heading {
        objectName: "alertTitle"
        level: 4
        text: alert.title
        padding: 22
        bottomPadding: 0
        wrapMode: Text.Wrap
    }

    contentItem: BodyText {
        objectName: "alertMessage"
        text: alert.message
        wrapMode: Text.Wrap
        tone: StyledText.Secondary
    }

    footer: RowLayout {
        spacing: 10
        Item { Layout.fillWidth: true; Layout.leftMargin: 22 }
        GlassButton {
            id: rejectButton
            objectName: "rejectButton"
            visible: alert.rejectText !== ""
            Layout.bottomMargin: 18
            size: "large"
            text: alert.rejectText
            onClicked: alert.reject()
        }
        GlassButton {
            id: acceptButton
            objectName: "acceptButton"
            Layout.bottomMargin: 18
            Layout.rightMargin: 22
            size: "large"
            prominent: !alert.destructive
            text: alert.acceptText
            contentItem: BodyText {
                text: alert.acceptText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: alert.destructive ? Theme.bad : Theme.text
                font.weight: Font.Medium
            }
            onClicked: alert.accept()
        }
    }
}
