/*
 * Builds a signed release in one temporary folder, serves that folder from the release host and
 * lets Packs install from it into a second one, the launcher root. A test calls ensure, which runs
 * the task to its end and passes the host's session along, or ensureError when it expects a
 * refusal. Afterwards it can look at the installed folders, the requests the host recorded and the
 * progress reports.
 */
#pragma once

// A launcher root, a release folder served by the loopback HTTPS release host,
// and the Packs value that works on them.

#include "core/packs/packs.h"
#include "core/storage/errors.h"
#include "pack_fixture.h"
#include "support/coro_test.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

namespace vh::test {

class PacksTest : public ::testing::Test {
public:
    explicit PacksTest(const PackFiles &files = {})
        : manifest(makeRelease(release.path(), files))
        , host(release.path())
    { }

    QUrl manifestURL() const { return host.download(QStringLiteral("manifest.json")); }
    QString runtimeFolder() const
    {
        // The folder URLs end in a slash; cleanPath drops it, so a test can append ".part" and get
        // the sibling folder instead of an entry inside.
        return QDir::cleanPath(packs.paths().runtime(manifest.runtime.version).toLocalFile());
    }
    QString toolsFolder() const
    {
        return QDir::cleanPath(packs.paths().tools(manifest.tools.version).toLocalFile());
    }
    QString download(const QString &name) const { return root.file(QStringLiteral("downloads/") + name); }

    Packs::Folders ensure(bool verify = false, std::optional<QUrl> from = std::nullopt)
    {
        return runTask(packs.ensure(manifest, from ? *from : manifestURL(), verify, host.session(),
            [this](qint64 done, qint64 total) {
                // Reports of successive ensure calls pile up in one list, as nothing here empties
                // it.
                std::lock_guard lock(progressLock);
                progress.append({done, total});
            }));
    }

    // The LauncherError an ensure ends with; fails the test on anything else.
    std::optional<LauncherError> ensureError(bool verify = false, std::optional<QUrl> from = std::nullopt)
    {
        try {
            ensure(verify, from);
            ADD_FAILURE() << "ensure succeeded";
        } catch (const LauncherError &error) {
            return error;
        } catch (const std::exception &other) {
            ADD_FAILURE() << "ensure threw " << describe(std::current_exception()).toStdString();
        }
        return std::nullopt;
    }

    // The GET requests the host saw whose path contains `part`.
    QList<ReleaseHost::Request> gets(const QString &part = {}) const
    {
        QList<ReleaseHost::Request> result;
        for (const auto &request : host.requests()) {
            if (request.method == QStringLiteral("GET") && request.path.contains(part))
                result.append(request);
        }
        return result;
    }

    // Declaration order matters: the constructor passes release.path() to makeRelease and to host,
    // and packs takes root.url(), so both folders must be constructed first.
    TempDir root;
    TempDir release;
    Manifest manifest;
    ReleaseHost host;
    Packs packs {Paths(root.url()), Trust()};
    std::mutex progressLock;
    QList<QPair<qint64, qint64>> progress;
};

} // namespace vh::test
