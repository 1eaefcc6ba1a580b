import QtQuick
import QtQuick.Templates as T

// The card style: content padded on all sides on a rounded surface with a
// one-pixel border drawn inside its edge. Set `padding` for the inset.
T.Pane {
    id: card
    padding: 18
    implicitWidth: Math.max(implicitBackgroundWidth, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, contentHeight + topPadding + bottomPadding)

    property color borderColor: Theme.line

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: card.borderColor
    }
}
