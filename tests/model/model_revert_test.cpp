// Going back, moving an app into the launcher's folder and moving the game
// to the Trash, end to end with the demo engine in a root of the test's own.

#include "game_support.h"
#include "platform/property_list.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStorageInfo>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vh;
using namespace vh::test;

namespace {

QString path(const QUrl &location)
{
    return QDir::cleanPath(location.toLocalFile());
}

// Moves the installed app to `to` (copied there when it is another volume)
// and records it there, as an earlier launcher that kept the app elsewhere
// would have left it.
bool moveAppTo(ModelRig &rig, const QString &to)
{
    const QString from = path(rig.model->currentAppLocation());
    // Renaming does not create missing parents, so the target's folder is made first. It outlives
    // the app, and several tests check whether relocating tidies that folder.
    QDir().mkpath(QFileInfo(to).path());
    // A rename fails between volumes. The fallback removes the source only once the copy has
    // succeeded, so a failed copy leaves the app where it was.
    if (!QDir().rename(from, to) && !(copyApp(from, to) && QDir(from).removeRecursively()))
        return false;
    QFile state(path(rig.model->paths().state()));
    if (!state.open(QIODevice::ReadOnly))
        return false;
    // The whole object is read and only "app" replaced, so that whatever else the install
    // recorded, such as the packs, survives the rewrite.
    QJsonObject object = QJsonDocument::fromJson(state.readAll()).object();
    // Closed before the second open below, since a QFile that is still open refuses to be opened
    // again.
    state.close();
    object.insert(u"app"_s, to);
    if (!state.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    state.write(QJsonDocument(object).toJson());
    state.close();
    // The model holds what it last read, so it has to read the edited file again. Success then
    // means that the model itself reports the new place, not merely that the files moved.
    runTask(rig.model->readState());
    return path(rig.model->currentAppLocation()) == to;
}

// A tmpfs of the test's own, at a folder of its own or over a given one, so
// that a path can lie on another volume than the launcher root. Mounting
// needs root (as in CI); elsewhere the test skips.
class Tmpfs {
public:
    // With no `at`, the tmpfs goes over the temporary folder in m_point. Whatever a given folder
    // already holds is hidden while the tmpfs lies over it, so files for the small volume must be
    // written after this call.
    bool mount(const QString &options, const QString &at = {})
    {
        m_at = at.isEmpty() ? m_point.path() : at;
        if (!m_point.isValid() || !QDir().mkpath(m_at))
            return false;
        QProcess mounting;
        mounting.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, m_at});
        // A mount program that is missing, hangs for 30 seconds, crashes or returns an error
        // counts as not mounted, and the destructor then leaves the folder alone.
        m_mounted = mounting.waitForFinished(30'000) && mounting.exitStatus() == QProcess::NormalExit
            && mounting.exitCode() == 0;
        return m_mounted;
    }
    // Runs before the members are destroyed, so the tmpfs is detached before m_point deletes its
    // folder. The lazy unmount (-l) succeeds even while a file on the volume is still open.
    ~Tmpfs()
    {
        if (m_mounted)
            QProcess::execute(u"umount"_s, {u"-l"_s, m_at});
    }
    QString path() const { return m_at; }

private:
    QTemporaryDir m_point;
    QString m_at;
    bool m_mounted = false;
};

// QSKIP leaves the function it is written in, which is why this is a macro: inside a helper
// function it would end the helper and not the test.
#define MOUNT_OR_SKIP(tmpfs, ...)                                                                            \
    if (!(tmpfs).mount(__VA_ARGS__))                                                                         \
    QSKIP("cannot mount a tmpfs here (needs root, as in CI)")

// False as well when fewer bytes were written than given, as on a full volume. The tests that fill
// a tmpfs depend on hearing of that.
bool writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Takes out just the key that marks the bundle as the launcher's own. The app stays complete, so a
// test using this sees the effect of the missing mark and of nothing else.
void unmanage(const QString &app)
{
    const QString plist = app + u"/Contents/Info.plist"_s;
    auto info = platform::readPropertyList(plist);
    QVERIFY(info);
    info->remove(u"VHLauncherManaged"_s);
    platform::writePropertyList(plist, *info);
}

} // namespace

