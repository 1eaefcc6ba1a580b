// The launcher's own update through the model: a signed newer launcher on the
// loopback host swapped over a launcher bundle of the test's own, and every
// notice a real part can produce.

#include "core/selfupdate/put_back.h"
#include "launcher_bundle.h"
#include "model_fixture.h"
#include "platform/property_list.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vh;
using namespace vh::test;

namespace {

// The tests pick their builds around this number: 6 and 7 count as newer, 5 as already in place,
// and a minBuild of 6 as more than this launcher can meet. Changing it shifts all of those cases.
constexpr int ownBuild = 5;

// A program that cannot be opened yields a marker, not empty bytes, so a failed comparison shows
// that the file was absent or unreadable.
QByteArray programOf(const QString &bundle)
{
    QFile file(bundle + u"/Contents/MacOS/VarnholdLauncher"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A model that believes it runs from `bundle`, of build ownBuild.
LauncherModel &makeLauncherModel(ModelRig &rig, const QString &bundle)
{
    LauncherModel::Options options;
    // The build goes in as text, "5", and stays fixed for the life of the model, even after a
    // swap.
    options.ownInfo = QVariantMap {{u"CFBundleVersion"_s, QString::number(ownBuild)}};
    options.ownBundle = bundle;
    return rig.makeModel(options);
}

// The answer is whether the model holds a manifest afterwards, not the outcome of the refresh
// itself.
bool loadFeed(LauncherModel &model)
{
    runTask(model.refreshFeed(std::nullopt));
    return model.latestManifest().has_value();
}

// Gives entries such as "ldownload=done" in row order, so one comparison checks ids, order and
// states together.
QStringList rowStates(const LauncherModel &model)
{
    QStringList states;
    for (const StepRow &row : model.stepRows())
        states.append(row.id + u'=' + StepRow::stateName(row.state));
    return states;
}

// A launcher bundle of build ownBuild in a folder of its own, and the data
// folder the desktop registration goes to.
struct OwnLauncher {
    QTemporaryDir folder;
    QTemporaryDir data;
    // Has to stay below folder: members are initialised in declaration order, and this one reads
    // the folder's path.
    QString bundle = folder.path() + u"/Varnhold Launcher.app"_s;
    OwnLauncher()
    {
        makeLauncherBundle(bundle, ownBuild, "#!/bin/sh\necho old launcher\n");
        // The variable holds for the whole process, so two of these must not live at once: the
        // first to go would unset it for the other.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    // This body runs before the members are destroyed, so the variable is gone before the folder
    // it names is deleted.
    ~OwnLauncher() { qunsetenv("XDG_DATA_HOME"); }
};

} // namespace

// Each test declares its releases folder before the rig that is given its path, so the folder
// outlives the rig.
class ModelSelfUpdateTest : public QObject {
    Q_OBJECT

private slots:
    void aNewerLauncherIsSwappedIn()
    {
        QTemporaryDir releases;
        makeLauncherRelease(releases.path(), {});
        ModelRig rig(releases.path());
        OwnLauncher own;
        LauncherModel &model = makeLauncherModel(rig, own.bundle);
        QVERIFY(loadFeed(model));
        QVERIFY(model.launcherUpdate());

        // Attached after the feed is loaded, so it counts only what the update emits. The check
        // for two or more is a lower bound, and further signals do no harm.
        QSignalSpy jobs(&model, &LauncherModel::jobChanged);
        const bool installed = runTask(model.updateLauncherTask());
        QVERIFY2(installed, qPrintable(model.launcherNoticeText()));
        QVERIFY(model.jobOK());
        QVERIFY(!model.jobRunning());
        QVERIFY(jobs.count() >= 2);
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(rowStates(model), (QStringList {u"ldownload=done"_s, u"linstall=done"_s}));
        QCOMPARE(model.stepRows()[0].title, u"Downloading launcher 2.2.0"_s);
        QCOMPARE(model.stepRows()[1].title, u"Checking and installing it"_s);
        // A small archive still counts one mebibyte.
        QCOMPARE(model.stepRows()[0].total, 1);
        QCOMPARE(model.working(), u"Updating the launcher"_s);
        // Success does not lead back to a page: the working phase and its text remain after the
        // job has ended.
        QCOMPARE(model.phase(), Phase::working());
        QCOMPARE(model.launcherNotice(), std::nullopt);

        QCOMPARE(programOf(own.bundle), QByteArray("#!/bin/sh\necho new launcher\n"));
        const QString kept = rig.rootPath() + u"build/launcher-previous.noindex/Varnhold Launcher.app"_s;
        // The swap keeps the replaced bundle under the build folder, while the download folder is
        // removed.
        QCOMPARE(programOf(kept), QByteArray("#!/bin/sh\necho old launcher\n"));
        QVERIFY(!QFileInfo::exists(rig.rootPath() + u"downloads/launcher.noindex"_s));

        // Once in place, the same offer changes nothing more.
        model.setPhase(Phase::home());
        // The model still takes itself for build 5, so the offer is lowered to 5 to match. With 5
        // against 5 there is no update, and the task returns false without touching the phase.
        editManifest(releases.path(), [](Manifest &manifest) { manifest.launcher->build = ownBuild; });
        QVERIFY(loadFeed(model));
        QVERIFY(!runTask(model.updateLauncherTask()));
        QCOMPARE(model.phase(), Phase::home());
    }

    // A new copy that did not start was put back by the relaunch's watcher:
    // the copy that runs again says so once, and does not offer that build
    // again; a newer one is offered as usual.
    void aCopyThatWasPutBackSaysSoAndSkipsThatBuild()
    {
        QTemporaryDir releases;
        makeLauncherRelease(releases.path(), {.build = 6, .version = u"2.2.0"_s});
        ModelRig rig(releases.path());
        OwnLauncher own;
        // Built on the rig's root, so the record is written where the model will look for it, and
        // before the model starts.
        const Paths paths(QUrl::fromLocalFile(rig.rootPath()));
        PutBack {u"2.2.0"_s, 6, false}.write(paths);

        LauncherModel &model = makeLauncherModel(rig, own.bundle);
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.phase() != Phase::loading(), 20'000);
        QVERIFY(model.latestManifest());
        QCOMPARE(model.launcherNotice(),
            u"The new launcher (version 2.2.0) did not start, so the previous one was put back."_s);
        // Build 6 is above 5 and would normally be offered; the record naming build 6 holds it
        // back.
        QCOMPARE(model.launcherUpdate(), std::nullopt);
        QVERIFY(!runTask(model.updateLauncherTask()));
        QCOMPARE(programOf(own.bundle), QByteArray("#!/bin/sh\necho old launcher\n"));
        // Told once: the record says so, and the next start is quiet.
        QTRY_VERIFY_WITH_TIMEOUT(PutBack::read(paths).value_or(PutBack {}).noticed, 5'000);
        LauncherModel &again = makeLauncherModel(rig, own.bundle);
        again.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.phase() != Phase::loading(), 20'000);
        QCOMPARE(again.launcherNotice(), std::nullopt);
        QCOMPARE(again.launcherUpdate(), std::nullopt);

        // The record blocks build 6 alone, so 7 is offered although the record is still there.
        editManifest(releases.path(), [](Manifest &manifest) { manifest.launcher->build = 7; });
        QVERIFY(loadFeed(again));
        QVERIFY(again.launcherUpdate());
        QCOMPARE(again.launcherUpdate()->build, 7);
    }

    void withoutAnOfferNothingChanges()
    {
        QTemporaryDir releases;
        // This release has no launcher entry, so the second attempt below has a manifest but still
        // nothing to install.
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        OwnLauncher own;
        LauncherModel &model = makeLauncherModel(rig, own.bundle);
        QVERIFY(!runTask(model.updateLauncherTask())); // no release known
        QVERIFY(loadFeed(model));
        QVERIFY(!runTask(model.updateLauncherTask())); // no launcher entry
        QCOMPARE(model.phase(), Phase::loading());
        QVERIFY(model.stepRows().isEmpty());
        QCOMPARE(programOf(own.bundle), QByteArray("#!/bin/sh\necho old launcher\n"));
    }

    // Qt Test runs the test of the same name once per row. Against build 5, a minimum of 0 is met
    // and one of 6 is not.
    void noticesOfACopyThatCannotReplaceItself_data()
    {
        QTest::addColumn<int>("minBuild");
        QTest::addRow("the release installs with this launcher") << 0;
        QTest::addRow("the release needs the newer launcher") << 6;
    }
    void noticesOfACopyThatCannotReplaceItself()
    {
        QFETCH(int, minBuild);
        QTemporaryDir releases;
        makeLauncherRelease(releases.path(), {.minBuild = minBuild});
        ModelRig rig(releases.path());
        QTemporaryDir folder;
        // A program that does not lie in an app bundle.
        LauncherModel &model = makeLauncherModel(rig, folder.path() + u"/VarnholdLauncher"_s);
        QVERIFY(loadFeed(model));
        model.setPhase(Phase::home());
        QVERIFY(!runTask(model.updateLauncherTask()));
        const QString notice
            = u"A new launcher (2.2.0) is out, but this copy cannot update itself: not an app bundle."_s;
        QCOMPARE(model.launcherNotice(), std::optional(notice));
        // With a minimum of 0 the page stays and only the notice is set. With 6 the release cannot
        // be installed either, so the phase fails with the too-old message, a space and the same
        // notice.
        QCOMPARE(model.phase(),
            minBuild > ownBuild
                ? Phase::failed(LauncherError::tooOld(minBuild).errorDescription() + u" "_s + notice)
                : Phase::home());
        QVERIFY(model.stepRows().isEmpty());
        // No downloads folder means the refusal came before anything was fetched.
        QVERIFY(!QDir(rig.rootPath() + u"downloads"_s).exists());
    }

    void aBadSignatureLeavesTheLauncherAndReturnsToThePage()
    {
        QTemporaryDir releases;
        makeLauncherRelease(releases.path(), {.tampered = true});
        ModelRig rig(releases.path());
        OwnLauncher own;
        LauncherModel &model = makeLauncherModel(rig, own.bundle);
        QVERIFY(loadFeed(model));
        // Started while loading: the page to come back to is the first page.
        QVERIFY(!runTask(model.updateLauncherTask()));
        QCOMPARE(model.launcherNotice(),
            std::optional(u"Couldn't update the launcher to 2.2.0: "_s
                + LauncherError::signature(u"Varnhold Launcher.app"_s).errorDescription()));
        // The phase was loading when the update began, and going back to that would leave no page
        // to act on.
        QCOMPARE(model.phase(), Phase::welcome());
        QVERIFY(!model.jobOK());
        QVERIFY(!model.jobRunning());
        // The rows stay as they were when the job failed: the signature error comes before the
        // download row is marked done or the install row starts.
        QCOMPARE(rowStates(model), (QStringList {u"ldownload=running"_s, u"linstall=waiting"_s}));
        QCOMPARE(programOf(own.bundle), QByteArray("#!/bin/sh\necho old launcher\n"));

        // The failed update leaves nothing behind that holds other jobs up.
        QVERIFY(chooseDemoFiles(model));
        // An install on the same model can start only if the failed update has released the job.
        model.install();
        QVERIFY(rig.jobStarted());
        QCOMPARE(model.jobKind(), std::optional(Job::install));
        QVERIFY(rig.waitForJob());
    }

    void aStopDuringTheDownloadReturnsToThePage()
    {
        QTemporaryDir releases;
        makeLauncherRelease(releases.path(), {});
        ModelRig rig(releases.path());
        OwnLauncher own;
        LauncherModel &model = makeLauncherModel(rig, own.bundle);
        QVERIFY(loadFeed(model));
        // A phase with its own text shows that the exact earlier page returns, not just a default
        // one.
        model.setPhase(Phase::failed(u"an earlier failure"_s));
        // Set after the feed has loaded, so only the archive request hangs and the job is sure to
        // be in its download when it is cancelled.
        rig.host.setFault(u"stall"_s, u".zip"_s);
        bool done = false;
        // Starts as true, so the later check passes only if the task really returned false.
        bool result = true;
        // The task runs alongside the test, which has to cancel it midway. The references are
        // parameters, not captures, because the lambda object is gone after this statement while
        // the coroutine goes on.
        [](LauncherModel &model, bool &done, bool &result) -> QCoro::Task<> {
            result = co_await model.updateLauncherTask();
            done = true;
        }(model, done, result);
        QTRY_VERIFY(model.jobRunning());
        QCOMPARE(model.jobKind(), std::optional(Job::launcherUpdate));
        // Cancelling waits until the host has seen the archive request. The empty check comes
        // first because last() needs an element.
        QTRY_VERIFY(!rig.host.requests().isEmpty() && rig.host.requests().last().path.contains(u".zip"_s));
        model.cancel();
        // Cancelling does not wait for the task to end, so the flag tells when it has.
        QTRY_VERIFY_WITH_TIMEOUT(done, 30'000);
        QVERIFY(!result);
        QCOMPARE(model.phase(), Phase::failed(u"an earlier failure"_s));
        // A stop that was asked for is not reported as a failed update.
        QCOMPARE(model.launcherNotice(), std::nullopt);
        QVERIFY(!model.jobRunning());
        QVERIFY(!model.stopping());
        QCOMPARE(programOf(own.bundle), QByteArray("#!/bin/sh\necho old launcher\n"));
    }
};

VH_MODEL_TEST_MAIN(ModelSelfUpdateTest)
#include "model_selfupdate_test.moc"
