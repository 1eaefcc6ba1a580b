#pragma once

// What the play, quit and removal tests share: the demo game installed
// through the model, copies of its app started as the desktop would, and a
// guard that ends every copy a test left running.

#include "model_fixture.h"
#include "platform/running_applications.h"

#include <QList>
#include <QMap>

namespace vh::test {

// Chooses the demo files and installs them through the model; true on the
// home page.
bool installDemo(ModelRig &rig);

// Copies the app bundle at `from` to `to` (its holder is made as needed).
bool copyApp(const QString &from, const QString &to);

// Starts the app at `bundle` the way play() does, with `environment` added;
// returns the running copy once it shows among the running applications.
std::optional<platform::RunningApplication> startGame(
    const QString &bundle, const QString &bundleID, const QMap<QString, QString> &environment = {});

// Reads a file of NAME=value lines (the demo game's record) once it exists.
std::optional<QMap<QString, QString>> readRecord(const QString &path, int milliseconds = 15'000);

// Ends (by force) every copy of the game that runs from under one of
// `folders` when the guard goes away; copies elsewhere (another test's) are
// left alone.
class GameGuard {
public:
    explicit GameGuard(QStringList folders)
        : m_folders(std::move(folders))
    { }
    ~GameGuard();

private:
    QStringList m_folders;
};

// Sends `signal` (a number) to process `pid`; true when it was delivered.
bool sendSignal(qint64 pid, int signal);

} // namespace vh::test
