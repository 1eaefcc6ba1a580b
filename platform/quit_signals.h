#pragma once

// Requests to quit that arrive as signals from outside (SIGTERM from the
// session manager or kill, SIGINT from a terminal, SIGHUP when the terminal
// goes away), turned into an ordinary Qt signal on the thread that owns the
// object, so the application can quit in an orderly way.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace vh::platform {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Catches SIGTERM, SIGINT and SIGHUP for the whole process until the
    // object is destroyed, when the earlier handlers come back. The handler
    // only writes the signal's number to a pipe that this object's event loop
    // watches. One object at a time: a second one throws std::logic_error;
    // std::system_error when the pipe cannot be made.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    // Once for every signal caught, in arrival order.
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

// The signal's usual name ("SIGTERM", "SIGINT", "SIGHUP"), or "signal N"
// for a number without one.
QString signalName(int signalNumber);

} // namespace vh::platform
