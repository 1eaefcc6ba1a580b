import QtQuick
import QtQuick.Templates as T
import Varnhold

// The window's menu bar: the application menu and the "Game" menu, each
// item enabled by the model's state. In a file of its own, made after the
// window's first frame, so the controls are not loaded before it.
//
// The bar, its titles, menus and separators are drawn here, in the Basic
// style's geometry and the window's palette, on the controls' templates
// alone: the style and its helpers then load only when a tool tip, a dialog
// or a scroll bar of the release notes first needs them, not with every
// window.
T.MenuBar {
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

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    delegate: MenuTitle {}
    contentItem: Row {
        spacing: bar.spacing
        Repeater {
            model: bar.contentModel
        }
    }
    background: Rectangle {
        implicitHeight: 40
        color: bar.palette.button
    }

    component MenuTitle: T.MenuBarItem {
        id: title
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        spacing: 6
        padding: 6
        leftPadding: 12
        rightPadding: 16

        // The title at the left, centred in the height, never wider than
        // the room it has.
        contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight
            Text {
                id: label
                width: Math.min(implicitWidth, parent.width)
                height: Math.min(implicitHeight, parent.height)
                y: (parent.height - height) / 2
                text: title.text
                font: title.font
                color: title.palette.buttonText
                elide: Text.ElideRight
            }
        }
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            color: title.down || title.highlighted ? title.palette.mid : "transparent"
        }
    }

    component Separator: T.MenuSeparator {
        id: separator
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        padding: 2
        verticalPadding: padding + 4
        contentItem: Rectangle {
            implicitWidth: 188
            implicitHeight: 1
            color: separator.palette.mid
        }
    }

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

    component ThemedMenu: T.Menu {
        id: menu
        onClosed: bar.settleAfter(menu)
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                contentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 contentHeight + topPadding + bottomPadding)
        margins: 0
        overlap: 1
        delegate: Component { MenuEntry {} }
        // A menu taller than the window scrolls.
        contentItem: ListView {
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height
                                       : false
            clip: true
            currentIndex: menu.currentIndex
        }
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
        T.Action {
            objectName: "aboutAction"
            text: "About Varnhold Launcher"
            onTriggered: bar.aboutRequested()
        }
        T.Action {
            objectName: "checkForUpdatesAction"
            text: "Check for Updates…"
            enabled: bar.free && !bar.busy
            onTriggered: bar.model.checkForUpdates()
        }
        Separator {}
        T.Action {
            objectName: "quitAction"
            text: "Quit"
            shortcut: "Ctrl+Q"
            enabled: bar.free
            onTriggered: bar.quitRequested()
        }
    }
    ThemedMenu {
        title: "Game"
        T.Action {
            objectName: "playAction"
            text: "Play"
            shortcut: "Ctrl+P"
            enabled: bar.free && bar.isInstalled && !bar.busy
            onTriggered: bar.model.play()
        }
        T.Action {
            objectName: "showGameAction"
            text: "Show Game in " + ViewSupport.fileManager
            enabled: bar.free && bar.isInstalled
            onTriggered: bar.model.showGame()
        }
        T.Action {
            objectName: "showLogAction"
            text: "Show Log"
            shortcut: "Ctrl+L"
            enabled: bar.free && bar.model.canShowLog
            onTriggered: bar.model.showLog()
        }
        Separator {}
        T.Action {
            objectName: "stopAction"
            text: "Stop"
            shortcut: "Ctrl+."
            enabled: bar.free && bar.busy && !bar.model.stopping
            onTriggered: bar.model.cancel()
        }
    }
}
