import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnhold

// The window's content: the top bar, the main page beside the side column,
// and the action bar, over the backdrop.
Item {
    id: content
    required property LauncherModel model

    implicitWidth: 900
    implicitHeight: 580

    // The window's own background is the backdrop this content is drawn on.

    // Dragging the background moves the window.
    DragHandler {
        target: null
        onActiveChanged: if (active) content.Window.window.startSystemMove()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TopBar {
            objectName: "topBar"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 10
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 20
            Layout.rightMargin: 14
            spacing: 18

            Flickable {
                id: scroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentHeight: mainPage.implicitHeight + 24
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; visible: false }

                MainPage {
                    id: mainPage
                    objectName: "mainPage"
                    width: scroller.width
                    y: 12
                    model: content.model
                }
            }

            SideColumn {
                objectName: "sideColumn"
                Layout.preferredWidth: 272
                Layout.fillHeight: true
                Layout.topMargin: 12
                model: content.model
            }
        }

        Hairline { Layout.fillWidth: true }

        ActionBar {
            objectName: "actionBar"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            model: content.model
        }
    }

    Loader {
        active: content.model.quitGamePrompt
        sourceComponent: Alert {
            objectName: "quitGameDialog"
            title: "Quit Varnhold to continue?"
            message: "Varnhold is running, and its files are about to change. Leave your game first so your progress is saved; the launcher then quits it and goes on."
            acceptText: "Quit Varnhold"
            rejectText: "Cancel"
            Component.onCompleted: open()
            onAccepted: content.model.quitGameAndContinue()
            onRejected: content.model.cancelWaitingJob()
        }
    }

    Component.onCompleted: model.start()
}
