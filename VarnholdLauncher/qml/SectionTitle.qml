import QtQuick

// A section heading in the secondary text colour.
Text {
    color: Theme.text2
    font.family: Theme.family
    font.pixelSize: Theme.headline
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
