import QtQuick
import Varnhold

// The window backdrop: the background colour, a faint accent glow rising
// from below the bottom edge, and a soft light from the top. Both are smooth
// gradients drawn from tiny textures, so the backdrop costs next to nothing
// in memory or drawing at any window size.
Rectangle {
    id: backdrop
    color: Theme.bg

    // A circle of 760 pixels' radius centred a little left of the middle,
    // just below the bottom edge.
    RadialGlow {
        readonly property real radius: 760
        x: backdrop.width * 0.42 - radius
        y: backdrop.height * 1.08 - radius
        width: 2 * radius
        height: 2 * radius
        color: Theme.accent
        opacity: 0.16
    }

    Rectangle {
        width: backdrop.width
        height: backdrop.height * 0.35
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.035) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
        }
    }
}
