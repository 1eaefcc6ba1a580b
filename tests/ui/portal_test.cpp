// The desktop's own chooser: on a private session bus, a fake portal answers
// the window's FileChooser request the way a desktop does (the request's
// reply, then the user's answer as a signal on the request's object), and
// the chosen file reaches its slot. A cancelled chooser leaves the slot as it
// was and draws no panel; a portal that answers with an error gives way to
// the drawn panel.

#include "launcher_window.h"
#include "platform/event_loop.h"
#include "quick_fixture.h"

#include "VarnholdLauncher/views/file_chooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

// Only what a session bus needs, and no service folders: nothing is ever
// started by bus activation.
constexpr char busConfiguration[] = "<busconfig>\n"
                                    "  <type>session</type>\n"
                                    "  <listen>unix:tmpdir=/tmp</listen>\n"
                                    "  <auth>EXTERNAL</auth>\n"
                                    "  <policy context=\"default\">\n"
                                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                    "    <allow eavesdrop=\"true\"/>\n"
                                    "    <allow own=\"*\"/>\n"
                                    "  </policy>\n"
                                    "</busconfig>\n";

// The portal's file chooser as a desktop provides it: each OpenFile call is
// kept, answered with its request's object path, and then the user's answer
// (`code`, and `uri` when one is chosen) comes as that request's Response.
// With `fail` it answers the call with an error instead.
class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(const QString &address, uint code, QString uri, bool fail = false)
        : m_bus(QDBusConnection::connectToBus(address, u"fake-portal"_s))
        , m_code(code)
        , m_uri(std::move(uri))
        , m_fail(fail)
    {
        m_registered = m_bus.registerService(u"org.freedesktop.portal.Desktop"_s)
            && m_bus.registerVirtualObject(u"/org/freedesktop/portal/desktop"_s, this);
    }
    ~FakePortal() override
    {
        m_bus.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
        m_bus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
        QDBusConnection::disconnectFromBus(u"fake-portal"_s);
    }
    bool registered() const { return m_registered; }
    QList<QDBusMessage> calls;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.interface() != u"org.freedesktop.portal.FileChooser"_s)
            return false;
        calls.append(message);
        if (m_fail) {
            m_bus.send(message.createErrorReply(QDBusError::NotSupported, u"no chooser here"_s));
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        QString sender = message.service().sliced(1);
        sender.replace(u'.', u'_');
        const QString handle = u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/'
            + options.value(u"handle_token"_s).toString();
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        // The user takes a moment to choose.
        QTimer::singleShot(100, [this, handle] {
            QDBusMessage response
                = QDBusMessage::createSignal(handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            QVariantMap results;
            if (!m_uri.isEmpty())
                results.insert(u"uris"_s, QStringList {m_uri});
            response << m_code << results;
            m_bus.send(response);
        });
        return true;
    }

private:
    QDBusConnection m_bus;
    uint m_code;
    QString m_uri;
    bool m_fail;
    bool m_registered = false;
};

// A file manager on the session bus: each ShowItems call is kept and
// answered as a file manager does once its window is open.
class FakeFileManager : public QDBusVirtualObject {
public:
    explicit FakeFileManager(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, u"fake-file-manager"_s))
    {
        m_registered = m_bus.registerService(u"org.freedesktop.FileManager1"_s)
            && m_bus.registerVirtualObject(u"/org/freedesktop/FileManager1"_s, this);
    }
    ~FakeFileManager() override
    {
        m_bus.unregisterObject(u"/org/freedesktop/FileManager1"_s);
        m_bus.unregisterService(u"org.freedesktop.FileManager1"_s);
        QDBusConnection::disconnectFromBus(u"fake-file-manager"_s);
    }
    bool registered() const { return m_registered; }
    QList<QDBusMessage> calls;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.interface() != u"org.freedesktop.FileManager1"_s)
            return false;
        calls.append(message);
        m_bus.send(message.createReply());
        return true;
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

