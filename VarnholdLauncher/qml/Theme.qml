pragma Singleton
import QtQuick
import Varnhold

// The launcher's fixed dark palette and type sizes. It does not follow the
// system's light or dark setting; only the secondary text reacts to the
// desktop's high-contrast preference.
QtObject {
    readonly property bool highContrast: ViewSupport.highContrast

    readonly property color bg: Qt.rgba(17 / 255, 17 / 255, 19 / 255, 1)
    readonly property color surface: Qt.rgba(24 / 255, 24 / 255, 27 / 255, 1)
    readonly property color raised: Qt.rgba(34 / 255, 34 / 255, 38 / 255, 1)
    readonly property color line: Qt.rgba(43 / 255, 43 / 255, 48 / 255, 1)
    readonly property color text: Qt.rgba(236 / 255, 236 / 255, 238 / 255, 1)
    readonly property color text2: highContrast ? Qt.rgba(0.86, 0.86, 0.86, 1) : Qt.rgba(0.66, 0.66, 0.66, 1)
    // Tertiary text reads at 4.5:1 or more on every surface it is drawn on
    // (5.4:1 on bg, 5.0:1 on surface, 4.5:1 on raised).
    readonly property color text3: Qt.rgba(136 / 255, 136 / 255, 144 / 255, 1)
    // The accent fills what carries text (prominent buttons, highlights):
    // the text on it reads at 5.6:1.
    readonly property color accent: Qt.rgba(168 / 255, 52 / 255, 42 / 255, 1)
    // Marks drawn in the accent on their own (the spinner, the progress
    // fill, the running step's bar) stand out at 3:1 or more from every
    // surface and from the progress track (3.0:1 on raised, 3.6:1 on bg).
    readonly property color accentMark: Qt.rgba(195 / 255, 60 / 255, 49 / 255, 1)
    readonly property color ok: Qt.rgba(111 / 255, 191 / 255, 127 / 255, 1)
    readonly property color warn: Qt.rgba(224 / 255, 164 / 255, 88 / 255, 1)
    // The keyboard focus ring: the brightest text colour, clear on the
    // surfaces and on the accent alike.
    readonly property color focusRing: text
    readonly property color bad: Qt.rgba(229 / 255, 103 / 255, 91 / 255, 1)

    // Text styles as pixel sizes, in the desktop's sans-serif family.
    readonly property string family: Qt.application.font.family
    readonly property string monoFamily: "monospace"
    readonly property int largeTitle: 26
    readonly property int title: 22
    readonly property int title2: 17
    readonly property int title3: 15
    readonly property int headline: 13 // semibold
    readonly property int body: 13
    readonly property int callout: 12
    readonly property int subheadline: 11
    readonly property int footnote: 10
    readonly property int caption: 10
}
