pragma Singleton
import QtQuick

// The launcher's fixed dark palette. It does not follow the system's light or
// dark setting; only the secondary text reacts to high contrast.
QtObject {
    // Set by the application from the desktop's contrast preference.
    property bool highContrast: false

    readonly property color bg: Qt.rgba(17 / 255, 17 / 255, 19 / 255, 1)
    readonly property color surface: Qt.rgba(24 / 255, 24 / 255, 27 / 255, 1)
    readonly property color raised: Qt.rgba(34 / 255, 34 / 255, 38 / 255, 1)
    readonly property color line: Qt.rgba(43 / 255, 43 / 255, 48 / 255, 1)
    readonly property color text: Qt.rgba(236 / 255, 236 / 255, 238 / 255, 1)
    readonly property color text2: highContrast ? Qt.rgba(0.86, 0.86, 0.86, 1) : Qt.rgba(0.66, 0.66, 0.66, 1)
    readonly property color text3: Qt.rgba(118 / 255, 118 / 255, 126 / 255, 1)
    readonly property color accent: Qt.rgba(168 / 255, 52 / 255, 42 / 255, 1)
    readonly property color ok: Qt.rgba(111 / 255, 191 / 255, 127 / 255, 1)
    readonly property color warn: Qt.rgba(224 / 255, 164 / 255, 88 / 255, 1)
    readonly property color bad: Qt.rgba(229 / 255, 103 / 255, 91 / 255, 1)
}
