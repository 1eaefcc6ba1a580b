#pragma once

// What the model tests share: a launcher root of their own, the loopback
// release host trusted by the model's own network access, releases built
// and signed by the tree's tools, and a model made in that environment.

#include "VarnholdLauncher/model/launcher_model.h"
#include "support/release_host.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vh::test {

inline const QString demoRelease = QStringLiteral(VH_BINARY_DIR "/demo-release");
inline const QString demoGame = QStringLiteral(VH_BINARY_DIR "/demo-release/game/");
QUrl demoFile(const QString &name);
QUrl demoBase();
QUrl demoUpdate();
QUrl demoDlc();
QUrl demoKeys();

// Runs vhctl; fails (qFatal) when it does not exit 0.
QByteArray vhctl(const QStringList &arguments);

// A release folder made like the build's demo release.
struct ReleaseOptions {
    QString version = QStringLiteral("2.0.1");
    int build = 1;
    QString engineDir = QStringLiteral(VH_ENGINE_DIR);
    // Bytes of incompressible filler in the runtime pack (for large downloads).
    qint64 bulk = 0;
    // Whether the packs are signed and the manifest names the demo team.
    bool signedPacks = true;
    // A last change to the manifest before it is signed.
    std::function<void(Manifest &)> edit = {};
};
void makeRelease(const QString &folder, const ReleaseOptions &release);
// Rewrites the signed manifest in `folder` through `edit` and signs it again.
void editManifest(const QString &folder, const std::function<void(Manifest &)> &edit);

// Makes every request of this process trust the host's test certificate.
void trustHost(const ReleaseHost &host);

// One launcher root, one release host and the model made for them.
class ModelRig {
public:
    explicit ModelRig(const QString &releaseFolder = demoRelease, double stepDelay = 0);
    ~ModelRig();

    // A new model (replacing any earlier one) reading the environment now.
    LauncherModel &makeModel(LauncherModel::Options options = {});
    // Waits until no job runs (nor waits for the look for the running game);
    // false on the time limit.
    bool waitForJob(int milliseconds = 120'000);
    // Waits until a job that was asked for has started, or was held or
    // refused once the model has looked for the running game; whether a job runs.
    bool jobStarted(int milliseconds = 30'000);
    // The root's path with a trailing "/".
    QString rootPath() const { return m_root.path() + QLatin1Char('/'); }
    Paths paths() const;

    ReleaseHost host;
    std::unique_ptr<LauncherModel> model;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_settings;
};

// Chooses the demo base game, update and keys; true once all three are
// accepted.
bool chooseDemoFiles(LauncherModel &model);
// Installs from the demo files and returns the page the job ended on.
Phase installAndWait(ModelRig &rig);

} // namespace vh::test

#include "platform/event_loop.h"

#include <QCoreApplication>
#include <QTest>

// A QtTest main on Qt's own event loop, as every program of ours runs.
#define VH_MODEL_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        vh::platform::prepareEventLoop();                                                                    \
        QCoreApplication app(argc, argv);                                                                    \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
