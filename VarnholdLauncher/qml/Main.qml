import QtQuick
import QtQuick.Window
import Varnhold

// The launcher's one window.
Window {
    id: window
    objectName: "main"
    title: "Varnhold Launcher"
    width: 900
    height: 580
    minimumWidth: 900
    minimumHeight: 580
    visible: true
    color: Theme.bg

    required property LauncherModel model

    Backdrop {
        anchors.fill: parent
    }

    // The page that follows the workflow's phase.
    Item {
        id: page
        objectName: "page"
        anchors.fill: parent
    }
}
