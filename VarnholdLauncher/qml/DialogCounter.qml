import QtQuick

// Counts its dialog in DialogState while `shown`, and stops counting it when
// it goes, even if it goes while still open (its Loader was switched off).
QtObject {
    property bool shown: false
    property bool counted: false

    function count(on) {
        if (on === counted)
            return
        counted = on
        DialogState.open += on ? 1 : -1
    }
    onShownChanged: count(shown)
    Component.onCompleted: count(shown)
    Component.onDestruction: count(false)
}
