import QtQuick
import QtQuick.Templates as T

// A check result's text on one line, coloured by its kind.
SubheadlineText {
    id: verdictText
    // {kind, text}
    property var verdict

    text: verdict ? verdict.text : ""
    elide: Text.ElideRight
    maximumLineCount: 1
    color: !verdict ? Theme.text3
        : verdict.kind === "ok" ? Theme.ok
        : verdict.kind === "note" ? Theme.warn : Theme.bad

    HoverHandler { id: hover }
    T.ToolTip.visible: hover.hovered && text !== ""
    T.ToolTip.text: text
    T.ToolTip.delay: 600
}
