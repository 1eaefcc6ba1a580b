import QtQuick

// The smallest text, for footnotes and captions: 10 pixels.
StyledText {
    font.pixelSize: Theme.caption
}
