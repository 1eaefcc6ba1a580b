import QtQuick
import QtQuick.Layouts
import Varnhold

// Parsed release notes, block by block, with the space above each block that
// its kind and its neighbour call for. Links open in the user's browser.
ColumnLayout {
    id: notes
    // From ViewSupport.notesBlocks(): {kind, gap, html | depth, marker | code | header, rows}.
    property var blocks: []

    spacing: 0

    component RichLine: SelectableText {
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
    }

    Repeater {
        model: notes.blocks
        delegate: Loader {
            id: block
            required property var modelData
            required property int index
            objectName: "block" + index
            // A table keeps its own width; the other blocks wrap at the column's.
            Layout.fillWidth: modelData.kind !== "table"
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
                }
            }
            Component {
                id: item
                RowLayout {
                    spacing: 8
                    BodyText {
                        objectName: "marker"
                        Layout.leftMargin: block.modelData.depth * 26
                        Layout.preferredWidth: 18
                        Layout.alignment: Qt.AlignTop
                        text: block.modelData.marker
                        tone: StyledText.Secondary
                        horizontalAlignment: Text.AlignRight
                    }
                    RichLine {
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
                GridLayout {
                    id: grid
                    readonly property var header: block.modelData.header
                    readonly property var rows: block.modelData.rows
                    readonly property int width_: Math.max(1, header.length, ...rows.map(r => r.length))
                    columns: width_
                    columnSpacing: 18
                    rowSpacing: 6
                    Repeater {
                        model: grid.width_ * (grid.rows.length + 1)
                        delegate: RichLine {
                            required property int index
                            readonly property int row: Math.floor(index / grid.width_)
                            readonly property int column: index % grid.width_
                            readonly property var cells: row === 0 ? grid.header : grid.rows[row - 1]
                            objectName: "cell_" + row + "_" + column
                            Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                            wrapMode: TextEdit.NoWrap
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
