import QtQuick
import QtQuick.Controls
import Varnhold

// The window's menu bar: the application menu and the "Game" menu, each
// item enabled by the model's state. In a file of its own, made after the
// window's first frame, so the controls are not loaded before it.
MenuBar {
    id: bar
    objectName: "menuBar"

    required property LauncherModel model
    // Asks for the About dialog, and for the window to close (quitting is
    // closing the window, so both go the same way).
    signal aboutRequested()
    signal quitRequested()

    readonly property bool busy: model.jobRunning
    readonly property bool isInstalled: model.installed !== undefined && model.installed !== null

    Menu {
        title: "Varnhold Launcher"
        Action {
            objectName: "aboutAction"
            text: "About Varnhold Launcher"
            onTriggered: bar.aboutRequested()
        }
        Action {
            objectName: "checkForUpdatesAction"
            text: "Check for Updates…"
            enabled: !bar.busy
            onTriggered: bar.model.checkForUpdates()
        }
        MenuSeparator {}
        Action {
            objectName: "quitAction"
            text: "Quit"
            shortcut: "Ctrl+Q"
            onTriggered: bar.quitRequested()
        }
    }
    Menu {
        title: "Game"
        Action {
            objectName: "playAction"
            text: "Play"
            shortcut: "Ctrl+P"
            enabled: bar.isInstalled && !bar.busy
            onTriggered: bar.model.play()
        }
        Action {
            objectName: "showGameAction"
            text: "Show Game in Finder"
            enabled: bar.isInstalled
            onTriggered: bar.model.showGame()
        }
        Action {
            objectName: "showLogAction"
            text: "Show Log"
            shortcut: "Ctrl+L"
            enabled: bar.model.canShowLog
            onTriggered: bar.model.showLog()
        }
        MenuSeparator {}
        Action {
            objectName: "stopAction"
            text: "Stop"
            shortcut: "Ctrl+."
            enabled: bar.busy && !bar.model.stopping
            onTriggered: bar.model.cancel()
        }
    }
}
