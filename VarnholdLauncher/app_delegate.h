#pragma once

// The one object that answers a request to quit. Closing the window, the
// Quit menu item and the signals a session or a terminal sends all come
// here. With a job running the user is asked first (the window shows the
// question while askStopAndQuit is true); a signal has nobody to ask and
// stops the job the same way. Whatever the way, the launcher ends only after
// the engine has.

#include "VarnholdLauncher/model/launcher_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace vh {

class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool askStopAndQuit READ askStopAndQuit NOTIFY askStopAndQuitChanged)
    Q_PROPERTY(QString stopAndQuitText READ stopAndQuitText NOTIFY askStopAndQuitChanged)

public:
    explicit AppDelegate(LauncherModel *model = nullptr, QObject *parent = nullptr);

    void setModel(LauncherModel *model);
    LauncherModel *model() const { return m_model; }

    bool askStopAndQuit() const { return m_ask; }
    // The question's informative text, naming the running job.
    QString stopAndQuitText() const;

    // A request to quit from the window (closing it, or Quit). True when the
    // launcher may end now; otherwise it ends later by itself (after a stop)
    // or not at all (the user chose to keep the job running).
    Q_INVOKABLE bool requestQuit();
    // The two answers to the question.
    Q_INVOKABLE void stopAndQuit();
    Q_INVOKABLE void cancelQuit();
    // A quit signal from outside (SIGTERM, SIGINT, SIGHUP).
    void signalReceived(int signalNumber);

Q_SIGNALS:
    void askStopAndQuitChanged();
    // The launcher may end now; the application connects this to its exit.
    void terminate();

private:
    // Stops the running job, then ends the launcher.
    void stopThenTerminate();
    void setAsk(bool ask);

    QPointer<LauncherModel> m_model;
    bool m_ask = false;
    bool m_stopping = false;
};

} // namespace vh
