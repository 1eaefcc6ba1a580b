pragma Singleton
import QtQuick

// How many of the window's dialogs and file panels are open. While one is,
// the menu bar, its shortcuts and the page's keys (Return, Escape) leave the
// keyboard to the dialog: a shortcut must never act on what the dialog hides.
QtObject {
    property int open: 0
    readonly property bool anyOpen: open > 0
}
