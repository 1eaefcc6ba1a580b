// The launcher's work killed outright (SIGKILL to the launcher and its engine,
// as when the session ends) during the download, the unpack and the engine.
// After each kill no folder carries an ".unpacked" mark over content it does
// not hold, and the next run completes the same job with the earlier work
// kept: the download resumed, the kept archive unpacked without a new fetch,
// the engine's finished steps kept.

#include "core/packs/packs.h"
#include "faults_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vh::test {
namespace {

constexpr qint64 stallAt = 8 << 20;

// One run of the driver in a session of its own, so that a kill of its
// process group reaches the engine it started too.
class Driver {
public:
    Driver(const QString &root, ReleaseHost &host, const QString &settings, double stepDelay)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VH_LAUNCHER_ROOT"_s, root);
        env.insert(u"VH_LAUNCHER_FEED"_s, host.download(u"manifest.json"_s).toString());
        env.insert(u"VH_ENGINE_STEP_DELAY"_s, QString::number(stepDelay));
        env.remove(u"VH_LAUNCHER_AUTORUN"_s);
        env.remove(u"VH_LAUNCHER_PREVIEW"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"setsid"_s, {QStringLiteral(VH_FAULT_DRIVER), host.certificateFile(), settings});
        m_process.waitForStarted(10'000);
    }
    ~Driver()
    {
        if (m_process.state() != QProcess::NotRunning)
            killAll();
    }

    // Waits until `ready` holds (given the output so far); false when the
    // driver ended first or the time ran out.
    bool waitUntil(const std::function<bool(const QString &output)> &ready, int milliseconds = 120'000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            if (ready(m_output))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(1);
        }
        return false;
    }
    void killAll()
    {
        QProcess::execute(u"kill"_s, {u"-KILL"_s, u"--"_s, u"-"_s + QString::number(m_process.processId())});
        m_process.waitForFinished(30'000);
    }
    // Runs to the end; the exit status and all output.
    int finish()
    {
        m_process.waitForFinished(300'000);
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    const QString &output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

QList<ReleaseHost::Request> packGets(const ReleaseHost &host, const QString &name)
{
    QList<ReleaseHost::Request> found;
    for (const ReleaseHost::Request &request : host.requests())
        if (request.method == u"GET"_s && request.path.contains(name))
            found.append(request);
    return found;
}

TEST(KilledLauncher, TheNextRunCompletesTheJobWithTheEarlierWorkKept)
{
    // Packs large enough that the download and the unpack take a while.
    QTemporaryDir releases;
    makeRelease(releases.path(), {.bulk = 64 << 20});
    const QString archive = u"runtime-2.0.1.tar.gz"_s;
    qint64 kept = 0; // bytes of the archive on disk when the download was killed

    struct Row {
        const char *name;
        QString fault;
        double stepDelay;
        std::function<bool(const QString &root, const QString &output)> killNow;
        std::function<void(const QString &root)> afterKill;
        std::function<void(ReleaseHost &host, const QString &output)> afterRerun;
    };
    const Row rows[] = {
        {"during the download", u"stall-after:%1"_s.arg(stallAt), 0,
            [&](const QString &root, const QString &) {
                // What arrived is written in whole batches; half of it on disk
                // is well inside the transfer.
                return QFileInfo(root + u"downloads/"_s + archive + u".partial"_s).size() >= stallAt / 2;
            },
            [&](const QString &root) {
                EXPECT_TRUE(QFileInfo::exists(root + u"downloads/"_s + archive + u".resume"_s));
                kept = QFileInfo(root + u"downloads/"_s + archive + u".partial"_s).size();
            },
            [&](ReleaseHost &host, const QString &) {
                const auto gets = packGets(host, archive);
                ASSERT_EQ(gets.size(), 1);
                EXPECT_EQ(gets[0].headers.value(u"range"_s), u"bytes=%1-"_s.arg(kept));
            }},
        {"during the unpack", QString(), 0,
            [](const QString &root, const QString &) {
                return QFileInfo::exists(root + u"releases/2.0.1/runtime.part"_s);
            },
            [](const QString &root) {
                // The kill landed inside the unpack: the staging folder is
                // there and the pack folder is not.
                EXPECT_TRUE(QFileInfo::exists(root + u"releases/2.0.1/runtime.part"_s));
                EXPECT_FALSE(QFileInfo::exists(root + u"releases/2.0.1/runtime/.unpacked"_s));
            },
            [&](ReleaseHost &host, const QString &) {
                // The archive was complete: it is unpacked without a new fetch.
                EXPECT_TRUE(packGets(host, archive).isEmpty());
            }},
        {"during the engine", QString(), 0.25,
            [](const QString &, const QString &output) { return output.contains(u"STEP unpack done\n"_s); },
            [](const QString &) {},
            [&](ReleaseHost &host, const QString &output) {
                EXPECT_TRUE(packGets(host, u".tar.gz"_s).isEmpty());
                EXPECT_TRUE(output.contains(u"ROW unpack kept\n"_s)) << output.toStdString();
            }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ReleaseHost host(releases.path());
        QTemporaryDir home;
        const QString root = home.path() + u"/root/"_s;
        const QString settings = home.path() + u"/defaults.ini"_s;
        host.setFault(row.fault, archive);
        {
            Driver first(root, host, settings, row.stepDelay);
            ASSERT_TRUE(first.waitUntil([&](const QString &output) { return row.killNow(root, output); }))
                << first.output().toStdString();
            first.killAll();
        }
        EXPECT_TRUE(marksOverIncomplete(root).isEmpty())
            << marksOverIncomplete(root).join(u' ').toStdString();
        row.afterKill(root);

        host.setFault(QString());
        host.clearRequests();
        Driver second(root, host, settings, 0);
        ASSERT_EQ(second.finish(), 0) << second.output().toStdString();
        EXPECT_TRUE(second.output().endsWith(u"PHASE home \n"_s)) << second.output().toStdString();
        row.afterRerun(host, second.output());
        EXPECT_TRUE(marksOverIncomplete(root).isEmpty());
        EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(root + u"releases/2.0.1/runtime/"_s)),
            std::optional(true));
        EXPECT_TRUE(QFileInfo::exists(root + u"Game.noindex/Varnhold.app/Contents/Info.plist"_s));
    }
}

} // namespace
} // namespace vh::test
