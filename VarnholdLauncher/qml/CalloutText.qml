import QtQuick

// Secondary details and explanations under a line of body text: 12 pixels.
StyledText {
    font.pixelSize: Theme.callout
}
