import QtQuick

// A section heading in the secondary text colour.
Heading {
    level: 5
    tone: StyledText.Secondary
}
