import QtQuick

// A line of text whose digits each take the width of the font's widest
// digit, so a number that counts (a time, megabytes done) keeps the text
// around it still as it changes. Qt Quick cannot switch on a font's tabular
// figures, and the desktop's family may draw its digits at their own widths;
// laid out in cells, the digits keep the family's look. Stretches without
// digits are drawn whole, so their letters keep their kerning.
Item {
    id: tab
    property string text
    property int tone: StyledText.Primary
    property int pixelSize: Theme.callout

    // The width of every digit's cell: the widest of '0'..'9', whole pixels.
    readonly property real digitWidth: {
        let widest = 0
        for (let digit = 0; digit <= 9; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)))
        return Math.ceil(widest)
    }
    // One entry per digit, one per stretch without digits.
    readonly property var runs: tab.text.match(/[0-9]|[^0-9]+/g) || []

    implicitWidth: Math.ceil(row.implicitWidth)
    implicitHeight: Math.ceil(metrics.height)
    baselineOffset: metrics.ascent

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font.family: Theme.family
        font.pixelSize: tab.pixelSize
    }

    Row {
        id: row
        Repeater {
            model: tab.runs
            StyledText {
                required property string modelData
                readonly property bool digit: /^[0-9]$/.test(modelData)
                objectName: digit ? "digitCell" : "run"
                text: modelData
                tone: tab.tone
                font.pixelSize: tab.pixelSize
                // A run's advance counts its spaces at either end, which a
                // text's own width leaves out at its end.
                width: digit ? tab.digitWidth : metrics.advanceWidth(modelData)
                horizontalAlignment: Text.AlignHCenter
                Accessible.ignored: true
            }
        }
    }
}
