/*
 * Swaps a staged launcher into the place of a running one with SelfUpdate::install and runs child
 * processes with runTool. Each install test builds a Staged, whose apps folder decides whether the
 * swap stays on one file system or crosses to /dev/shm. The program bytes "new" and "old" then
 * tell which copy ended up where. The bundles are unsigned and install still takes them, so
 * verifying a signature is a separate step that belongs to check. After a failed install the
 * running copy must be unchanged.
 */
#include "core/selfupdate/self_update.h"
#include "core/storage/errors.h"
#include "launcher_fixture.h"
#include "platform/app_registry.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <vh/build_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using vh::LauncherError;
using vh::SelfUpdate;

using vh::test::at;
using vh::test::program;

namespace {
// A path that cannot be examined gives 0, so two such paths compare as equal and the test is
// skipped.
dev_t deviceOf(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(0);
}

// A launcher root with a staged new build 42 and a running build 41 in `apps`.
struct Staged {
    explicit Staged(const QString &apps)
        : update(vh::Paths(root.url()), vh::Trust())
        , fresh(QDir::cleanPath(update.staging().toLocalFile()) + u"/Varnhold Launcher.app"_s)
        , running(apps + u"/Varnhold Launcher.app"_s)
    {
        vh::test::makeLauncher(fresh, vh::test::launcherSpec(u"42"_s, "new"));
        vh::test::makeLauncher(running, vh::test::launcherSpec(u"41"_s, "old"));
    }
    QString kept() const
    {
        // Only computes the path; a bundle is there once install has moved the old copy aside.
        // cleanPath drops a trailing slash, so the joined path has just one.
        return QDir::cleanPath(update.previous().toLocalFile()) + u"/Varnhold Launcher.app"_s;
    }

    // The order of these members matters: update is built from root, and fresh from
    // update.staging(), and members are initialised in the order of their declaration.
    vh::test::TempDir root;
    SelfUpdate update;
    QString fresh;
    QString running;
};

// The data folder of the desktop points at a fresh folder for one test.
struct DataHome {
    DataHome()
        : saved(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    }
    // A variable that was unset comes back empty, which the XDG base directory rules treat alike.
    ~DataHome() { qputenv("XDG_DATA_HOME", saved); }
    vh::test::TempDir dir;
    QByteArray saved;
};
} // namespace

