import QtQuick
import QtQuick.Templates as T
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
                // Shown whenever the page is longer than the window lets it
                // be: at the smallest size the last row of the setup page is
                // below the action bar.
                T.ScrollBar.vertical: OverlayScrollBar {
                    id: pageBar
                    policy: scroller.contentHeight > scroller.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
                }

                MainPage {
                    id: mainPage
                    objectName: "mainPage"
                    // The bar stands beside the cards, not over their edge.
                    width: scroller.width - (pageBar.visible ? pageBar.width + 4 : 0)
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
            id: actionBar
            objectName: "actionBar"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            model: content.model
        }
    }

    // The dialog is read from its file when it is asked for, as every
    // dialog is: named inline it would be compiled, with the controls it
    // imports, for every window.
    Loader {
        id: quitGame
        readonly property bool asked: content.model.quitGamePrompt
        function follow() {
            if (!asked)
                source = ""
            else setSource("Alert.qml", {
                objectName: "quitGameDialog",
                title: "Quit Varnhold to continue?",
                message: "Varnhold is running, and its files are about to change. Leave your game first so your progress is saved; the launcher then quits it and goes on.",
                acceptText: "Quit Varnhold",
                rejectText: "Cancel"
            })
        }
        onAskedChanged: follow()
        Component.onCompleted: if (asked) follow()
        onLoaded: item.open()
    }
    Connections {
        target: quitGame.item
        function onAccepted() { content.model.quitGameAndContinue() }
        function onRejected() { content.model.cancelWaitingJob() }
    }

    // A new page puts the keyboard on what the page is for: its main button,
    // or, while that cannot be pressed yet, the first file still to give.
    // Never on something the page hides, and never behind an open dialog.
    function focusPage() {
        if (DialogState.anyOpen || inPopup(Window.activeFocusItem))
            return
        if (actionBar.focusMain())
            return
        const card = mainPage.card
        if (card && typeof card.focusFirstToFix === "function")
            card.focusFirstToFix()
    }
    // A menu or panel that has the keyboard keeps it.
    function inPopup(item) {
        for (let up = item; up; up = up.parent)
            if (up === T.Overlay.overlay)
                return true
        return false
    }

    // Tab on the only control of a page (the stop button while a job runs)
    // has nowhere to go; it still shows the keyboard where it is, by ringing
    // the control the page put the focus on.
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
            return
        const item = Window.activeFocusItem
        if (item && item.focusReason !== undefined && !item.visualFocus
                && item.nextItemInFocusChain(event.key === Qt.Key_Tab) === item) {
            item.focusReason = event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Announcer {
        id: announcer
        objectName: "announcer"
    }
    // What a new page says: the page, and after a job how it ended.
    property string shownPage: ""
    function announcePage() {
        const kind = model.phase.kind
        if (kind === "loading" || kind === shownPage)
            return
        const after = shownPage === "working" ? model.working + " ended. " : ""
        shownPage = kind
        let text = ""
        if (kind === "working")
            text = model.working
        else if (kind === "failed")
            text = after + "Something went wrong: " + model.phase.text
        else
            text = after + [actionBar.title, actionBar.detail].filter(part => part !== "").join(". ")
        announcer.say(text)
    }
    Connections {
        target: content.model
        function onPhaseChanged() {
            Qt.callLater(content.focusPage)
            Qt.callLater(content.announcePage)
        }
    }
    // A control that is hidden with the focus on it (a row's clear button
    // once the row is cleared, a button the page no longer offers) keeps the
    // keyboard in Qt Quick, where nobody can see it or press it; the focus
    // goes on to what the page is for. (A disabled control gives its focus
    // up by itself.)
    Connections {
        target: content.Window.activeFocusItem
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            content.refocusIfGone()
        }
    }
    // Once events settle: the page's control gets the keyboard when nothing
    // useful has it (nothing, the bare window, the card's holder, or a
    // control now hidden).
    function refocusIfGone() {
        Qt.callLater(() => {
            const item = content.Window.activeFocusItem
            if (!item || item === content.Window.contentItem || item === mainPage.cardHolder
                    || !item.visible || !item.enabled)
                content.focusPage()
        })
    }
    // A page's card can be made after its phase is set (the first page
    // of a window); the focus goes to it once it is there.
    Connections {
        target: mainPage
        function onCardChanged() {
            content.refocusIfGone()
        }
    }
    Connections {
        target: mainPage.card
        ignoreUnknownSignals: true
        function onAnnounce(text) {
            announcer.say(text)
        }
    }

    Component.onCompleted: model.start()
}
