import QtQuick

// A title that heads a page, a dialog or a section. Level 1 is the page's
// large title (26 pixels), 2 a title (22), 3 a second-level title (17), 4 a
// third-level title (15), 5 a headline (13); all semibold.
StyledText {
    property int level: 1

    font.pixelSize: level <= 1 ? Theme.largeTitle
        : level === 2 ? Theme.title
        : level === 3 ? Theme.title2
        : level === 4 ? Theme.title3 : Theme.headline
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
