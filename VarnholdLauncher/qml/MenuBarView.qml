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
    // While a dialog is open, neither the menus nor their shortcuts act on
    // what it covers.
    readonly property bool free: !DialogState.anyOpen

    enabled: free

    // A menu closed while the pointer rests on its title (Escape after a
    // click) leaves the bar believing the menu is open: its title stays lit,
    // and the next click on it only "closes" the menu, so nothing opens.
    // Triggering the title once more tells the bar the menu is closed; the
    // bar then gives up the keyboard, so that a later Escape is the page's.
    function settleAfter(menu) {
        Qt.callLater(() => {
            for (let i = 0; i < bar.count; ++i) {
                const title = bar.itemAt(i)
                if (title.menu === menu && title.highlighted && !menu.visible) {
                    title.triggered()
                    bar.focus = false
                }
            }
        })
    }

    // F10 opens the first menu from the keyboard, as on other desktop
    // windows; the arrows then move through the menus and their entries.
    Shortcut {
        sequence: "F10"
        enabled: bar.free && bar.count > 0
        onActivated: {
            const first = bar.itemAt(0)
            if (!first.menu.visible)
                first.triggered()
        }
    }

    component ThemedMenu: Menu {
        id: menu
        onClosed: bar.settleAfter(menu)
        delegate: Component { MenuEntry {} }
        topPadding: 4
        bottomPadding: 4
        background: Rectangle {
            implicitWidth: 220
            radius: 8
            color: Theme.raised
            border.width: 1
            border.color: Theme.line
        }
    }

    ThemedMenu {
        title: "Varnhold Launcher"
        Action {
            objectName: "aboutAction"
            text: "About Varnhold Launcher"
            onTriggered: bar.aboutRequested()
        }
        Action {
            objectName: "checkForUpdatesAction"
            text: "Check for Updates…"
            enabled: bar.free && !bar.busy
            onTriggered: bar.model.checkForUpdates()
        }
        MenuSeparator {}
        Action {
            objectName: "quitAction"
            text: "Quit"
            shortcut: "Ctrl+Q"
            enabled: bar.free
            onTriggered: bar.quitRequested()
        }
    }
    ThemedMenu {
        title: "Game"
        Action {
            objectName: "playAction"
            text: "Play"
            shortcut: "Ctrl+P"
            enabled: bar.free && bar.isInstalled && !bar.busy
            onTriggered: bar.model.play()
        }
        Action {
            objectName: "showGameAction"
            text: "Show Game in " + ViewSupport.fileManager
            enabled: bar.free && bar.isInstalled
            onTriggered: bar.model.showGame()
        }
        Action {
            objectName: "showLogAction"
            text: "Show Log"
            shortcut: "Ctrl+L"
            enabled: bar.free && bar.model.canShowLog
            onTriggered: bar.model.showLog()
        }
        MenuSeparator {}
        Action {
            objectName: "stopAction"
            text: "Stop"
            shortcut: "Ctrl+."
            enabled: bar.free && bar.busy && !bar.model.stopping
            onTriggered: bar.model.cancel()
        }
    }
}
