import QtQuick
import QtQuick.Templates as T

// A thin scroll bar over the edge of what it scrolls, drawn as the Basic
// style draws its own, so that a page needs none of the style's files. At
// rest it shows only while its policy is AlwaysOn; the owner sets that
// when the content is larger than its view, so a cut page says that there
// is more of it.
T.ScrollBar {
    id: bar
    visible: policy === T.ScrollBar.AlwaysOn
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height
    contentItem: Rectangle {
        implicitWidth: bar.interactive ? 6 : 2
        implicitHeight: bar.interactive ? 6 : 2
        radius: width / 2
        color: bar.pressed ? bar.palette.dark : bar.palette.mid
        opacity: 0.0
        states: State {
            name: "active"
            when: bar.policy === T.ScrollBar.AlwaysOn || (bar.active && bar.size < 1.0)
            PropertyChanges { bar.contentItem.opacity: 0.75 }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation { target: bar.contentItem; duration: 200; property: "opacity"; to: 0.0 }
            }
        }
    }
}
