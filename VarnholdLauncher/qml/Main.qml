import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Varnhold

// The launcher's one window. It keeps the desktop's own title bar, which
// moves and resizes it on every desktop; the content draws its top bar below.
ApplicationWindow {
    id: window
    objectName: "main"
    title: "Varnhold Launcher"

    // The workflow model, and the application's delegate that decides about
    // quitting (askStopAndQuit, stopAndQuitText, requestQuit(), stopAndQuit(),
    // cancelQuit()).
    required property LauncherModel model
    property QtObject delegate: null

    // Every way of closing the window (the Quit item included) asks the
    // delegate, which may keep it open to ask first or to stop the job.
    onClosing: (close) => { close.accepted = window.delegate === null || window.delegate.requestQuit() }

    readonly property bool busy: model !== null && model.jobRunning
    readonly property bool isInstalled: model !== null && model.installed !== undefined && model.installed !== null

    width: Math.max(minimumWidth, ViewSupport.defaultWindowSize.width)
    height: Math.max(minimumHeight, ViewSupport.defaultWindowSize.height)
    minimumWidth: 900
    minimumHeight: 580
    visible: true
    color: Theme.bg

    // The Basic style's menus, dialogs and tool tips in the dark palette.
    palette.window: Theme.surface
    palette.windowText: Theme.text
    palette.base: Theme.surface
    palette.alternateBase: Theme.raised
    palette.text: Theme.text
    palette.button: Theme.raised
    palette.buttonText: Theme.text
    palette.light: Theme.raised
    palette.midlight: Theme.line
    palette.mid: Theme.line
    palette.dark: Theme.text2
    palette.shadow: "black"
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.text
    palette.placeholderText: Theme.text3
    palette.toolTipBase: Theme.raised
    palette.toolTipText: Theme.text
    palette.link: Theme.text

    // The first frame shows the backdrop alone; the menus and the content
    // are made once it is out, so the window appears as soon as it can.
    FirstFrame {
        id: firstFrame
        window: window
    }

    background: Backdrop {}

    menuBar: Loader {
        active: firstFrame.drawn
        sourceComponent: MenuBar {
        objectName: "menuBar"
        Menu {
            title: "Varnhold Launcher"
            Action {
                objectName: "aboutAction"
                text: "About Varnhold Launcher"
                onTriggered: about.active = true
            }
            Action {
                objectName: "checkForUpdatesAction"
                text: "Check for Updates…"
                enabled: window.model !== null && !window.busy
                onTriggered: window.model.checkForUpdates()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: "Quit"
                shortcut: "Ctrl+Q"
                // Quitting is closing the window, so both go the same way.
                onTriggered: window.close()
            }
        }
        Menu {
            title: "Game"
            Action {
                objectName: "playAction"
                text: "Play"
                shortcut: "Ctrl+P"
                enabled: window.isInstalled && !window.busy
                onTriggered: window.model.play()
            }
            Action {
                objectName: "showGameAction"
                text: "Show Game in Finder"
                enabled: window.isInstalled
                onTriggered: window.model.showGame()
            }
            Action {
                objectName: "showLogAction"
                text: "Show Log"
                shortcut: "Ctrl+L"
                enabled: window.model !== null && window.model.canShowLog
                onTriggered: window.model.showLog()
            }
            MenuSeparator {}
            Action {
                objectName: "stopAction"
                text: "Stop"
                shortcut: "Ctrl+."
                enabled: window.busy && !window.model.stopping
                onTriggered: window.model.cancel()
            }
        }
        }
    }

    // The content is made once the model is there and the first frame is
    // out, a piece at a time between frames.
    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        asynchronous: true
        active: window.model !== null && firstFrame.drawn
        onActiveChanged: if (active && !item) setSource("ContentView.qml", {model: window.model})
    }

    Loader {
        active: window.delegate !== null && window.delegate.askStopAndQuit === true
        sourceComponent: Alert {
            objectName: "stopAndQuitDialog"
            title: "Stop and quit?"
            message: window.delegate.stopAndQuitText
            acceptText: "Stop and Quit"
            rejectText: "Keep Running"
            Component.onCompleted: open()
            onAccepted: window.delegate.stopAndQuit()
            onRejected: window.delegate.cancelQuit()
        }
    }

    Loader {
        id: about
        active: false
        sourceComponent: Alert {
            objectName: "aboutDialog"
            title: "Varnhold Launcher"
            message: "Version " + ViewSupport.versionText
                     + "\nBuilds, updates and starts Varnhold from your own copy of the game."
            acceptText: "OK"
            rejectText: ""
            Component.onCompleted: open()
            onClosed: about.active = false
        }
    }
}
