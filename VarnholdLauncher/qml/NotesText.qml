import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Varnhold

// Parsed release notes, block by block, with the space above each block that
// its kind and its neighbour call for. Links open in the user's browser.
ColumnLayout {
    id: notes
    // From ViewSupport.notesBlocks(): {kind, gap, html | depth, marker | code | header, rows}.
    property var blocks: []

    spacing: 0

    component RichLine: SelectableText {
        id: rich
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        // Links in the palette's text colour, underlined, instead of the
        // default blue that is unreadable on the dark surface.
        property string html
        text: "<style>a { color: " + Theme.text + "; }</style>" + html
        onLinkActivated: link => Qt.openUrlExternally(link)
        HoverHandler {
            enabled: parent.hoveredLink !== ""
            cursorShape: Qt.PointingHandCursor
        }

        // The links of the text, in reading order, each as {href, text} and
        // the box of its first line: a text edit offers no way to reach its
        // links by keyboard, so each gets a stop of its own over it.
        property var linkSpans: []
        function findLinks() {
            const spans = []
            let current = null
            if (html.indexOf("<a") >= 0) {
                for (let pos = 0; pos < length; ++pos) {
                    const at = positionToRectangle(pos)
                    const next = positionToRectangle(pos + 1)
                    const sameLine = Math.abs(next.y - at.y) < 1
                    const middle = sameLine ? (at.x + next.x) / 2 : at.x + 1
                    const href = linkAt(middle, at.y + at.height / 2)
                    if (href === "") {
                        current = null
                    } else if (current !== null && current.href === href) {
                        current.end = pos + 1
                        if (sameLine && Math.abs(at.y - current.y) < 1)
                            current.right = next.x
                    } else {
                        current = {href: href, start: pos, end: pos + 1, x: at.x, y: at.y, height: at.height,
                                   right: sameLine ? next.x : at.x + 4}
                        spans.push(current)
                    }
                }
            }
            for (const span of spans)
                span.text = getText(span.start, span.end)
            linkSpans = spans
        }
        onTextChanged: Qt.callLater(findLinks)
        onWidthChanged: Qt.callLater(findLinks)
        onFontChanged: Qt.callLater(findLinks)
        Component.onCompleted: Qt.callLater(findLinks)

        Repeater {
            model: rich.linkSpans
            // Reached by Tab after the text before it, opened with Return,
            // Enter or Space; the mouse goes on to the text's own link.
            Item {
                id: stop
                required property var modelData
                objectName: "noteLink"
                x: modelData.x
                y: modelData.y
                width: Math.max(2, modelData.right - modelData.x)
                height: modelData.height
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: modelData.text
                Accessible.focusable: true
                Accessible.onPressAction: stop.open()
                function open() { Qt.openUrlExternally(modelData.href) }
                Keys.onShortcutOverride: (event) => event.accepted = event.key === Qt.Key_Return
                                                                     || event.key === Qt.Key_Enter
                Keys.onReturnPressed: open()
                Keys.onEnterPressed: open()
                Keys.onSpacePressed: open()
                FocusRing {
                    control: null
                    visible: stop.activeFocus
                    controlRadius: 2
                    gap: 2
                }
            }
        }
    }

    Repeater {
        model: notes.blocks
        delegate: Loader {
            id: block
            required property var modelData
            required property int index
            objectName: "block" + index
            Layout.fillWidth: true
            Layout.topMargin: modelData.gap
            sourceComponent: {
                switch (modelData.kind) {
                case "heading": return heading
                case "item": return item
                case "quote": return quote
                case "code": return code
                case "table": return table
                default: return paragraph
                }
            }

            Component {
                id: heading
                RichLine {
                    html: block.modelData.html
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: getText(0, length)
                }
            }
            Component {
                id: paragraph
                RichLine {
                    html: "<div style=\"line-height:" + (Theme.body + 3) + "px\">" + block.modelData.html + "</div>"
                    Accessible.role: Accessible.Paragraph
                }
            }
            Component {
                id: item
                // Read as one list item: its marker, then its text.
                RowLayout {
                    spacing: 8
                    Accessible.role: Accessible.ListItem
                    Accessible.name: block.modelData.marker + " " + itemText.getText(0, itemText.length)
                    BodyText {
                        Accessible.ignored: true
                        objectName: "marker"
                        Layout.leftMargin: block.modelData.depth * 26
                        Layout.preferredWidth: 18
                        Layout.alignment: Qt.AlignTop
                        text: block.modelData.marker
                        tone: StyledText.Secondary
                        horizontalAlignment: Text.AlignRight
                    }
                    RichLine {
                        id: itemText
                        Accessible.ignored: true
                        Layout.fillWidth: true
                        html: "<div style=\"line-height:" + (Theme.body + 3) + "px\">" + block.modelData.html + "</div>"
                    }
                }
            }
            Component {
                id: quote
                Item {
                    implicitHeight: quoteText.implicitHeight
                    Rectangle {
                        width: 3
                        height: parent.height
                        color: Theme.line
                    }
                    RichLine {
                        id: quoteText
                        x: 12
                        width: parent.width - 12
                        tone: StyledText.Secondary
                        html: "<div style=\"line-height:" + (Theme.body + 3) + "px\">" + block.modelData.html + "</div>"
                    }
                }
            }
            Component {
                id: code
                Rectangle {
                    implicitHeight: codeText.implicitHeight + 20
                    radius: 8
                    color: Theme.raised
                    SelectableText {
                        id: codeText
                        objectName: "code"
                        x: 10
                        y: 10
                        width: parent.width - 20
                        text: block.modelData.code
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: Theme.monoFamily
                        font.pixelSize: Theme.callout
                    }
                }
            }
            Component {
                id: table
                // The cells wrap so that the table fits the column; a table
                // whose words alone are wider scrolls sideways in its own
                // strip, and never spills out of the card.
                Flickable {
                    id: strip
                    objectName: "tableStrip"
                    implicitHeight: grid.height + (sideways.visible ? sideways.height + 4 : 0)
                    contentWidth: grid.width
                    contentHeight: grid.height
                    flickableDirection: Flickable.HorizontalFlick
                    interactive: contentWidth > width
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    T.ScrollBar.horizontal: OverlayScrollBar {
                        id: sideways
                        policy: strip.contentWidth > strip.width ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
                    }

                    GridLayout {
                        id: grid
                        objectName: "tableGrid"
                        readonly property var header: block.modelData.header
                        readonly property var rows: block.modelData.rows
                        readonly property int width_: Math.max(1, header.length, ...rows.map(r => r.length))
                        // The narrowest the table can be: each column as wide
                        // as its longest word.
                        property real narrowest: 0
                        function measure() {
                            const widths = []
                            for (let i = 0; i < cells.count; ++i) {
                                const cell = cells.itemAt(i)
                                if (cell)
                                    widths[cell.column] = Math.max(widths[cell.column] ?? 0, cell.longestWord)
                            }
                            narrowest = widths.reduce((sum, w) => sum + (w ?? 0), 0) + columnSpacing * (width_ - 1)
                        }
                        width: Math.max(narrowest, Math.min(strip.width, implicitWidth))
                        columns: width_
                        columnSpacing: 18
                        rowSpacing: 6
                        Repeater {
                            id: cells
                            model: grid.width_ * (grid.rows.length + 1)
                            onItemAdded: Qt.callLater(grid.measure)
                            delegate: RichLine {
                                id: cell
                                required property int index
                                readonly property int row: Math.floor(index / grid.width_)
                                readonly property int column: index % grid.width_
                                readonly property var cells: row === 0 ? grid.header : grid.rows[row - 1]
                                // The widest word of the cell, the least it can wrap to.
                                readonly property real longestWord: {
                                    const words = getText(0, length).split(/\s+/)
                                    let widest = 0
                                    for (const word of words)
                                        widest = Math.max(widest, metrics.advanceWidth(word))
                                    return Math.ceil(widest) + 2
                                }
                                FontMetrics {
                                    id: metrics
                                    font: cell.font
                                }
                                objectName: "cell_" + row + "_" + column
                                Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                                Layout.fillWidth: true
                                Layout.preferredWidth: implicitWidth
                                Layout.minimumWidth: longestWord
                                wrapMode: TextEdit.Wrap
                                // A row with fewer cells than the header leaves the rest empty.
                                html: column < cells.length ? cells[column] : ""
                                font.pixelSize: Theme.callout
                                font.weight: row === 0 ? Font.DemiBold : Font.Normal
                                tone: row === 0 ? StyledText.Secondary : StyledText.Primary
                            }
                        }
                    }
                }
            }
        }
    }
}
