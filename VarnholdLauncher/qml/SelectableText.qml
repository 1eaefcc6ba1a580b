import QtQuick

// Text the user can select and copy (an error, a location, release notes),
// in the same family, sizes and tones as the other text styles.
TextEdit {
    property int tone: StyledText.Primary

    readOnly: true
    selectByMouse: true
    color: tone === StyledText.Secondary ? Theme.text2 : tone === StyledText.Tertiary ? Theme.text3 : Theme.text
    selectionColor: Theme.accent
    selectedTextColor: Theme.text
    font.family: Theme.family
    font.pixelSize: Theme.body
}