// Writes a file of `bytes` at `path`, its folders made first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class PortalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed, so there is no private session bus to test on");
        QVERIFY(m_busFolder.isValid());
        QFile config(m_busFolder.filePath(u"bus.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(busConfiguration);
        config.close();
        // The daemon lives as long as the shell's standard input stays open,
        // which is as long as this process lives, even one that crashes.
        m_daemon.start(u"/bin/sh"_s,
            {u"-c"_s, u"\"$0\" \"$@\" & read _; kill $!; wait"_s, daemon,
                u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(m_daemon.waitForStarted(10000));
        QByteArray line;
        while (!line.contains('\n') && m_daemon.waitForReadyRead(10000))
            line += m_daemon.readAllStandardOutput();
        m_address = QString::fromUtf8(line).trimmed();
        QVERIFY(!m_address.isEmpty());
        // Before anything in this process first uses the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase()
    {
        m_daemon.closeWriteChannel();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
    }

    void init()
    {
        qunsetenv("VH_LAUNCHER_AUTORUN");
        qunsetenv("VH_LAUNCHER_PREVIEW_SIZE");
        qputenv("VH_LAUNCHER_FEED", "https://127.0.0.1:9/manifest.json");
    }

    void theDesktopsChooserFillsTheSlot_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("chosen") << 0u << false << true << false;
        QTest::newRow("cancelled") << 1u << false << false << false;
        QTest::newRow("no chooser behind the portal") << 0u << true << false << true;
    }

    void theDesktopsChooserFillsTheSlot()
    {
        QFETCH(uint, code);
        QFETCH(bool, fail);
        QFETCH(bool, filled);
        QFETCH(bool, drawn);

        QTemporaryDir files;
        const QString game = files.filePath(u"My Game #1.nsp"_s);
        QFile file(game);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PFS0");
        file.close();
        const QUrl chosen = QUrl::fromLocalFile(game);

        FakePortal portal(m_address, code, code == 0 ? chosen.toString(QUrl::FullyEncoded) : QString(), fail);
        QVERIFY(portal.registered());

        QTemporaryDir root;
        QTemporaryDir settings;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", "empty");
        qputenv("VH_LAUNCHER_FILES_FOLDER", files.path().toUtf8());
        LauncherWindow shown(settings.filePath(u"defaults.ini"_s));
        QVERIFY(shown.ready());
        QQuickItem *choose = findItem(shown.item(u"row_baseGame"_s), u"chooseButton"_s);
        QVERIFY(choose);
        // A frame out first: the rows are laid out by then.
        shown.shoot(u"portal-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(choose));

        QTRY_COMPARE(portal.calls.size(), 1);
        const QDBusMessage &call = portal.calls.constFirst();
        QCOMPARE(call.member(), u"OpenFile"_s);
        QCOMPARE(call.arguments().value(1).toString(), u"Choose the base game"_s);
        const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().value(2));
        QCOMPARE(options.value(u"modal"_s).toBool(), true);
        QVERIFY(!options.value(u"directory"_s).toBool());
        // The chooser opens in the files folder, named as the portal wants it.
        QCOMPARE(options.value(u"current_folder"_s).toByteArray(), files.path().toUtf8() + '\0');
        QVERIFY(options.contains(u"filters"_s));

        if (filled) {
            QTRY_COMPARE(shown.model().url(Slot::base), std::optional(chosen));
        } else if (drawn) {
            QTRY_VERIFY(
                shown.object(u"filePanel"_s) && shown.object(u"filePanel"_s)->property("visible").toBool());
            QCOMPARE(shown.text(u"panelTitle"_s), u"Choose the base game"_s);
        } else {
            // The user's answer has come and gone.
            QTRY_VERIFY(!shown.item(u"setupCards"_s)->property("showPanel").toBool());
            QVERIFY(!shown.object(u"filePanel"_s));
            QCOMPARE(shown.model().url(Slot::base), std::nullopt);
        }
        qunsetenv("VH_LAUNCHER_FILES_FOLDER");
    }

    // The folder of a choice is where the chooser opens in the next run, as
    // long as that folder is there; the request names the window it is for.
    void theChoosersFolderIsKeptAcrossRuns()
    {
        QTemporaryDir files;
        QTemporaryDir elsewhere;
        const QString game = elsewhere.filePath(u"picked/Game.nsp"_s);
        QVERIFY(writeFile(game, "PFS0"));
        QTemporaryDir root;
        QTemporaryDir settings;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", "empty");
        qputenv("VH_LAUNCHER_FILES_FOLDER", files.path().toUtf8());

        // One run: the chooser opens with the portal's folder, in the files
        // folder, and returns a file elsewhere. `expected` is the folder
        // asked for; the answer is `game`.
        const auto run = [&](const QString &expected) -> bool {
            FakePortal portal(m_address, 0, QUrl::fromLocalFile(game).toString(QUrl::FullyEncoded));
            if (!portal.registered())
                return false;
            LauncherWindow shown(settings.filePath(u"defaults.ini"_s));
            if (!shown.ready())
                return false;
            QQuickItem *choose = findItem(shown.item(u"row_baseGame"_s), u"chooseButton"_s);
            if (!choose)
                return false;
            shown.shoot(u"portal-folder"_s);
            // A stored folder is confirmed off the GUI thread; the chooser
            // is asked for once the window's start folder is the one wanted.
            QQmlEngine *engine = qmlEngine(shown.window());
            auto *chooser = engine
                ? engine->singletonInstance<FileChooser *>(qmlTypeId("Varnhold", 1, 0, "FileChooser"))
                : nullptr;
            if (!chooser)
                return false;
            if (!QTest::qWaitFor(
                    [&] {
                        return QDir::cleanPath(chooser->startFolder().toLocalFile())
                            == QDir::cleanPath(expected);
                    },
                    20000)) {
                qWarning() << "start folder" << chooser->startFolder() << "wanted" << expected;
                return false;
            }
            QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(choose));
            if (!QTest::qWaitFor([&] { return portal.calls.size() == 1; }, 20000))
                return false;
            const QDBusMessage call = portal.calls.constFirst();
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().value(2));
            const QByteArray folder = options.value(u"current_folder"_s).toByteArray();
            const QString parent = call.arguments().value(0).toString();
            const QString wantedParent = QGuiApplication::platformName() == u"xcb"_s
                ? u"x11:"_s + QString::number(shown.window()->winId(), 16)
                : QString();
            if (parent != wantedParent) {
                qWarning() << "parent window" << parent << "wanted" << wantedParent;
                return false;
            }
            if (QDir::cleanPath(QString::fromUtf8(folder.chopped(1))) != QDir::cleanPath(expected)) {
                qWarning() << "chooser opened in" << folder << "wanted" << expected;
                return false;
            }
            return QTest::qWaitFor([&] { return shown.model().url(Slot::base).has_value(); }, 20000);
        };
        QVERIFY(run(files.path()));
        QVERIFY(run(elsewhere.filePath(u"picked"_s)));
        // Gone by the next run: the chooser opens in the files folder again.
        QVERIFY(QDir(elsewhere.filePath(u"picked"_s)).removeRecursively());
        QVERIFY(run(files.path()));
        qunsetenv("VH_LAUNCHER_FILES_FOLDER");
    }

    // With no file manager on the bus and no handler for folders, the window
    // says where the game is; a file manager that answers is asked to show
    // it, and the note goes.
    // With no file manager on the bus the folder goes to xdg-open, and only
    // its own verdict counts: one that starts and then finds no handler for
    // folders is as unshown as none at all.
    void showInFilesSaysWhereWhenNothingCanShowIt_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("shownByOpener");
        QTest::newRow("no xdg-open") << QString() << false;
        QTest::newRow("xdg-open without a handler") << u"exit 3"_s << false;
        QTest::newRow("xdg-open shows the folder") << u"exit 0"_s << true;
    }

    void showInFilesSaysWhereWhenNothingCanShowIt()
    {
        QFETCH(QString, opener);
        QFETCH(bool, shownByOpener);
        QTemporaryDir root;
        QTemporaryDir settings;
        QTemporaryDir binPath;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", "home");
        const QString heard = binPath.filePath(u"heard"_s);
        const auto writeOpener = [&] {
            QFile script(binPath.filePath(u"xdg-open"_s));
            if (!script.open(QIODevice::WriteOnly))
                return false;
            script.write(u"#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n"_s.arg(heard, opener).toUtf8());
            script.close();
            return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        if (!opener.isNull() && !shownByOpener)
            QVERIFY(writeOpener());
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        // The shell the script needs stays reachable by its #! line alone.
        qputenv("PATH", binPath.path().toUtf8());
        LauncherWindow shown(settings.filePath(u"defaults.ini"_s));
        QVERIFY(shown.ready());
        QQuickItem *row = shown.item(u"showGameRow"_s);
        QVERIFY(row && row->isVisible());
        QVERIFY(!shown.shown(u"unshownNotice"_s));
        const QString game = QDir::cleanPath(shown.model().property("appLocation").toUrl().toLocalFile());
        const auto openerHeard = [&] {
            QFile said(heard);
            return said.open(QIODevice::ReadOnly) ? QUrl(QString::fromUtf8(said.readAll())).toLocalFile()
                                                  : QString();
        };

        if (shownByOpener) {
            // From a notice already shown (nothing could show it), a
            // handler that answers yes takes the notice away.
            QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(row));
            QTRY_VERIFY_WITH_TIMEOUT(shown.shown(u"unshownNotice"_s), 20000);
            QVERIFY(writeOpener());
            QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(row));
            QTRY_COMPARE_WITH_TIMEOUT(openerHeard(), QFileInfo(game).absolutePath(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!shown.shown(u"unshownNotice"_s), 20000);
            return;
        }
        QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(row));
        if (!opener.isNull())
            QTRY_COMPARE_WITH_TIMEOUT(openerHeard(), QFileInfo(game).absolutePath(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shown.shown(u"unshownNotice"_s), 20000);
        QCOMPARE(shown.text(u"unshownValue"_s), game);
        if (opener.isNull())
            shown.shoot(u"unshown-notice"_s);

        FakeFileManager manager(m_address);
        QVERIFY(manager.registered());
        QTest::mouseClick(shown.window(), Qt::LeftButton, {}, centreOf(row));
        QTRY_COMPARE_WITH_TIMEOUT(manager.calls.size(), 1, 20000);
        QCOMPARE(manager.calls.constFirst().member(), u"ShowItems"_s);
        QCOMPARE(QUrl(manager.calls.constFirst().arguments().value(0).toStringList().value(0)).toLocalFile(),
            game);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.shown(u"unshownNotice"_s), 20000);
    }

private:
    QTemporaryDir m_busFolder;
    QProcess m_daemon;
    QString m_address;
};

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    PortalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "portal_test.moc"
