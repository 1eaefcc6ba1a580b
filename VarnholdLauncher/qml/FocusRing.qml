import QtQuick

// The keyboard focus ring of a control: a bright outline just outside it,
// shown while the control has focus from the keyboard (Tab, a shortcut), not
// after a click. Declared inside the control it rings.
Rectangle {
    id: ring
    objectName: "focusRing"
    // The ringed control; its radius is followed with the gap added.
    property Item control: parent
    property real controlRadius: 6
    // How far outside the control the ring is drawn; 0 draws it on its edge,
    // for a control whose surroundings clip.
    property real gap: 3

    anchors.fill: parent
    anchors.margins: -gap
    radius: controlRadius + gap
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: control !== null && control.visualFocus === true
    Accessible.ignored: true
}
