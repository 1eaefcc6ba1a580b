// The demo game program as players meet it: inside an app bundle the demo
// engine built, started as a real child process on the offscreen platform.

#include "platform/property_list.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

const QString demoGame = QStringLiteral(VH_DEMO_GAME);

// Varnhold.app with the demo game as its program and the given build.
QString makeApp(const TempDir &dir, const QString &version, const QString &build)
{
    const QString app = dir.mkdir(u"Varnhold.app/Contents/MacOS"_s).chopped(u"/Contents/MacOS"_s.size());
    platform::writePropertyList(app + u"/Contents/Info.plist"_s,
        {{u"CFBundleExecutable"_s, u"Varnhold"_s}, {u"CFBundleShortVersionString"_s, version},
            {u"CFBundleVersion"_s, build}});
    EXPECT_TRUE(QFile::copy(demoGame, app + u"/Contents/MacOS/Varnhold"_s));
    return app + u"/Contents/MacOS/Varnhold"_s;
}

class Game {
public:
    Game(const QString &program, const QMap<QString, QString> &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
    }
    ~Game()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The first line of its output that contains `text`, or empty when the
    // game ended or stayed silent for long.
    QString waitForLine(const QString &text)
    {
        const QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.contains(text))
                    return line;
            }
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        return {};
    }

    void signal(const char *name)
    {
        // kill(1): the same signal a user or the session would send.
        ASSERT_EQ(QProcess::execute(u"kill"_s,
                      {u"-"_s + QString::fromLatin1(name), QString::number(m_process.processId())}),
            0);
    }

    // The exit status once it ended, or -1 when it still runs after a while.
    int exitStatus()
    {
        if (!m_process.waitForFinished(20'000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

TEST(DemoGame, ShowsTheBuildOfItsOwnBundle)
{
    TempDir dir;
    Game game(makeApp(dir, u"2.0.7"_s, u"42"_s));
    EXPECT_FALSE(game.waitForLine(u"running, Version 2.0.7, build 42"_s).isEmpty());

    // Outside a bundle it has no build to show, and says so instead of failing.
    Game loose(demoGame);
    EXPECT_FALSE(loose.waitForLine(u"running, Build unknown"_s).isEmpty());
}

TEST(DemoGame, QuitsOnRequestUnlessToldToIgnoreTheQuitRequest)
{
    const struct {
        const char *ignoreTerm;
        const char *first;
        bool survivesFirst;
    } cases[] = {
        {"", "TERM", false},
        {"", "INT", false},
        {"0", "TERM", false},
        {"1", "TERM", true},
        {"1", "INT", false},
    };
    TempDir dir;
    const QString program = makeApp(dir, u"1.0"_s, u"1"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("ignore=") + c.ignoreTerm + " signal=" + c.first);
        Game game(program, {{u"VH_DEMO_GAME_IGNORE_TERM"_s, QString::fromLatin1(c.ignoreTerm)}});
        ASSERT_FALSE(game.waitForLine(u"running"_s).isEmpty());
        game.signal(c.first);
        if (c.survivesFirst) {
            // It reports the request it ignores, so "still running" is not a guess.
            EXPECT_FALSE(game.waitForLine(u"staying up"_s).isEmpty());
            EXPECT_TRUE(game.running());
            game.signal("INT");
        }
        EXPECT_FALSE(game.waitForLine(u"quitting"_s).isEmpty());
        EXPECT_EQ(game.exitStatus(), 0);
    }
}

TEST(DemoGame, RecordsItsVhEnvironmentSortedAndWhole)
{
    TempDir dir;
    const QString record = dir.file(u"out/record.txt"_s);
    dir.mkdir(u"out"_s);
    Game game(makeApp(dir, u"1.0"_s, u"1"_s),
        {{u"VH_FROM_LAUNCHER"_s, u"1"_s}, {u"VH_APP_SUPPORT"_s, u"/tmp/a b=c"_s}, {u"VH_Z"_s, u""_s},
            {u"NOT_VH_VALUE"_s, u"x"_s}, {u"VH_DEMO_GAME_RECORD"_s, record}});
    ASSERT_FALSE(game.waitForLine(u"running"_s).isEmpty());

    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    // Every VH_* of the environment this test runs in reaches the game too.
    QList<QByteArray> lines {
        "VH_APP_SUPPORT=/tmp/a b=c", "VH_DEMO_GAME_RECORD=" + record.toUtf8(), "VH_FROM_LAUNCHER=1", "VH_Z="};
    for (const QString &pair : QProcessEnvironment::systemEnvironment().toStringList()) {
        if (pair.startsWith(u"VH_"_s) && !pair.startsWith(u"VH_APP_SUPPORT="_s)
            && !pair.startsWith(u"VH_FROM_LAUNCHER="_s) && !pair.startsWith(u"VH_Z="_s)
            && !pair.startsWith(u"VH_DEMO_GAME_RECORD="_s))
            lines.append(pair.toUtf8());
    }
    std::sort(lines.begin(), lines.end());
    for (const QByteArray &line : lines)
        expected += line + '\n';
    EXPECT_EQ(file.readAll(), expected);
    // Written through a temporary file that is gone once the record is there.
    EXPECT_EQ(QDir(dir.file(u"out"_s)).entryList(QDir::Files | QDir::Hidden), QStringList {u"record.txt"_s});
}

TEST(DemoGame, VersionFromTheRuntimePackNeedsNoDisplay)
{
    TempDir dir;
    dir.write(u"manifest.json"_s, "{\"build\":5,\"version\":\"3.1\"}\n");
    const QString host = dir.mkdir(u"host"_s) + u"/Thornhost"_s;
    ASSERT_TRUE(QFile::copy(demoGame, host));
    QProcess version;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    version.setProcessEnvironment(environment);
    version.start(host, {u"--version"_s});
    ASSERT_TRUE(version.waitForFinished(20'000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.readAllStandardOutput(), "{\"build\":5,\"version\":\"3.1\"}\n");
}

} // namespace
} // namespace vh::test
