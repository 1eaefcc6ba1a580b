pragma Singleton
import QtQuick

// The launcher's own mark, drawn by us and kept in the resources.
QtObject {
    readonly property url icon: "qrc:/qt/qml/Varnhold/resources/brand.svg"
}
