/*
 * Follows a launcher from a published archive to the staging folder through SelfUpdate::prepare,
 * which fetches the archive, compares its checksum, unpacks it and checks the bundle. The fixture
 * keeps the launcher root, the apps to publish and the release in separate temporary folders, with
 * the release described by m_manifest. A test makes its bundles, publishes them, changes the
 * manifest if the case needs it, and calls prepare last. The first test carries on through check
 * and install to a running copy.
 */
#include "core/packs/packs.h"
#include "core/selfupdate/self_update.h"
#include "core/storage/errors.h"
#include "launcher_fixture.h"
#include "support/coro_test.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>

using namespace Qt::StringLiterals;
using vh::LauncherError;
using vh::Manifest;
using vh::SelfUpdate;

using vh::test::at;
using vh::test::failure;
using vh::test::program;

namespace {
// A launcher root, a folder of apps to publish, and a release folder that
// receives the launcher archive beside its manifest.
class SelfUpdatePrepare : public ::testing::Test {
protected:
    QString makeApp(const QString &name, const vh::test::LauncherSpec &wanted, bool sign = true)
    {
        const QString path = vh::test::makeLauncher(m_apps.file(name), wanted);
        if (sign)
            vh::test::signLauncher(path);
        return path;
    }

    // Zips `entries` of the apps folder, in that order, and names the archive
    // in the manifest's launcher entry.
    void publish(const QStringList &entries, const QString &archiveName = u"Varnhold-Launcher-42.zip"_s)
    {
        // Publishing again under the same name replaces the archive, and publishFile then renews
        // its checksum and size.
        const QString archive = m_release.file(archiveName);
        vh::test::zipEntries(m_apps.path(), entries, archive);
        publishFile(archive);
    }
    void publishFile(const QString &archive)
    {
        // The manifest names build 42 whatever the bundle holds; the case with a build 41 bundle
        // relies on this.
        m_manifest.version = u"2.1.0"_s;
        m_manifest.build = 42;
        m_manifest.teamID = vh::test::demoTeam();
        m_manifest.launcher = Manifest::LauncherAsset {u"2.1.0"_s, 42, 0, QFileInfo(archive).fileName(),
            std::nullopt, vh::Packs::sha256(QUrl::fromLocalFile(archive)), QFileInfo(archive).size()};
    }