// Each test builds a ModelRig of its own, so no installed app, state file or kept build carries
// over from one test to the next.
class ModelRevertTest : public QObject {
    Q_OBJECT

private slots:
    void revertGoesBackAndReadsTheStateBack()
    {
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        LauncherModel &model = rig.makeModel();
        model.revert(); // nothing recorded yet
        QVERIFY(!model.jobRunning());
        QVERIFY(installDemo(rig));
        QVERIFY(!model.canRevert());
        // A first install leaves no earlier build behind, so this call must start nothing, just
        // like the one before the install.
        model.revert();
        QVERIFY(!model.jobRunning());

        makeRelease(releases.path(), {.version = u"2.0.2"_s, .build = 2});
        model.refresh();
        // The manifest of build 1 may still be the known one, so waiting for just any manifest
        // could end too early and update() would find nothing newer.
        QTRY_VERIFY_WITH_TIMEOUT(model.latestManifest() && model.latestManifest()->build == 2, 30'000);
        model.update();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.installed()->build, 2);
        QVERIFY(model.canRevert());

        model.revert();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::revert));
        QCOMPARE(model.working(), u"Going back to the previous version"_s);
        // Unlike relocating, which shows nine rows, going back has no step list for the window.
        QVERIFY(model.stepRows().isEmpty());
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.1"_s, 1}));
        // Build 2 is remembered as the one left. It equals the latest build, so an update from 1
        // to 2 counts as available and is still not offered.
        QCOMPARE(model.revertedFrom(), std::optional(2));
        // The build it went back from is not offered again.
        QVERIFY(model.updateAvailable());
        QVERIFY(!model.upgrade().offerUpdate);
    }

    void relocateMovesAManagedAppInAndRetiresTheOldCopy()
    {
        ModelRig rig;
        QTemporaryDir outside;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        // The extra Apps level gives the test an emptied parent folder to look for after the move.
        const QString old = outside.path() + u"/Apps/Varnhold.app"_s;
        QVERIFY(moveAppTo(rig, old));
        QVERIFY(model.appNeedsMove());
        QVERIFY(!model.canRevert());

        model.relocate();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::relocate));
        QCOMPARE(model.working(), u"Moving Varnhold into the launcher"_s);
        // Nine is also the length of Steps::engine(), one row fewer than
        // Steps::downloadAndEngine().
        QCOMPARE(model.stepRows().size(), 9);
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(path(model.currentAppLocation()), path(model.defaultAppLocation()));
        QVERIFY(!model.appNeedsMove());
        QVERIFY(!QFileInfo::exists(old));
        // The old copy is not thrown away: it becomes the kept previous build, which is why going
        // back turns possible here although no update ever ran.
        QVERIFY(QFileInfo(path(rig.paths().previousApp()) + u"/Contents/Info.plist"_s).isFile());
        QVERIFY(model.canRevert());
        // A folder outside the root is never tidied away.
        QVERIFY(QFileInfo(outside.path() + u"/Apps"_s).isDir());
    }

    // The old copy on another volume is copied beside the kept previous
    // build before that one gives way: when the copy does not fit, the old
    // copy and the kept build both stay as they were.
    void retireAcrossVolumesNeverCostsTheKeptBuild_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::addRow("the old copy fits") << true;
        QTest::addRow("the old copy does not fit") << false;
    }
    void retireAcrossVolumesNeverCostsTheKeptBuild()
    {
        QFETCH(bool, fits);
        Tmpfs elsewhere;
        MOUNT_OR_SKIP(elsewhere, u"size=96m"_s);
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        // The kept build on a small volume of its own, the old copy on another.
        const QString previous = path(model.paths().previousApp());
        // Declared after the rig, so it is destroyed first and the volume is unmounted before the
        // rig goes. It is also mounted before the copy below, which would otherwise end up hidden
        // underneath it.
        Tmpfs kept;
        MOUNT_OR_SKIP(kept, u"size=32m"_s, QFileInfo(previous).path());
        QVERIFY(copyApp(path(model.currentAppLocation()), previous));
        // Both bundles are the same build under the same name. This extra file tells afterwards
        // which of them lies in the previous place.
        QVERIFY(writeFile(previous + u"/Contents/kept"_s, "the build to go back to"));
        const QString old = elsewhere.path() + u"/Apps/Varnhold.app"_s;
        QVERIFY(moveAppTo(rig, old));
        if (!fits) {
            // Measured with the kept build already on the volume. With 20 MiB free the filler is
            // 21 MiB, so the old copy cannot fit beside the kept build. The filler stays below 33
            // MiB, which the 96 MiB volume can take.
            const qint64 room = QStorageInfo(kept.path()).bytesAvailable();
            QVERIFY(writeFile(old + u"/Contents/Resources/filler"_s, QByteArray(room + (1 << 20), 'x')));
        }
        QVERIFY(model.appNeedsMove());

        model.relocate();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(path(model.currentAppLocation()), path(model.defaultAppLocation()));
        // If the old copy fits, it leaves its place and replaces the kept build, marker included.
        // If not, both must be untouched. The relocation itself succeeds in either case.
        QCOMPARE(QFileInfo::exists(old), !fits);
        QCOMPARE(QFileInfo::exists(previous + u"/Contents/kept"_s), !fits);
        QVERIFY(QFileInfo(previous + u"/Contents/Info.plist"_s).isFile());
        QVERIFY(model.canRevert());
        // Hidden entries are listed too, so a half-made copy left beside the kept build would fail
        // the comparison.
        const QStringList left
            = QDir(kept.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(left, QStringList {u"Varnhold.app"_s});
    }

    void relocateTidiesOnlyFoldersInsideTheRoot()
    {
        // A folder beside the root whose name begins with the root's is
        // outside it: it stays, even once it is empty.
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        // Cleaning removes the closing slash, so a root of /tmp/x/ gives /tmp/x2. A check that
        // compares paths without the slash would wrongly take that for a folder inside the root.
        const QString beside = QDir::cleanPath(rig.rootPath()) + u"2"_s;
        QVERIFY(moveAppTo(rig, beside + u"/Varnhold.app"_s));
        model.relocate();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY(!QFileInfo::exists(beside + u"/Varnhold.app"_s));
        QVERIFY(QFileInfo(beside).isDir());
        // The folder lies outside the root, so the test clears it away itself.
        QVERIFY(QDir(beside).removeRecursively());
    }

    void relocateLeavesAnUnmanagedCopyAlone()
    {
        ModelRig rig;
        QTemporaryDir outside;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        const QString old = outside.path() + u"/Varnhold.app"_s;
        QVERIFY(moveAppTo(rig, old));
        unmanage(old);
        // The model still remembers the app as managed, so it has to read the changed property
        // list before the checks.
        runTask(model.readState());
        QVERIFY(!model.appNeedsMove());

        // Relocating still builds an app in the default place although appNeedsMove() is false.
        // The foreign copy is neither moved nor kept as a build to go back to.
        model.relocate();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QCOMPARE(path(model.currentAppLocation()), path(model.defaultAppLocation()));
        QVERIFY(QFileInfo(old + u"/Contents/Info.plist"_s).isFile());
        QVERIFY(!QFileInfo::exists(path(rig.paths().previousApp())));
        QVERIFY(!model.canRevert());
    }

    // The packs that built the app are looked at on the look's thread; a
    // pack folder that has lost its unpack mark starts no move.
    void relocateWithoutItsPacksInPlaceMovesNothing()
    {
        ModelRig rig;
        QTemporaryDir outside;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        const QString old = outside.path() + u"/Apps/Varnhold.app"_s;
        QVERIFY(moveAppTo(rig, old));
        QVERIFY(model.packFolders());
        // The folder and its contents stay; only the mark that the unpacking was completed goes.
        QVERIFY(QFile::remove(path(model.packFolders()->tools) + u"/.unpacked"_s));

        model.relocate();
        // True right after the call, before the event loop has run: the look comes first and
        // decides whether a job starts at all.
        QVERIFY(model.lookingForGame());
        QVERIFY(rig.waitForJob());
        QVERIFY(!model.jobKind());
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY(model.appNeedsMove());
        QVERIFY(QFileInfo(old + u"/Contents/Info.plist"_s).isFile());
    }

    void startRelocatesAndTidiesAnEmptiedFolderInsideTheRoot()
    {
        ModelRig rig;
        rig.makeModel();
        QVERIFY(installDemo(rig));
        // rootPath() ends with a slash, so this is a folder inside the root, the opposite of the
        // folder beside it in relocateTidiesOnlyFoldersInsideTheRoot().
        const QString holder = rig.rootPath() + u"Old"_s;
        QVERIFY(moveAppTo(rig, holder + u"/Varnhold.app"_s));

        // A fresh launcher finds the app out of place and moves it first.
        LauncherModel &fresh = rig.makeModel();
        fresh.start();
        // No one calls relocate() here; start() alone has to find the app out of place and begin
        // the job.
        QTRY_COMPARE_WITH_TIMEOUT(fresh.jobKind(), std::optional(Job::relocate), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(fresh.phase() == Phase::home() && !fresh.jobRunning(), 60'000);
        QCOMPARE(path(fresh.currentAppLocation()), path(fresh.defaultAppLocation()));
        QVERIFY(!QFileInfo::exists(holder));
        QVERIFY(fresh.canRevert());
    }

    void removalMovesTheListedEntriesAndAnOutsideAppToTheTrash()
    {
        ModelRig rig;
        QTemporaryDir outside;
        QTemporaryDir data;
        // On Linux the Trash lies in Trash below XDG_DATA_HOME. Pointing that at a temporary
        // folder keeps the user's own Trash out of the test and lets its contents be counted.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        QVERIFY(moveAppTo(rig, outside.path() + u"/Varnhold.app"_s));
        QFile stray(rig.rootPath() + u"Game"_s);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();

        // Taken before the removal, since afterwards there is nothing left to list. The same list
        // then serves to check what vanished and what reached the Trash.
        const QStringList expected = model.removalList();
        QCOMPARE(expected.last(), outside.path() + u"/Varnhold.app"_s);
        QVERIFY(expected.contains(rig.rootPath() + u"Game"_s));
        QVERIFY(!expected.contains(rig.rootPath() + u"logs"_s));

        model.removeGameData();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), Phase::welcome(), 30'000);
        // Unset only after the welcome page has appeared. Earlier, entries still on their way
        // could go to the user's own Trash.
        qunsetenv("XDG_DATA_HOME");
        QVERIFY(!model.installed());
        QVERIFY(!model.hasGameFiles());
        QVERIFY(!model.jobKind());
        for (const QString &item : expected)
            QVERIFY2(!QFileInfo::exists(item), qPrintable(item));
        QStringList trashed
            = QDir(data.path() + u"/Trash/files"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QStringList names;
        for (const QString &item : expected)
            names.append(QFileInfo(item).fileName());
        // The list and the folder come in different orders, so both are sorted. Equal lists mean
        // that nothing is missing, nothing extra was taken and no entry was renamed in the Trash.
        trashed.sort();
        names.sort();
        QCOMPARE(trashed, names);
        QCOMPARE(
            QDir(rig.rootPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {u"logs"_s});
    }

    void removalListsAnAppBesideGameNoindexByItself_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("listed");
        // "Game.noindex2" begins with "Game.noindex" but is not inside it, so the app needs an
        // entry of its own. An app in Game.noindex/Old goes along with its listed parent.
        QTest::addRow("a sibling whose name begins alike") << u"Game.noindex2"_s << true;
        QTest::addRow("inside Game.noindex") << u"Game.noindex/Old"_s << false;
    }
    void removalListsAnAppBesideGameNoindexByItself()
    {
        QFETCH(QString, folder);
        QFETCH(bool, listed);
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        const QString app = rig.rootPath() + folder + u"/Varnhold.app"_s;
        QVERIFY(moveAppTo(rig, app));
        QVERIFY(model.managedApp());
        const QStringList items = model.removalList();
        QVERIFY(items.contains(rig.rootPath() + u"Game.noindex"_s));
        QCOMPARE(items.contains(app), listed);
    }

    void removalWhileTheGameRunsIsHeldAndNothingDuringAJob()
    {
        ModelRig rig(demoRelease, 0.2);
        GameGuard guard({rig.rootPath()});
        LauncherModel &model = rig.makeModel();
        QVERIFY(installDemo(rig));
        auto game = startGame(path(model.currentAppLocation()), model.installedBundleID());
        QVERIFY(game);
        model.removeGameData();
        QTRY_VERIFY(model.quitGamePrompt());
        QVERIFY(model.hasWaitingJob());
        // Gives the event loop time, so that a removal that had started in spite of the prompt
        // would show in the checks below.
        spin(300ms);
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY(QFileInfo::exists(rig.rootPath() + u"Game.noindex"_s));
        // Cancelled before the game is ended, so that no held removal is waiting when the game
        // goes away.
        model.cancelWaitingJob();
        QVERIFY(sendSignal(game->processId(), 9));
        QTRY_VERIFY(game->isTerminated());

        model.repair();
        QTRY_VERIFY_WITH_TIMEOUT(model.jobRunning(), 30'000);
        // During a job the request is dropped and not held: no prompt appears, and the game files
        // are still there once the repair has ended.
        model.removeGameData();
        QVERIFY(!model.quitGamePrompt());
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        QVERIFY(QFileInfo::exists(rig.rootPath() + u"Game.noindex"_s));
    }

    void backToTheInstalledGameEmptiesTheSlots()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        model.choose(demoKeys(), Slot::keys);
        model.backToInstalledGame(); // nothing installed: stays
        QVERIFY(model.url(Slot::keys));
        QVERIFY(installDemo(rig));
        model.choose(demoKeys(), Slot::keys);
        // The page is set by hand, as if the user had left the home page to choose files, so that
        // the way back has something to undo.
        model.setPhase(Phase::welcome());
        model.backToInstalledGame();
        QVERIFY(model.nothingChosen());
        QTRY_COMPARE(model.phase(), Phase::home());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VH_MODEL_TEST_MAIN(ModelRevertTest)
#include "model_revert_test.moc"
