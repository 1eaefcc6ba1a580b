/*
 * Runs the desktop services against a private session bus and checks both what they return and the
 * exact messages they put on the wire. Each test registers a fake service or a signal recorder
 * first, then calls the code under test, then reads the recorded messages. Calls that wait for a
 * reply can be checked at once, while those that only send need settle() before the count means
 * anything. The reveal tests also replace xdg-open through PATH, so that the folder fallback
 * leaves a record instead of opening a window.
 */
#include "platform/desktop_notices.h"
#include "platform/file_manager.h"
#include "platform/running_applications.h"
#include "private_bus.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using vh::platform::RevealRoute;

namespace {

// The services under test talk to the desktop on the session bus, which here
// is the test's private bus with fake services on it.
class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function only; GoogleTest then leaves out the test body but
        // still calls TearDown().
        if (!vh::test::privateBusAddress())
            GTEST_SKIP() << "dbus-daemon is not installed, so there is no private session bus to test on";
    }

    // Lets the bus deliver what is under way (signals need no reply to wait for).
    static void settle() { vh::test::spin(200ms); }
};

// The folder fallback runs xdg-open; here a stand-in first on PATH that notes
// what it was asked to open.
class Reveal : public DesktopBus {
protected:
    void SetUp() override
    {
        // A skip inside the base call does not return from here, so the lines below still run.
        // TearDown() relies on that, because it puts back whatever m_path holds.
        DesktopBus::SetUp();
        m_heard = m_bin.file(u"opened"_s);
        const QString script = m_bin.write(
            u"xdg-open"_s, (u"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"_s + m_heard + u"'\n"_s).toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
    }
    void TearDown() override { qputenv("PATH", m_path); }
    // What xdg-open was asked to open, in order.
    QList<QUrl> opened() const
    {
        // If xdg-open never ran there is no record file, and the list stays empty. Tests use that
        // to show that the fallback was not taken.
        QList<QUrl> urls;
        QFile file(m_heard);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    urls.append(QUrl(QString::fromUtf8(line)));
        return urls;
    }
    vh::test::TempDir m_bin;
    vh::test::TempDir m_dir;
    QString m_heard;
    QByteArray m_path;
};

TEST_F(Reveal, AsksTheFileManagerToSelectTheItem)
{
    vh::test::FakeService manager(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, QVariantList {});
    ASSERT_TRUE(manager.registered());
    const QString app = m_dir.mkdir(u"Game.noindex/Varnhold #1.app"_s);

    EXPECT_EQ(vh::test::runTask(vh::platform::revealInFileManager(app)), RevealRoute::fileManager);

    ASSERT_EQ(manager.calls().size(), 1);
    const QDBusMessage &call = manager.calls().constFirst();
    EXPECT_EQ(call.interface(), u"org.freedesktop.FileManager1"_s);
    EXPECT_EQ(call.member(), u"ShowItems"_s);
    ASSERT_EQ(call.arguments().size(), 2);
    // A URI, so the space and the "#" are escaped rather than cutting it short.
    const QStringList uris = call.arguments().at(0).toStringList();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_TRUE(uris[0].startsWith(u"file:///"_s)) << uris[0].toStdString();
    EXPECT_TRUE(uris[0].endsWith(u"/Game.noindex/Varnhold%20%231.app"_s)) << uris[0].toStdString();
    // Turning the URI back into a local path must give the original, which shows that the escaping
    // lost nothing.
    EXPECT_EQ(QUrl(uris[0]).toLocalFile(), app);
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(Reveal, OpensTheHoldingFolderWhenNoFileManagerTakesIt)
{
    const QString log = m_dir.write(u"logs/install.log"_s, "x");
    // First nobody owns the name, then a file manager that refuses.
    EXPECT_EQ(vh::test::runTask(vh::platform::revealInFileManager(log)), RevealRoute::parentFolder);
    {
        // The inner scope limits this fake to the second attempt. Its call count of 1 shows that
        // the fallback there followed a refused call rather than a name without an owner.
        vh::test::FakeService refusing(
            u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, std::nullopt);
        ASSERT_TRUE(refusing.registered());
        EXPECT_EQ(vh::test::runTask(vh::platform::revealInFileManager(log)), RevealRoute::parentFolder);
        EXPECT_EQ(refusing.calls().size(), 1);
    }
    const QUrl folder = QUrl::fromLocalFile(m_dir.file(u"logs"_s));
    // Both attempts append to the same record, hence two entries. Each names the "logs" folder,
    // not the log file in it.
    EXPECT_EQ(opened(), QList<QUrl>({folder, folder}));
}

TEST_F(DesktopBus, NotificationCarriesTheTextsAndTheLaunchersEntry)
{
    vh::test::FakeService notifications(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s, QVariantList {uint(42)});
    ASSERT_TRUE(notifications.registered());

    // The trailing 41 goes out as the id of the notification to replace, while the fake answers
    // with 42 as the new id. Two different numbers keep a mix-up of the two from passing.
    const auto id = vh::test::runTask(vh::platform::showNotification({u"Varnhold is ready to play"_s,
        u"Build 7 is installed."_s, u"Varnhold Launcher"_s, u"org.example.launcher"_s, 41}));

    EXPECT_EQ(id, std::optional<uint>(42));
    ASSERT_EQ(notifications.calls().size(), 1);
    const QDBusMessage &call = notifications.calls().constFirst();
    EXPECT_EQ(call.member(), u"Notify"_s);
    EXPECT_EQ(call.signature(), u"susssasa{sv}i"_s);
    const QVariantList args = call.arguments();
    EXPECT_EQ(args.at(0).toString(), u"Varnhold Launcher"_s);
    EXPECT_EQ(args.at(1).toUInt(), 41u);
    EXPECT_EQ(args.at(3).toString(), u"Varnhold is ready to play"_s);
    EXPECT_EQ(args.at(4).toString(), u"Build 7 is installed."_s);
    QVariantMap hints;
    // A nested a{sv} arrives as a QDBusArgument that is still packed, so it has to be streamed
    // into a map before its keys can be read.
    args.at(6).value<QDBusArgument>() >> hints;
    EXPECT_EQ(hints.value(u"desktop-entry"_s).toString(), u"org.example.launcher"_s);
}

TEST_F(DesktopBus, NotificationWithNobodyListeningIsQuietlyNotShown)
{
    const auto id
        = vh::test::runTask(vh::platform::showNotification({u"Varnhold is ready to play"_s, {}, {}, {}, 0}));
    EXPECT_EQ(id, std::nullopt);
    vh::test::FakeService refusing(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s, std::nullopt);
    ASSERT_TRUE(refusing.registered());
    EXPECT_EQ(vh::test::runTask(vh::platform::showNotification({u"x"_s, {}, {}, {}, 0})), std::nullopt);
    EXPECT_EQ(refusing.calls().size(), 1);
}

TEST_F(DesktopBus, TaskbarProgressIsAnUpdateSignalForTheEntry)
{
    vh::test::SignalRecorder dock(u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    ASSERT_TRUE(dock.listening());
    struct Case {
        std::optional<double> fraction;
        double progress;
        bool visible;
    };
    // Fractions are clamped to the range 0 to 1: 1.7 is sent as 1.0 and -3.0 as 0.0, both still
    // visible. An empty value sends 0.0 and hides the bar.
    const Case cases[]
        = {{0.25, 0.25, true}, {1.7, 1.0, true}, {-3.0, 0.0, true}, {std::nullopt, 0.0, false}};
    for (const Case &c : cases)
        vh::platform::setTaskbarProgress(u"org.example.launcher.desktop"_s, c.fraction);
    settle();

    // The size must match before the loop, since received signals are paired with the cases by
    // index.
    ASSERT_EQ(dock.received.size(), qsizetype(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QDBusMessage &update = dock.received.at(qsizetype(i));
        EXPECT_EQ(update.signature(), u"sa{sv}"_s);
        EXPECT_EQ(update.arguments().at(0).toString(), u"application://org.example.launcher.desktop"_s);
        QVariantMap properties;
        update.arguments().at(1).value<QDBusArgument>() >> properties;
        EXPECT_DOUBLE_EQ(properties.value(u"progress"_s).toDouble(), cases[i].progress) << i;
        EXPECT_EQ(properties.value(u"progress-visible"_s).toBool(), cases[i].visible) << i;
        EXPECT_EQ(properties.value(u"progress"_s).metaType(), QMetaType::fromType<double>());
    }
}

TEST_F(DesktopBus, ActivateAsksTheRunningAppUnderItsIdentifier)
{
    // The object path follows from the identifier: dots become slashes, and the hyphen, which a
    // D-Bus path may not contain, becomes an underscore. So "org.example.demo-game" is reached at
    // "/org/example/demo_game".
    vh::test::FakeService game(u"org.example.demo-game"_s, u"/org/example/demo_game"_s, QVariantList {});
    ASSERT_TRUE(game.registered());
    const vh::platform::RunningApplication running(
        QCoreApplication::applicationPid(), 0, u"/x/Varnhold.app"_s, u"org.example.demo-game"_s);
    running.activate();
    // An identifier that cannot be a bus name is never sent anywhere.
    vh::platform::RunningApplication(QCoreApplication::applicationPid(), 0, u"/x/Other.app"_s, u"no dots"_s)
        .activate();
    settle();

    ASSERT_EQ(game.calls().size(), 1);
    const QDBusMessage &call = game.calls().constFirst();
    EXPECT_EQ(call.interface(), u"org.freedesktop.Application"_s);
    EXPECT_EQ(call.member(), u"Activate"_s);
    EXPECT_EQ(call.signature(), u"a{sv}"_s);
}

} // namespace
