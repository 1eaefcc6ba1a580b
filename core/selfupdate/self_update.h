#pragma once

// The launcher updating itself: whether the running copy can be replaced where
// it lies, fetching and unpacking the new copy named by a release, proving it
// is this launcher, of the announced build and signed by the expected team,
// and swapping it into place while keeping the replaced copy.

#include "core/feed/manifest.h"
#include "core/feed/trust.h"
#include "core/storage/paths.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace vh {

class SelfUpdate {
public:
    SelfUpdate(Paths paths, Trust trust);

    const Paths &paths() const { return m_paths; }
    const Trust &trust() const { return m_trust; }

    // The launcher's bundle identifier (a build setting), the one it is built with.
    static QString bundleID();
    // "build/launcher-previous.noindex" under the root: the replaced launcher
    // lies in it under its own file name.
    QUrl previous() const;
    // "downloads/launcher.noindex" under the root, where the new copy is unpacked.
    QUrl staging() const;
    // The hidden sibling of the running app used when it lies on another
    // volume than the staging folder.
    static QString crossVolumeCopyName();

    // Why the app bundle at `app` cannot replace itself, or nullopt when it can.
    static std::optional<QString> cannotReplace(const QUrl &app);
    // The same rules with the "is this folder writable" test supplied, for
    // places that cannot be made on this machine ("/Volumes/...").
    static std::optional<QString> cannotReplace(
        const QUrl &app, const std::function<bool(const QString &folder)> &isWritableFolder);

    // Downloads the launcher archive the manifest names (resolved against
    // `from`), unpacks it into the staging folder and checks the first app in
    // it. Returns that app's location. `progress` gets the bytes received so
    // far, from any thread.
    QCoro::Task<QUrl> prepare(const Manifest &manifest, const QUrl &from, QNetworkAccessManager *session,
        std::function<void(qint64)> progress, std::stop_token token = {}) const;

    // Throws LauncherError::badLauncher unless `app` is this launcher of build
    // `build`, and LauncherError::signature unless its signature is valid,
    // complete and, when `team` is given, made by that team for this
    // launcher. Reads every file of the bundle: call it off the main thread.
    void check(const QUrl &app, int build, const std::optional<QString> &team) const;

    // Swaps `newApp` into the place of `current`, keeps the replaced copy in
    // previous(), removes the staging folder and, when `registerApp`, makes
    // the desktop know the copy at `current`. Throws
    // LauncherError::cannotReplace, with the running launcher left where it
    // was. Blocks on file operations and a copy: call it off the main thread.
    void install(const QUrl &newApp, const QUrl &current, bool registerApp) const;

    // The build number of the app at `app` ("CFBundleVersion"); 0 when missing
    // or not a number.
    static int build(const QUrl &app);

    // Runs `path` with `arguments` (output and errors discarded) and yields its
    // exit status; a program that a signal ended yields a non-zero status.
    // Throws FileError when it cannot be started, Cancelled (after killing it)
    // when the token stops first.
    static QCoro::Task<int> runTool(QString path, QStringList arguments, std::stop_token token = {});

private:
    Paths m_paths;
    Trust m_trust;
};

} // namespace vh
