import QtQuick

// The base of the theme's text styles: the desktop's sans-serif family and
// one of the palette's three text colours. Views use the styles built on it
// (BodyText, CalloutText, HeadlineText, Heading, …) rather than a bare Text,
// so family, size and colour are said once, here and in Theme.
Text {
    enum Tone { Primary, Secondary, Tertiary }
    property int tone: StyledText.Primary

    color: tone === StyledText.Secondary ? Theme.text2 : tone === StyledText.Tertiary ? Theme.text3 : Theme.text
    font.family: Theme.family
    font.pixelSize: Theme.body
}
