// The window on a working model: the loopback release host, the demo
// release and the demo game files, driven by real clicks, keys and drops.

#include "VarnholdLauncher/app_delegate.h"
#include "launcher_window.h"
#include "model/model_fixture.h"
#include "quick_fixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void click(LauncherWindow &shown, const QString &objectName)
{
    QQuickItem *target = shown.item(objectName);
    QVERIFY2(target, qPrintable(objectName));
    QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(target));
}

// Drags `urls` over `target` (a hover the window sees) and, unless told not
// to, drops them there.
void drag(LauncherWindow &shown, QQuickItem *target, const QList<QUrl> &urls, bool release = true)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    const QPoint at = centreOf(target);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(shown.window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(shown.window(), &move);
    if (release) {
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(shown.window(), &drop);
    }
    QTimer::singleShot(0, mime, &QObject::deleteLater);
}

// Shows `folder` in the drawn panel, as the path field or a place does.
bool showInPanel(QObject *panel, const QString &folder)
{
    return QMetaObject::invokeMethod(panel, "goTo", Q_ARG(QVariant, QVariant(QUrl::fromLocalFile(folder))));
}

bool enabled(LauncherWindow &shown, const QString &objectName)
{
    const QObject *found = shown.object(objectName);
    return found && found->property("enabled").toBool();
}

