// The newcomer's road through the real window, on a real model, against the
// served demo release: choose the game files, install, play, update, go
// back, repair and remove, each step pressed in the window and pictured.
//
//   demo_tour --game DIR --update-release DIR --host-folder DIR
//             --shots DIR --settings FILE
//
// The environment names the launcher root, the feed and the certificate to
// trust, as for the launcher itself. Exits 0 when every step ended where a
// user would expect, 1 (after saying which step) otherwise.

#include "VarnholdLauncher/app.h"
#include "core/feed/development_authority.h"
#include "launcher_window.h"
#include "platform/event_loop.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickStyle>
#include <QScreen>
#include <QTextStream>
#include <QtTest>

#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

constexpr int jobLimit = 180'000;

QTextStream &out()
{
    static QTextStream stream(stderr);
    return stream;
}

[[noreturn]] void fail(const QString &what)
{
    out() << "tour: FAILED: " << what << Qt::endl;
    std::exit(1);
}

void expect(bool holds, const QString &what)
{
    if (!holds)
        fail(what);
}

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool enabled(LauncherWindow &shown, const QString &objectName)
{
    const QObject *found = shown.object(objectName);
    return found && found->property("enabled").toBool();
}

void click(LauncherWindow &shown, const QString &objectName)
{
    QQuickItem *target = shown.item(objectName);
    expect(target && target->isVisible(), u"no visible %1 to press"_s.arg(objectName));
    expect(enabled(shown, objectName), u"%1 cannot be pressed"_s.arg(objectName));
    // The pointer rests where the last press left it, and the tooltip of the
    // row hovered there may lie over this target and take the press. Moving
    // it away first, to the empty lower part of the main column, ends that
    // hover and closes the tooltip, as a hand on the mouse would.
    QQuickWindow *window = shown.window();
    QTest::mouseMove(window, QPoint(window->width() / 4, window->height() - 120));
    QTest::qWait(100);
    QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(target));
}

