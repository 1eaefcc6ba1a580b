pragma Singleton
import QtQuick

// The one table from the symbol names the views use to glyphs of the icon
// font bundled with the launcher.
QtObject {
    readonly property string family: loader.name

    readonly property var glyphs: ({
        "arrow.triangle.2.circlepath": "\ue627", // sync
        "play": "\ue037", // play_arrow
        "arrow.down.circle": "\ue2c4", // file_download
        "wrench.and.screwdriver": "\ue869", // build
        "clock.arrow.circlepath": "\ue889", // history
        "folder": "\ue2c7", // folder
        "doc": "\ue24d", // insert_drive_file
        "doc.text.magnifyingglass": "\ue880", // find_in_page
        "trash": "\ue872", // delete
        "checkmark": "\ue5ca", // check
        "xmark": "\ue5cd", // close
        "checkmark.circle.fill": "\ue86c", // check_circle
        "xmark.circle.fill": "\ue5c9", // cancel
        "circle": "\ue836", // radio_button_unchecked
        "info.circle.fill": "\ue88e", // info
        "exclamationmark.triangle.fill": "\ue002", // warning
        "arrow.up.right": "\ue89e" // open_in_new
    })

    // The glyph of a symbol name; empty for a name the table lacks.
    function glyph(symbol) {
        return glyphs[symbol] ?? ""
    }

    property FontLoader loader: FontLoader {
        source: "qrc:/qt/qml/Varnhold/resources/MaterialIcons-Regular.ttf"
    }
}
