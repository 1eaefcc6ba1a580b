import QtQuick

// Small labels such as a check result or the version: 11 pixels.
StyledText {
    font.pixelSize: Theme.subheadline
}
