import QtQuick
import QtQuick.Window
import Varnhold

// The launcher's one window. It keeps the desktop's own title bar, which
// moves and resizes it on every desktop; the content draws its top bar below.
//
// The first frame shows the backdrop alone. The menu bar, the content and
// the dialogs live in files of their own and are made once that frame is out
// (the content a piece at a time between frames), so the window appears as
// soon as it can and the controls are not loaded before it.
Window {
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

    // The first size fits the screen's usable area, and the minimum gives
    // way to a screen smaller than it (a small display, or a large scale
    // factor): a window larger than the screen hides its action bar.
    width: Math.max(minimumWidth, ViewSupport.defaultWindowSize.width)
    height: Math.max(minimumHeight, ViewSupport.defaultWindowSize.height)
    minimumWidth: Math.min(900, ViewSupport.availableSize.width)
    minimumHeight: Math.min(580, ViewSupport.availableSize.height)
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

    FirstFrame {
        id: firstFrame
        window: window
    }

    Backdrop {
        anchors.fill: parent
    }

    Loader {
        id: menus
        width: parent.width
        active: window.model !== null && firstFrame.drawn
        onActiveChanged: if (active && !item) setSource("MenuBarView.qml", {model: window.model})
    }
    Connections {
        target: menus.item
        function onAboutRequested() { about.show() }
        function onQuitRequested() { window.close() }
    }

    // The content is made once the model is there and the first frame is out.
    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        anchors.topMargin: menus.height
        asynchronous: true
        active: window.model !== null && firstFrame.drawn
        onActiveChanged: if (active && !item) setSource("ContentView.qml", {model: window.model})
    }

    // The dialogs are made when asked for and go when answered.
    Loader {
        id: stopAndQuit
        readonly property bool asked: window.delegate !== null && window.delegate.askStopAndQuit === true
        onAskedChanged: {
            if (!asked)
                source = ""
            else setSource("Alert.qml", {
                objectName: "stopAndQuitDialog",
                title: "Stop and quit?",
                message: window.delegate.stopAndQuitText,
                acceptText: "Stop and Quit",
                rejectText: "Keep Running"
            })
        }
        onLoaded: item.open()
    }
    Connections {
        target: stopAndQuit.item
        function onAccepted() { window.delegate.stopAndQuit() }
        function onRejected() { window.delegate.cancelQuit() }
    }

    Loader {
        id: about
        function show() {
            setSource("Alert.qml", {
                objectName: "aboutDialog",
                title: "Varnhold Launcher",
                message: "Version " + ViewSupport.versionText
                         + "\nBuilds, updates and starts Varnhold from your own copy of the game.",
                acceptText: "OK",
                rejectText: ""
            })
        }
        onLoaded: item.open()
    }
    Connections {
        target: about.item
        function onClosed() { about.source = "" }
    }
}
