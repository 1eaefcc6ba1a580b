import QtQuick

// Running text: 13 pixels.
StyledText {
    font.pixelSize: Theme.body
}
