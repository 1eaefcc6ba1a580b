import QtQuick
import QtQuick.Layouts
import Varnhold

// The running job's steps, each with its state and progress.
ColumnLayout {
    id: card
    required property LauncherModel model

    spacing: 10

    SectionTitle {
        objectName: "stepsTitle"
        text: card.model.stopping ? "Stopping…"
            : card.model.steps.count > 0
              ? card.model.working + " · " + card.model.steps.finished + " of " + card.model.steps.count + " steps"
            : card.model.working
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: list.implicitHeight + 4
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.line
        visible: lines.count > 0

        Column {
            id: list
            x: 16
            y: 2
            width: parent.width - 32
            Repeater {
                id: lines
                model: card.model.steps
                delegate: Column {
                    id: entry
                    required property var model
                    required property int index
                    readonly property string stepState: model.state
                    width: list.width
                    Hairline {
                        visible: entry.index > 0
                        width: parent.width
                    }
                    StepLine {
                        objectName: "step_" + entry.model.id
                        width: parent.width
                        stepId: entry.model.id
                        title: entry.model.title
                        state_: entry.model.state
                        done: entry.model.done
                        total: entry.model.total
                        seconds: entry.model.seconds
                        typical: entry.model.typical
                    }
                }
            }
        }
    }

    CalloutText {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: card.model.stopping ? "Waiting for the running step to stop cleanly."
                                  : "You can keep using " + ViewSupport.yourComputer + ". If you stop or quit, the next run continues where this one stopped."
        tone: StyledText.Tertiary
    }
}