// What a file manager sends when files are dragged onto the list and let go.
void dropOn(LauncherWindow &shown, QQuickItem *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = centreOf(target);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(shown.window(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(shown.window(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(shown.window(), &drop);
}

void waitFor(const std::function<bool()> &condition, int milliseconds, const QString &what)
{
    expect(QTest::qWaitFor(condition, milliseconds), u"timed out waiting for %1"_s.arg(what));
}

class Camera {
public:
    Camera(const LauncherWindow &shown, QString dir)
        : m_shown(shown)
        , m_dir(std::move(dir))
    {
        QDir().mkpath(m_dir);
        for (const QString &old : QDir(m_dir).entryList({u"tour-*.png"_s}, QDir::Files))
            QFile::remove(QDir(m_dir).filePath(old));
    }

    // The launcher's window.
    void window(const QString &step) { save(step, m_shown.shoot(u"tour-scratch"_s)); }

    // The whole screen, where another program's window shows too; offscreen
    // there is no screen picture, so the launcher's window stands in.
    void screen(const QString &step)
    {
        QImage picture;
        if (QGuiApplication::platformName() != u"offscreen"_s) {
            if (QScreen *screen = QGuiApplication::primaryScreen())
                picture = screen->grabWindow(0).toImage();
        }
        if (picture.isNull())
            picture = m_shown.shoot(u"tour-scratch"_s);
        save(step, picture);
    }

    void missed(const QString &step)
    {
        ++m_count;
        out() << "tour: the job ended before tour-" << m_count << "-" << step << " could be taken"
              << Qt::endl;
    }

private:
    void save(const QString &step, const QImage &picture)
    {
        ++m_count;
        const QString file = QDir(m_dir).filePath(u"tour-%1-%2.png"_s.arg(m_count).arg(step));
        expect(!picture.isNull() && picture.save(file), u"could not write "_s + file);
        QFile::remove(QDir(m_dir).filePath(u"tour-scratch.png"_s));
        out() << "tour: " << file << Qt::endl;
    }

    const LauncherWindow &m_shown;
    QString m_dir;
    int m_count = 0;
};

// Presses `objectName`, pictures the job while the engine runs it (as
// `step`, unless empty), and waits for it to end on the home page.
void runJob(LauncherWindow &shown, Camera &camera, const QString &objectName, const QString &what,
    const QString &step)
{
    LauncherModel &model = shown.model();
    click(shown, objectName);
    waitFor([&] { return model.jobRunning(); }, 10'000, what + u" to start"_s);
    if (!step.isEmpty()) {
        waitFor(
            [&] {
                const auto running = model.runningStep();
                return !model.jobRunning()
                    || (running && running->id != u"download"_s && model.overallProgress() > 0.2);
            },
            jobLimit, what + u"'s engine steps"_s);
        // A missed picture keeps its number, so each step's file name stays put.
        if (model.jobRunning())
            camera.window(step);
        else
            camera.missed(step);
    }
    waitFor([&] { return !model.jobRunning(); }, jobLimit, what + u" to end"_s);
    expect(model.phase() == Phase::home(),
        u"%1 ended on \"%2\": %3"_s.arg(what, shown.text(u"actionTitle"_s), shown.text(u"actionDetail"_s)));
}

int installedBuild(const LauncherModel &model)
{
    return model.installed() ? model.installed()->build : 0;
}

// Copies one release's packs, then its signature and manifest, into the
// folder the host serves, each through a temporary name so that the host
// never serves half a file or a manifest whose packs are not there yet.
void publish(const QString &from, const QString &to)
{
    const QDir source(from);
    QStringList files = source.entryList({u"*.tar.gz"_s, u"*.zip"_s}, QDir::Files, QDir::Name);
    files << u"manifest.json.sig"_s << u"manifest.json"_s;
    for (const QString &name : std::as_const(files)) {
        const QString part = to + u"/."_s + name + u".part"_s;
        QFile::remove(part);
        expect(QFile::copy(source.filePath(name), part), u"could not copy %1 into %2"_s.arg(name, to));
        QFile::remove(to + u'/' + name);
        expect(QFile::rename(part, to + u'/' + name), u"could not publish %1"_s.arg(name));
    }
}

} // namespace

int main(int argc, char **argv)
{
    platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Varnhold Launcher"_s);
    QGuiApplication::setOrganizationName(u"Varnhold"_s);

    QCommandLineParser parser;
    const QCommandLineOption gameOption(u"game"_s, u"the demo game files"_s, u"DIR"_s);
    const QCommandLineOption updateOption(u"update-release"_s, u"the second demo release"_s, u"DIR"_s);
    const QCommandLineOption hostOption(u"host-folder"_s, u"the folder the host serves"_s, u"DIR"_s);
    const QCommandLineOption shotsOption(u"shots"_s, u"where the pictures go"_s, u"DIR"_s);
    const QCommandLineOption settingsOption(u"settings"_s, u"the tour's own user defaults"_s, u"FILE"_s);
    parser.addOptions({gameOption, updateOption, hostOption, shotsOption, settingsOption});
    parser.addHelpOption();
    parser.process(app);
    for (const auto &option : {gameOption, updateOption, hostOption, shotsOption, settingsOption})
        expect(parser.isSet(option), u"--%1 is needed"_s.arg(option.names().constFirst()));

    // The window's own grab writes there too, under a scratch name.
    qputenv("VH_UI_SHOT_DIR", QFile::encodeName(parser.value(shotsOption)));
    // The tour drives the window and needs the host before anything else.
    if (const QString problem = DevelopmentAuthority::trustFromEnvironment().result(); !problem.isEmpty())
        fail(u"not trusting the host's certificate: "_s + problem);
    QQuickStyle::setStyle(u"Basic"_s);

    LauncherWindow shown(parser.value(settingsOption));
    expect(shown.ready(), u"the window did not open"_s);
    LauncherModel &model = shown.model();
    Camera camera(shown, parser.value(shotsOption));

    // A newcomer: the setup page, with the served release read.
    waitFor([&] { return model.phase() == Phase::welcome() && model.latestManifest(); }, 20'000,
        u"the setup page with the release"_s);
    camera.window(u"welcome"_s);

    // Every demo game file dropped on the list at once; the drop rule puts
    // each in its slot.
    QList<QUrl> files;
    const QDir game(parser.value(gameOption));
    for (const QString &name : game.entryList(QDir::Files, QDir::Name))
        files.append(QUrl::fromLocalFile(game.filePath(name)));
    expect(!files.isEmpty(), u"no demo game files in "_s + game.path());
    QQuickItem *list = shown.item(u"fileList"_s);
    expect(list, u"no file list"_s);
    dropOn(shown, list, files);
    waitFor([&] { return !model.isCheckingAny() && enabled(shown, u"primaryButton"_s); }, 30'000,
        u"the game files to be accepted"_s);
    expect(shown.text(u"primaryButton"_s) == u"Install"_s,
        u"the button says "_s + shown.text(u"primaryButton"_s));
    camera.window(u"files-chosen"_s);

    // Install, pictured once the engine has taken over from the download.
    runJob(shown, camera, u"primaryButton"_s, u"the install"_s, u"installing"_s);
    const int firstBuild = installedBuild(model);
    expect(firstBuild > 0, u"nothing is recorded as installed"_s);
    camera.window(u"installed"_s);

    // Play opens the game. The launcher would quit now; the tour stays to
    // see the game run, then asks it to quit as the desktop would.
    expect(
        shown.text(u"primaryButton"_s) == u"Play"_s, u"the button says "_s + shown.text(u"primaryButton"_s));
    click(shown, u"primaryButton"_s);
    waitFor([&] { return model.runningGame().has_value(); }, 20'000, u"the game to run"_s);
    QTest::qWait(1500); // its window drawn
    camera.screen(u"playing"_s);
    {
        const auto running = model.runningGame();
        expect(running && running->terminate(), u"the game could not be asked to quit"_s);
        waitFor([&] { return running->isTerminated(); }, 20'000, u"the game to quit"_s);
    }
    model.setQuitting(false);

    // A second release on the host; the launcher finds it and updates.
    publish(parser.value(updateOption), parser.value(hostOption));
    click(shown, u"checkForUpdatesRow"_s);
    waitFor([&] { return model.updateAvailable() && !model.jobRunning(); }, 30'000,
        u"the update to be offered"_s);
    QTest::qWait(300);
    camera.window(u"update-offered"_s);
    runJob(shown, camera, shown.shown(u"updateToRow"_s) ? u"updateToRow"_s : u"primaryButton"_s,
        u"the update"_s, u"updating"_s);
    const int secondBuild = installedBuild(model);
    expect(secondBuild > firstBuild, u"the update left build %1"_s.arg(secondBuild));
    camera.window(u"updated"_s);

    // Back to the build before.
    runJob(shown, camera, u"previousVersionRow"_s, u"going back"_s, {});
    expect(installedBuild(model) == firstBuild, u"going back left build %1"_s.arg(installedBuild(model)));
    camera.window(u"reverted"_s);

    runJob(shown, camera, u"repairRow"_s, u"the repair"_s, u"repairing"_s);
    expect(installedBuild(model) == firstBuild, u"the repair left build %1"_s.arg(installedBuild(model)));
    camera.window(u"repaired"_s);

    // Removal asks first; the answer moves everything to the Trash.
    click(shown, u"removeRow"_s);
    waitFor([&] { return shown.shown(u"acceptButton"_s); }, 5'000, u"the removal question"_s);
    camera.window(u"remove-asked"_s);
    click(shown, u"acceptButton"_s);
    waitFor([&] { return !model.jobRunning() && !model.hasGameData() && model.phase() == Phase::welcome(); },
        jobLimit, u"the game to be removed"_s);
    expect(!model.installed(), u"the game is still recorded as installed"_s);
    camera.window(u"removed"_s);

    out() << "tour: every step done" << Qt::endl;
    return 0;
}
