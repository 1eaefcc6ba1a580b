import QtQuick

// An emphasised line at body size: 13 pixels, semibold.
StyledText {
    font.pixelSize: Theme.headline
    font.weight: Font.DemiBold
}
