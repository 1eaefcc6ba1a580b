// Every failure page a real part can produce: the feed, the release's
// refusals, the packs, the engine's launch, its error reports and its
// silent death.

#include "core/engine/engine.h"
#include "core/packs/packs.h"
#include "model_fixture.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

QString fakeEngineDir(const QTemporaryDir &dir)
{
    const QString folder = dir.path() + u"/engine"_s;
    QDir().mkpath(folder);
    QFile::copy(QStringLiteral(VH_SOURCE_DIR "/tests/model/fake_engine.py"), folder + u"/install.py"_s);
    return folder;
}

} // namespace

class ModelFailuresTest : public QObject {
    Q_OBJECT

private slots:
    void noRelease()
    {
        ModelRig rig;
        qputenv("VH_LAUNCHER_FEED", rig.host.download(u"missing.json"_s).toString().toUtf8());
        LauncherModel &model = rig.makeModel();
        QCOMPARE(installAndWait(rig).kind(), Phase::Kind::failed);
        QVERIFY(model.feedError());
        QCOMPARE(model.phase().text(), *model.feedError());
        QVERIFY(!model.nothingChosen());
    }

    void releaseRefusals_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::addRow("newer launcher") << 0 << LauncherError::tooOld(5).errorDescription();
        QTest::addRow("newer format") << 1 << LauncherError::newerFormat().errorDescription();
        QTest::addRow("newer system") << 2 << LauncherError::macOS(u"999.0"_s).errorDescription();
        QTest::addRow("pack checksum")
            << 3 << LauncherError::checksum(u"runtime-2.0.1.tar.gz"_s).errorDescription();
    }
    void releaseRefusals()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        QTemporaryDir releases;
        makeRelease(releases.path(), {.edit = [which](Manifest &manifest) {
            if (which == 0)
                manifest.launcher = Manifest::LauncherAsset {u"3.0"_s, 9, 5, u"l.zip"_s, {}, {}, 1};
            if (which == 1)
                manifest.schema = Manifest::supportedSchema + 1;
            if (which == 2)
                manifest.macosMin = u"999.0"_s;
            if (which == 3)
                manifest.runtime.sha256 = QString(64, u'0');
        }});
        ModelRig rig(releases.path());
        rig.makeModel();
        QCOMPARE(installAndWait(rig), Phase::failed(text));
        // Refusals touch nothing; only the checksum case fetched a pack.
        if (which != 3)
            QVERIFY(!QDir(rig.rootPath() + u"releases"_s).exists());
    }

    void engineThatCannotStart()
    {
        QTemporaryDir releases;
        makeRelease(releases.path(), {.signedPacks = false});
        // A tools pack without its interpreter.
        QTemporaryDir staging;
        QFile readme(staging.filePath(u"README"_s));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write("no interpreter here\n");
        readme.close();
        const QString archive = releases.filePath(u"tools-2.0.1.tar.gz"_s);
        QFile::remove(archive);
        QCOMPARE(
            QProcess::execute(u"bsdtar"_s, {u"-czf"_s, archive, u"-C"_s, staging.path(), u"README"_s}), 0);
        editManifest(releases.path(), [&](Manifest &manifest) {
            manifest.tools.sha256 = Packs::sha256(QUrl::fromLocalFile(archive));
            manifest.tools.size = QFileInfo(archive).size();
        });
        ModelRig rig(releases.path());
        rig.makeModel();
        const Phase page = installAndWait(rig);
        QCOMPARE(page.kind(), Phase::Kind::failed);
        QVERIFY2(page.text().startsWith(u"The install engine did not start: "_s), qPrintable(page.text()));
    }

    void engineErrorsAndSilentDeath_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addRow("error items") << u"errors"_s << u"The disk is full\n\nUnknown error"_s;
        QTest::addRow("no error event") << u"silent"_s
                                        << u"The install engine stopped unexpectedly (code 1): RuntimeError: "
                                           u"the shaders did not translate. "
                                           u"The log has the details."_s;
        QTest::addRow("last words after the exit")
            << u"late"_s
            << u"The install engine stopped unexpectedly (code 1): the last words came late. The log has the "
               u"details."_s;
        // "No space left on device" alone: the page says where, and what is needed.
        QTest::addRow("disk full") << u"full"_s << u"The disk is full: "_s;
        // Its log was on the full disk too, so it died before it could say so.
        QTest::addRow("disk full, no error event") << u"full-silent"_s << u"The disk is full: "_s;
    }
    void engineErrorsAndSilentDeath()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QTemporaryDir releases;
        QTemporaryDir engine;
        makeRelease(releases.path(), {.engineDir = fakeEngineDir(engine), .signedPacks = false});
        ModelRig rig(releases.path());
        qputenv("VH_TEST_ENGINE_MODE", mode.toUtf8());
        LauncherModel &model = rig.makeModel();
        const Phase page = installAndWait(rig);
        if (mode.startsWith(u"full"_s)) {
            const QString where = QDir::cleanPath(rig.rootPath());
            // The volume here has room in bytes, so it is its files that ran out.
            QVERIFY2(
                page.text().startsWith(text + where + u" can hold no more files"_s), qPrintable(page.text()));
        } else {
            QCOMPARE(page, Phase::failed(text));
        }
        QVERIFY(!model.nothingChosen());
        QVERIFY(!model.engineRun());
        qunsetenv("VH_TEST_ENGINE_MODE");
    }

    void anotherEngineHoldsTheLock()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QCOMPARE(installAndWait(rig), Phase::home());

        // A second engine on the same root, slowed down so it holds its lock.
        qputenv("VH_ENGINE_STEP_DELAY", "1");
        const Engine other(rig.paths(), model.packFolders()->runtime, model.packFolders()->tools,
            rig.paths().gameApps(), std::nullopt);
        const auto run = other.start(u"repair"_s, Engine::Input::nothing());
        qputenv("VH_ENGINE_STEP_DELAY", "0");
        std::optional<EngineOutput> first
            = runTask([](std::shared_ptr<EngineRun> r) -> QCoro::Task<std::optional<EngineOutput>> {
                  co_return co_await r->output().next();
              }(run));
        QVERIFY(first && !first->isExit());

        model.install();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(),
            Phase::failed(
                u"Another install is running for this game (another copy of the launcher?). Wait for "
                u"it to end, then try again."_s));
        run->interrupt();
        QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning(), 20'000);
    }

    void damagedGameFilesAskForTheFilesAgain()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QCOMPARE(installAndWait(rig), Phase::home());
        QFile main(rig.paths().gameFiles().toLocalFile() + u"ExeFS/main"_s);
        QVERIFY(main.open(QIODevice::Append));
        main.write("damage");
        main.close();

        model.install();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::welcome());
        QVERIFY(model.gameDamaged());
        QVERIFY(!model.gameDamaged()->isEmpty());
        // With the damage known and nothing chosen, install() does nothing.
        model.install();
        QVERIFY(!model.jobRunning());
    }
};

VH_MODEL_TEST_MAIN(ModelFailuresTest)
#include "model_failures_test.moc"