bool jobEnds(LauncherModel &model, int milliseconds = 120'000)
{
    return QTest::qWaitFor([&] { return !model.lookingForGame() && !model.jobRunning(); }, milliseconds);
}

bool settled(LauncherModel &model)
{
    return QTest::qWaitFor([&] { return !model.isCheckingAny(); }, 30'000);
}

// From the setup page, with the demo files chosen, the install is started.
bool installStarts(LauncherModel &model)
{
    if (!QTest::qWaitFor([&] { return model.phase() == Phase::welcome(); }, 15'000))
        return false;
    if (!chooseDemoFiles(model))
        return false;
    model.install();
    // The job starts once the model has looked for the running game.
    return QTest::qWaitFor([&] { return model.jobRunning(); }, 30'000);
}

} // namespace

class WindowModelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_settings;
    QString settingsFile() const { return m_settings.filePath(u"defaults.ini"_s); }

private slots:
    // From the setup page to the installed game through the window alone:
    // the files dropped on the list, Install pressed, the menus following the
    // job, then a failure page left with Back.
    void installsThroughTheWindow()
    {
        ModelRig rig; // the root, the host and the environment; the window makes the model
        QmlWarnings warnings;
        LauncherWindow shown(settingsFile());
        QVERIFY(shown.ready());
        QTRY_COMPARE_WITH_TIMEOUT(shown.model().phase(), Phase::welcome(), 15'000);
        QVERIFY(shown.model().latestManifest());
        QCOMPARE(shown.text(u"primaryButton"_s), u"Install"_s);
        QVERIFY(!enabled(shown, u"primaryButton"_s));

        QQuickItem *list = shown.item(u"fileList"_s);
        QVERIFY(list);
        // Base game and update are not enough: the keys are missing.
        drag(shown, list, {demoBase(), demoUpdate()});
        QVERIFY(settled(shown.model()));
        QCOMPARE(shown.model().url(Slot::base), std::optional(demoBase()));
        QCOMPARE(shown.model().url(Slot::update), std::optional(demoUpdate()));
        QVERIFY(!enabled(shown, u"primaryButton"_s));
        QCOMPARE(shown.text(u"actionTitle"_s), u"Choose your game files"_s);
        // With the keys the button waits for their check, then opens.
        drag(shown, list, {demoKeys()});
        QCOMPARE(shown.model().url(Slot::keys), std::optional(demoKeys()));
        // A key file check is quick and may be over already; while it runs,
        // the button stays closed.
        if (shown.model().isChecking(Slot::keys))
            QVERIFY(!enabled(shown, u"primaryButton"_s));
        QVERIFY(settled(shown.model()));
        QVERIFY(enabled(shown, u"primaryButton"_s));
        QCOMPARE(shown.text(u"actionTitle"_s), u"Ready to install"_s);

        click(shown, u"primaryButton"_s);
        QTRY_VERIFY(shown.model().jobRunning());
        QCOMPARE(shown.text(u"primaryButton"_s), u"Stop"_s);
        QVERIFY(!enabled(shown, u"playAction"_s));
        QVERIFY(!enabled(shown, u"checkForUpdatesAction"_s));
        QVERIFY(enabled(shown, u"stopAction"_s));
        QVERIFY(!enabled(shown, u"checkForUpdatesRow"_s));
        shown.shoot(u"model-installing"_s);

        QVERIFY(jobEnds(shown.model()));
        QCOMPARE(shown.model().phase(), Phase::home());
        QVERIFY(enabled(shown, u"playAction"_s));
        QVERIFY(enabled(shown, u"checkForUpdatesAction"_s));
        QVERIFY(enabled(shown, u"showGameAction"_s));
        QVERIFY(!enabled(shown, u"stopAction"_s));
        QCOMPARE(shown.text(u"actionTitle"_s), u"Varnhold 2.0.1"_s);
        QCOMPARE(shown.text(u"actionDetail"_s), u"Up to date"_s);
        QVERIFY(shown.shown(u"showLogRow"_s));
        shown.shoot(u"model-installed"_s);

        // Back from a failure page reads the state again: the game is there.
        shown.model().setPhase(Phase::failed(u"The engine stopped."_s));
        QTRY_COMPARE(shown.text(u"primaryButton"_s), u"Back"_s);
        click(shown, u"primaryButton"_s);
        QTRY_COMPARE(shown.model().phase(), Phase::home());
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join(u'\n')));
    }

    // Escape on a running job asks it to stop; the button then says so and
    // can no longer be pressed.
    void escapeStopsTheRunningJob()
    {
        ModelRig rig(demoRelease, 0.5);
        LauncherWindow shown(settingsFile());
        QVERIFY(shown.ready());
        LauncherModel &model = shown.model();
        QVERIFY(installStarts(model));
        QTRY_VERIFY_WITH_TIMEOUT(model.runningStep() && model.runningStep()->id != u"download"_s, 30'000);

        shown.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(shown.window()));
        QTest::keyClick(shown.window(), Qt::Key_Escape);
        QVERIFY(model.stopping());
        QCOMPARE(shown.text(u"primaryButton"_s), u"Stopping…"_s);
        QVERIFY(!enabled(shown, u"primaryButton"_s));
        QVERIFY(!enabled(shown, u"stopAction"_s));
        QCOMPARE(shown.text(u"stepsTitle"_s), u"Stopping…"_s);
        shown.shoot(u"model-stopping"_s);

        QVERIFY(jobEnds(model, 60'000));
        QVERIFY(!model.stopping());
        QCOMPARE(model.phase(), Phase::failed(LauncherModel::stoppedText()));
        // Nothing is installed, so Back leads to the setup page.
        click(shown, u"primaryButton"_s);
        QTRY_COMPARE(model.phase(), Phase::welcome());
    }

    // Closing the window while a job runs asks first, in the window; keeping
    // it running changes nothing, stopping ends the job and then the launcher.
    void closingDuringAJobAsksFirst()
    {
        ModelRig rig(demoRelease, 0.5);
        QmlWarnings warnings;
        LauncherWindow shown(settingsFile(), {}, {}, LauncherWindow::Delegate::attached);
        QVERIFY(shown.ready());
        LauncherModel &model = shown.model();
        QVERIFY(installStarts(model));
        QSignalSpy terminated(shown.delegate(), &AppDelegate::terminate);

        const auto dialog = [&] { return shown.object(u"stopAndQuitDialog"_s); };
        shown.window()->close();
        QTRY_VERIFY(dialog() && dialog()->property("visible").toBool());
        QVERIFY(shown.window()->isVisible());
        QCOMPARE(dialog()->property("title").toString(), u"Stop and quit?"_s);
        QCOMPARE(dialog()->property("message").toString(), shown.delegate()->stopAndQuitText());
        QCOMPARE(dialog()->property("acceptText").toString(), u"Stop and Quit"_s);
        QCOMPARE(dialog()->property("rejectText").toString(), u"Keep Running"_s);
        shown.shoot(u"model-stop-and-quit"_s);

        QVERIFY(QMetaObject::invokeMethod(dialog(), "reject"));
        QTRY_VERIFY(!dialog());
        QVERIFY(model.jobRunning() && !model.stopping());
        QCOMPARE(terminated.count(), 0);

        shown.window()->close();
        QTRY_VERIFY(dialog() && dialog()->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(dialog(), "accept"));
        QTRY_VERIFY(model.quitting());
        QVERIFY(terminated.wait(60'000));
        QVERIFY(!model.jobRunning());
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join(u'\n')));
    }

    // The drawn panels (no chooser portal on the bus here), made when first
    // asked for: files for a file slot under the slot's title and filters,
    // folders for the folder slot; what is chosen there fills the slot, the
    // next panel opens where the last choice was, the folder panel takes
    // the folder it shows, hidden folders come on request, and a dismissed
    // panel changes nothing.
    void panelsFillTheirSlots()
    {
        ModelRig rig;
        QmlWarnings warnings;
        LauncherWindow shown(settingsFile());
        QVERIFY(shown.ready());
        LauncherModel &model = shown.model();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), Phase::welcome(), 15'000);
        QVERIFY(!shown.object(u"filePanel"_s) && !shown.object(u"folderPanel"_s));

        QQuickItem *choose = vh::test::findItem(shown.item(u"row_baseGame"_s), u"chooseButton"_s);
        QVERIFY(choose);
        QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(choose));
        QObject *files = nullptr;
        QTRY_VERIFY((files = shown.object(u"filePanel"_s)) && files->property("visible").toBool());
        QVERIFY(!shown.object(u"folderPanel"_s));
        QCOMPARE(shown.text(u"panelTitle"_s), u"Choose the base game"_s);
        QCOMPARE(shown.object(u"filterBox"_s)->property("currentText").toString(),
            u"Game packages (*.nsp *.xci)"_s);
        const QString demoFolder = QFileInfo(demoBase().toLocalFile()).path();
        QVERIFY(showInPanel(files, demoFolder));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = shown.item(u"entry_"_s + demoBase().fileName())));
        // Only packages are listed under the packages filter.
        QVERIFY(!shown.item(u"entry_prod.keys"_s));
        QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(entry));
        shown.shoot(u"file-panel"_s);
        click(shown, u"panelChoose"_s);
        QTRY_VERIFY(!shown.object(u"filePanel"_s));
        QCOMPARE(model.url(Slot::base), std::optional(demoBase()));

        // An extracted folder: the panel takes the folder it shows, not its
        // first subfolder.
        QTemporaryDir extracted;
        for (const char *name : {"ExeFS", "RomFS", ".hidden"})
            QVERIFY(QDir(extracted.path()).mkdir(QString::fromLatin1(name)));
        click(shown, u"chooseFolderButton"_s);
        QObject *folders = nullptr;
        QTRY_VERIFY((folders = shown.object(u"folderPanel"_s)) && folders->property("visible").toBool());
        QVERIFY(!shown.object(u"filePanel"_s));
        QCOMPARE(shown.text(u"panelTitle"_s), u"Choose the extracted folder"_s);
        // It opens where the last file was chosen.
        QCOMPARE(QDir(folders->property("folder").toUrl().toLocalFile()).canonicalPath(),
            QDir(demoFolder).canonicalPath());
        QVERIFY(showInPanel(folders, extracted.path()));
        QTRY_VERIFY(shown.item(u"entry_ExeFS"_s) && shown.item(u"entry_RomFS"_s));
        QVERIFY(!shown.item(u"entry_.hidden"_s));
        click(shown, u"showHidden"_s);
        QTRY_VERIFY(shown.item(u"entry_.hidden"_s));
        shown.shoot(u"folder-panel"_s);
        click(shown, u"panelCancel"_s);
        QTRY_VERIFY(!shown.object(u"folderPanel"_s));
        QCOMPARE(model.url(Slot::folder), std::nullopt);
        QCOMPARE(model.url(Slot::base), std::optional(demoBase()));

        click(shown, u"chooseFolderButton"_s);
        QTRY_VERIFY((folders = shown.object(u"folderPanel"_s)) && folders->property("visible").toBool());
        QVERIFY(showInPanel(folders, extracted.path()));
        QTRY_VERIFY(shown.item(u"entry_ExeFS"_s));
        click(shown, u"panelChoose"_s);
        QTRY_VERIFY(!shown.object(u"folderPanel"_s));
        QVERIFY(model.url(Slot::folder).has_value());
        QCOMPARE(QDir(model.url(Slot::folder)->toLocalFile()).canonicalPath(),
            QDir(extracted.path()).canonicalPath());
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join(u'\n')));
    }

    // Each drop goes through the slot rule: the key file to its slot, a
    // folder to the folder slot, anything else nowhere. The list's border
    // shows the hover.
    void dropsFillTheirSlots()
    {
        QTemporaryDir files;
        QDir().mkpath(files.filePath(u"extracted"_s));
        QFile archive(files.filePath(u"game.zip"_s));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write("PK");
        archive.close();

        ModelRig rig;
        LauncherWindow shown(settingsFile());
        QVERIFY(shown.ready());
        LauncherModel &model = shown.model();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), Phase::welcome(), 15'000);
        QQuickItem *list = shown.item(u"fileList"_s);
        QVERIFY(list);
        // The palette's line and accent colours.
        const QColor line(43, 43, 48);
        const QColor accent(168, 52, 42);

        const auto border = [&] { return colorOf(list->property("border").value<QObject *>(), "color"); };
        QCOMPARE(border(), line);
        drag(shown, list, {demoKeys()}, false);
        QCOMPARE(border(), accent);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(shown.window(), &leave);
        QCOMPARE(border(), line);

        drag(shown, list, {demoKeys()});
        QCOMPARE(border(), line);
        QCOMPARE(model.url(Slot::keys), std::optional(demoKeys()));
        QVERIFY(settled(model));

        const QUrl folder = QUrl::fromLocalFile(files.filePath(u"extracted"_s));
        drag(shown, list, {folder});
        // Whether a dropped path is a folder is asked off the main thread.
        QTRY_COMPARE(model.url(Slot::folder), std::optional(folder));
        QVERIFY(shown.shown(u"row_folder"_s));
        QVERIFY(settled(model));

        // An archive is no game file: dropped with another folder, whose
        // arrival says the drop has been taken, it fills nothing.
        const auto before = std::make_tuple(
            model.url(Slot::base), model.url(Slot::update), model.url(Slot::dlc), model.url(Slot::keys));
        const QUrl other = QUrl::fromLocalFile(files.filePath(u"other"_s));
        QVERIFY(QDir().mkpath(other.toLocalFile()));
        drag(shown, shown.item(u"fileList"_s), {QUrl::fromLocalFile(files.filePath(u"game.zip"_s)), other});
        QTRY_COMPARE(model.url(Slot::folder), std::optional(other));
        QCOMPARE(std::make_tuple(model.url(Slot::base), model.url(Slot::update), model.url(Slot::dlc),
                     model.url(Slot::keys)),
            before);
        QVERIFY(settled(model));
        QVERIFY(!model.isCheckingAny());
        shown.shoot(u"model-dropped-folder"_s);
    }
};

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    WindowModelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_model_test.moc"
