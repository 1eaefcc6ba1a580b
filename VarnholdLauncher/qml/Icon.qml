import QtQuick

// One symbol of the icon table, drawn as a glyph of the icon font.
Text {
    property string symbol
    text: Icons.glyph(symbol)
    font.family: Icons.family
    font.pixelSize: 16
    color: Theme.text2
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