    // Publishes one bundle the way a release does: `vhctl launcher-archive`
    // zips it and prints the manifest's launcher entry.
    void publishWithVhctl(const QString &bundle, const QString &archiveName)
    {
        QProcess vhctl;
        vhctl.start(QStringLiteral(VH_VHCTL), {u"launcher-archive"_s, bundle, m_release.file(archiveName)});
        // These ASSERTs end only this helper, so the calling test has to check for itself that a
        // launcher entry was set.
        ASSERT_TRUE(vhctl.waitForFinished(60'000));
        ASSERT_EQ(vhctl.exitCode(), 0) << vhctl.readAllStandardError().toStdString();
        // Output that is not a JSON object parses to an empty one, and the count of keys below
        // then fails.
        const QJsonObject entry = QJsonDocument::fromJson(vhctl.readAllStandardOutput()).object();
        EXPECT_EQ(entry.keys().size(), 6) << "version, build, min_build, name, sha256, size";
        m_manifest.teamID = vh::test::demoTeam();
        // A missing min_build becomes -1, so it cannot pass for the real value 0 that the test
        // expects.
        m_manifest.launcher
            = Manifest::LauncherAsset {entry.value(u"version"_s).toString(), entry.value(u"build"_s).toInt(),
                entry.value(u"min_build"_s).toInt(-1), entry.value(u"name"_s).toString(), std::nullopt,
                entry.value(u"sha256"_s).toString(), entry.value(u"size"_s).toInteger()};
    }

    QUrl prepare(const QUrl &from, QNetworkAccessManager *session = nullptr)
    {
        // Runs the task to its end, and an error it throws reaches failure() in the caller. The
        // session may stay null for a release in a local folder.
        return vh::test::runTask(
            m_update.prepare(m_manifest, from, session, [this](qint64 bytes) { m_progress.store(bytes); }));
    }
    // No test here writes this file. prepare gets the manifest as an object and uses the URL to
    // find the archive beside it.
    QUrl localManifest() const { return QUrl::fromLocalFile(m_release.file(u"manifest.json"_s)); }
    QStringList downloads() const
    {
        // Hidden files count, so a leftover under a dot name would be noticed. Folders do not,
        // which leaves out the staging folder that lies in downloads.
        return QDir(m_update.paths().downloads().toLocalFile()).entryList(QDir::Files | QDir::Hidden);
    }

    vh::test::TempDir m_root;
    vh::test::TempDir m_apps;
    vh::test::TempDir m_release;
    // Declared after m_root, whose URL it needs when it is built.
    SelfUpdate m_update {vh::Paths(m_root.url()), vh::Trust()};
    Manifest m_manifest;
    // Atomic, so that progress may be reported from another thread. The -1 tells "never reported"
    // from a report of 0 bytes.
    std::atomic<qint64> m_progress {-1};
};

} // namespace

TEST_F(SelfUpdatePrepare, FromTheReleaseHostToTheRunningAppsPlace)
{
    const QString bundle = makeApp(u"Varnhold Launcher.app"_s, vh::test::launcherSpec(u"42"_s, "build 42"));
    publishWithVhctl(bundle, u"Varnhold-Launcher-42.zip"_s);
    // Stops here if publishWithVhctl gave up early; the lines below dereference the entry.
    ASSERT_TRUE(m_manifest.launcher);
    EXPECT_EQ(m_manifest.launcher->version, u"2.1.0"_s);
    EXPECT_EQ(m_manifest.launcher->build, 42);
    EXPECT_EQ(m_manifest.launcher->minBuild, 0);
    EXPECT_EQ(m_manifest.launcher->name, u"Varnhold-Launcher-42.zip"_s);
    EXPECT_EQ(m_manifest.launcher->size, QFileInfo(m_release.file(u"Varnhold-Launcher-42.zip"_s)).size());
    vh::test::ReleaseHost host(m_release.path());

    const QUrl app = prepare(host.download(u"manifest.json"_s), host.session());
    EXPECT_EQ(QDir::cleanPath(app.toLocalFile()),
        QDir::cleanPath(m_update.staging().toLocalFile()) + u"/Varnhold Launcher.app"_s);
    // The last report must equal the full size of the archive.
    EXPECT_EQ(m_progress.load(), m_manifest.launcher->size);
    EXPECT_TRUE(downloads().isEmpty()) << downloads().join(u", "_s).toStdString();
    // Just the archive is requested. Its address is the manifest's with the last part replaced by
    // the archive's name.
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_EQ(host.requests().first().path,
        u"/varnhold-project/varnhold/releases/download/v1/Varnhold-Launcher-42.zip"_s);

    // The model checks the staged copy once more and swaps it in off the main thread.
    vh::test::TempDir installed;
    const QString running
        = vh::test::makeLauncher(installed.file(u"Varnhold Launcher.app"_s), vh::test::launcherSpec(u"41"_s));
    EXPECT_NO_THROW(m_update.check(app, 42, vh::test::demoTeam()));
    const SelfUpdate update = m_update;
    auto swap = QtConcurrent::run([&] { update.install(app, at(running), false); });
    // The lambda refers to local variables, so the wait has to end before they go out of scope,
    // and before the results are read.
    swap.waitForFinished();
    EXPECT_EQ(SelfUpdate::build(at(running)), 42);
    EXPECT_EQ(program(running), "build 42");
    EXPECT_EQ(SelfUpdate::build(QUrl::fromLocalFile(
                  QDir::cleanPath(m_update.previous().toLocalFile()) + u"/Varnhold Launcher.app/"_s)),
        41);
    EXPECT_FALSE(QFileInfo::exists(m_update.staging().toLocalFile()));
}

TEST_F(SelfUpdatePrepare, AReleaseWithoutALauncherDownloadsNothing)
{
    vh::test::ReleaseHost host(m_release.path());
    EXPECT_EQ(failure([&] { prepare(host.download(u"manifest.json"_s), host.session()); }),
        u"The downloaded launcher was not used: the release names no launcher."_s);
    // The refusal comes before any network traffic.
    EXPECT_TRUE(host.requests().isEmpty());

    // Nor does one whose launcher name would lead out of "downloads".
    m_manifest.launcher = Manifest::LauncherAsset {
        u"2.1.0"_s, 42, 0, u"../escape.zip"_s, std::nullopt, QString(64, u'0'), 10};
    EXPECT_EQ(failure([&] { prepare(host.download(u"manifest.json"_s), host.session()); }),
        u"The release description could not be read (unsafe launcher name \"../escape.zip\")."_s);
    EXPECT_TRUE(host.requests().isEmpty());
    // The name is refused so early that not even the downloads folder is created.
    EXPECT_FALSE(QFileInfo::exists(m_update.paths().downloads().toLocalFile()));
}

TEST_F(SelfUpdatePrepare, TakesTheFirstAppOfTheArchive)
{
    // The second app would fail the identifier check.
    makeApp(u"Varnhold Launcher.app"_s, vh::test::launcherSpec(u"42"_s));
    makeApp(u"Zeta.app"_s, vh::test::launcherSpec(u"42"_s, {}, u"org.example.other"_s));
    m_apps.write(u"Readme.txt"_s, "read me");
    // The text file stands in front to show that the first app is taken, not the first entry.
    publish({u"Readme.txt"_s, u"Varnhold Launcher.app"_s, u"Zeta.app"_s});
    const QUrl app = prepare(localManifest());
    EXPECT_EQ(QFileInfo(QDir::cleanPath(app.toLocalFile())).fileName(), u"Varnhold Launcher.app"_s);
    EXPECT_TRUE(downloads().isEmpty());
}

TEST_F(SelfUpdatePrepare, RefusesWhatIsNotTheAnnouncedLauncher)
{
    const QString unpackable = u"Varnhold-Launcher-42.zip could not be unpacked."_s;

    // Not a zip archive at all.
    publishFile(m_release.write(u"Varnhold-Launcher-42.zip"_s, "not a zip"));
    EXPECT_EQ(failure([&] { prepare(localManifest()); }), unpackable);
    EXPECT_TRUE(downloads().isEmpty());

    // A zip without an app in it.
    m_apps.write(u"notes.txt"_s, "no app here");
    publish({u"notes.txt"_s});
    // An archive that unpacks but holds no app gets the same message as one that cannot be read.
    EXPECT_EQ(failure([&] { prepare(localManifest()); }), unpackable);

    // An app of another build than the manifest names.
    makeApp(u"Varnhold Launcher.app"_s, vh::test::launcherSpec(u"41"_s));
    // This bundle is signed correctly, so the build number alone causes the refusal.
    publish({u"Varnhold Launcher.app"_s});
    EXPECT_EQ(failure([&] { prepare(localManifest()); }),
        u"The downloaded launcher was not used: it is build 41, the release names 42."_s);
    EXPECT_TRUE(downloads().isEmpty());

    // An unsigned one; a staging folder left from an earlier attempt is replaced.
    m_root.write(u"downloads/launcher.noindex/Aaa.app/leftover"_s, "old");
    // makeLauncher would leave the signature of the earlier bundle in place; removing the folder
    // makes the new one truly unsigned.
    QDir(m_apps.file(u"Varnhold Launcher.app"_s)).removeRecursively();
    makeApp(u"Varnhold Launcher.app"_s, vh::test::launcherSpec(u"42"_s), false);
    publish({u"Varnhold Launcher.app"_s});
    EXPECT_EQ(failure([&] { prepare(localManifest()); }),
        u"Varnhold Launcher.app is not signed by the project; it was not used."_s);
    EXPECT_FALSE(QFileInfo::exists(m_root.file(u"downloads/launcher.noindex/Aaa.app"_s)));

    // A damaged download never reaches the unpacker.
    makeApp(u"Varnhold Launcher.app"_s, vh::test::launcherSpec(u"42"_s));
    publish({u"Varnhold Launcher.app"_s});
    // Has to come after publish, which writes the real checksum. The archive itself is intact, so
    // only the comparison can fail.
    m_manifest.launcher->sha256 = QString(64, u'0');
    EXPECT_EQ(failure([&] { prepare(localManifest()); }),
        u"Varnhold-Launcher-42.zip was damaged on the way (checksum mismatch). Try again."_s);
}