TEST(SelfUpdateInstall, SwapsOnOneVolumeAndKeepsThePreviousCopy)
{
    // Has to exist before install runs, so that the desktop entry lands in a temporary folder
    // instead of the user's own data folder.
    const DataHome data;
    vh::test::TempDir apps;
    const Staged s(apps.path());
    // Plants an earlier kept copy with a file that neither bundle contains, so a merge of the
    // folders would leave it visible.
    s.root.write(u"build/launcher-previous.noindex/Varnhold Launcher.app/stale"_s, "older copy");

    // The one install in this file that passes true, and the one whose desktop registration is
    // examined.
    s.update.install(at(s.fresh), at(s.running), true);

    EXPECT_EQ(program(s.running), "new");
    EXPECT_EQ(SelfUpdate::build(at(s.running)), 42);
    EXPECT_EQ(program(s.kept()), "old");
    EXPECT_FALSE(QFileInfo::exists(s.kept() + u"/stale"_s))
        << "the earlier kept copy is replaced, not merged";
    // The staging folder itself goes too, not just the bundle that was moved out of it.
    EXPECT_FALSE(QFileInfo::exists(s.update.staging().toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(apps.file(SelfUpdate::crossVolumeCopyName())));
    // The desktop now knows the copy at the running app's path.
    QFile entry(vh::platform::registrationPath(SelfUpdate::bundleID()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        entry.readAll().contains(QFile::encodeName(s.running + u"/Contents/MacOS/VarnholdLauncher"_s)));
}

TEST(SelfUpdateInstall, AcrossVolumesGoesThroughTheHiddenCopy)
{
    QTemporaryDir shm(u"/dev/shm/vh-selfupdate-XXXXXX"_s);
    ASSERT_TRUE(shm.isValid());
    const Staged s(shm.path());
    // On a shared file system the swap would not have to copy, and this test would prove nothing
    // about copying.
    if (deviceOf(shm.path()) == deviceOf(s.root.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    s.update.install(at(s.fresh), at(s.running), false);

    EXPECT_EQ(program(s.running), "new");
    EXPECT_EQ(program(s.kept()), "old");
    EXPECT_FALSE(QFileInfo::exists(shm.filePath(SelfUpdate::crossVolumeCopyName())));
    // Hidden entries are listed because the intermediate copy has a hidden name that a plain
    // listing would pass over.
    EXPECT_EQ(QDir(shm.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {u"Varnhold Launcher.app"_s});
    EXPECT_FALSE(QFileInfo::exists(s.update.staging().toLocalFile()));
    // Modes survive the copy: the new launcher can still be started.
    EXPECT_TRUE(QFileInfo(s.running + u"/Contents/MacOS/VarnholdLauncher"_s).isExecutable());
}

TEST(SelfUpdateInstall, AFailedSwapLeavesTheRunningLauncherWhereItWas)
{
    vh::test::TempDir apps;
    {
        // Nothing staged: the system's own text for the missing file.
        const Staged s(apps.path());
        // Removes just the bundle; the staging folder around it stays.
        QDir(s.fresh).removeRecursively();
        try {
            s.update.install(at(s.fresh), at(s.running), false);
            ADD_FAILURE() << "install succeeded without a new launcher";
        } catch (const LauncherError &error) {
            // The error names the folder of the running app, not the path that is missing.
            EXPECT_EQ(error, LauncherError::cannotReplace(apps.path(), u"No such file or directory"_s));
        }
        EXPECT_EQ(program(s.running), "old");
        // A kept copy here would mean that the running launcher had been moved before the failure.
        EXPECT_FALSE(QFileInfo::exists(s.kept()));
    }

    // The running app's folder cannot be written: on one volume the swap
    // itself is refused; the staged copy stays for the next attempt.
    const Staged s(apps.path());
    // Comes after Staged, whose constructor still has to write the running bundle into this
    // folder.
    const vh::test::ReadOnlyFolder readOnly(apps.path());
    if (!readOnly.failure().isEmpty())
        GTEST_SKIP() << readOnly.failure().toStdString();
    EXPECT_THROW(s.update.install(at(s.fresh), at(s.running), false), LauncherError);
    EXPECT_EQ(program(s.running), "old");
    EXPECT_EQ(program(s.fresh), "new");
}

TEST(SelfUpdateInstall, AFailedCopyAcrossVolumesNamesTheCopyToolsStatus)
{
    QTemporaryDir shm(u"/dev/shm/vh-selfupdate-XXXXXX"_s);
    ASSERT_TRUE(shm.isValid());
    const Staged s(shm.path());
    if (deviceOf(shm.path()) == deviceOf(s.root.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    const vh::test::ReadOnlyFolder readOnly(shm.path());
    if (!readOnly.failure().isEmpty())
        GTEST_SKIP() << readOnly.failure().toStdString();
    try {
        s.update.install(at(s.fresh), at(s.running), false);
        ADD_FAILURE() << "install succeeded into a read-only folder";
    } catch (const LauncherError &error) {
        // Here the reason is the copy tool's exit status, not a text of the system as for the
        // missing bundle above.
        EXPECT_EQ(error,
            LauncherError::cannotReplace(
                shm.path(), u"copying the new launcher failed (ditto exited with 1)"_s));
    }
    EXPECT_EQ(program(s.running), "old");
    // No partial copy may stay behind, and the staged bundle must be intact for another attempt.
    EXPECT_FALSE(QFileInfo::exists(shm.filePath(SelfUpdate::crossVolumeCopyName())));
    EXPECT_EQ(program(s.fresh), "new");
}

TEST(SelfUpdateRunTool, DeliversTheStatusAndStopsOnCancel)
{
    // A non-zero status is returned and not thrown, so callers have to look at it.
    EXPECT_EQ(vh::test::runTask(SelfUpdate::runTool(u"/bin/sh"_s, {u"-c"_s, u"exit 3"_s})), 3);
    EXPECT_EQ(
        vh::test::runTask(SelfUpdate::runTool(u"/bin/sh"_s, {u"-c"_s, u"echo out; echo err >&2"_s})), 0);
    // A process killed by a signal has no exit status of its own; the test holds only that it does
    // not look like success.
    EXPECT_NE(vh::test::runTask(SelfUpdate::runTool(u"/bin/sh"_s, {u"-c"_s, u"kill -9 $$"_s})), 0);
    try {
        vh::test::runTask(SelfUpdate::runTool(u"/nonexistent/tool"_s, {}));
        ADD_FAILURE() << "a missing program started";
    } catch (const vh::FileError &error) {
        EXPECT_TRUE(error.isNotFound());
    }

    vh::test::TempDir dir;
    std::stop_source stop;
    // The timer needs a running event loop, so it is armed first and fires while runTask waits.
    QTimer::singleShot(100ms, [&] { stop.request_stop(); });
    // The shell would write its mark after one second; the stop kills it first.
    const QString mark = dir.file(u"mark"_s);
    // With sh -c, the first argument after the script becomes $0, so the path needs no quoting
    // inside the script text.
    EXPECT_THROW(vh::test::runTask(SelfUpdate::runTool(u"/bin/sh"_s,
                                       {u"-c"_s, u"sleep 1; touch \"$0\""_s, mark}, stop.get_token()),
                     10s),
        vh::Cancelled);
    // The stop comes at about 100 ms and the mark would be due at 1000 ms; waiting 1500 ms more
    // goes well past that.
    vh::test::spin(1500ms);
    EXPECT_FALSE(QFileInfo::exists(mark));
}
