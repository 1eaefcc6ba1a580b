pragma Singleton
import QtQuick

// The launcher's own mark, drawn by us and kept in the resources.
QtObject {
    readonly property string icon: "qrc:/qt/qml/Varnhold/resources/brand.png"
}
