// A new launcher copy that does not start is put back by itself. The watcher
// is the build's own launcher program in watcher mode, as the relaunch after
// a self-update starts it; the new copies are signed bundles whose program
// fails in each way a broken build can, and the real launcher for the one
// that starts.

#include "core/selfupdate/put_back.h"
#include "core/selfupdate/self_update.h"
#include "platform/code_signature.h"
#include "platform/property_list.h"
#include "platform/relaunch.h"
#include "support/temp_dir.h"

#include <vh/build_settings.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString builtBundle = QStringLiteral(VH_BUNDLE_DIR);
const QString watcherProgram = builtBundle + u"/Contents/MacOS/VarnholdLauncher"_s;

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void sign(const QString &bundle)
{
    const QByteArray secret = readAll(QStringLiteral(VH_DEMO_KEY_DIR) + u"/team.secret"_s).trimmed();
    ASSERT_FALSE(secret.isEmpty()) << "the build tree's demo team secret is missing";
    platform::codesign::sign(
        bundle, QStringLiteral(VH_DEMO_TEAM_ID), SelfUpdate::bundleID(), QByteArray::fromBase64(secret));
}

void setBuild(const QString &bundle, int build, const QString &version)
{
    const QString plist = bundle + u"/Contents/Info.plist"_s;
    auto info = platform::readPropertyList(plist);
    ASSERT_TRUE(info);
    info->insert(u"CFBundleVersion"_s, QString::number(build));
    info->insert(u"CFBundleShortVersionString"_s, version);
    platform::writePropertyList(plist, *info);
}

// A launcher bundle of `build` whose program is `script`.
void makeScriptCopy(const QString &bundle, int build, const QByteArray &script)
{
    ASSERT_TRUE(QDir().mkpath(bundle + u"/Contents/MacOS"_s));
    platform::writePropertyList(bundle + u"/Contents/Info.plist"_s,
        QVariantMap {{u"CFBundleIdentifier"_s, SelfUpdate::bundleID()},
            {u"CFBundleExecutable"_s, u"VarnholdLauncher"_s}, {u"CFBundleName"_s, u"Varnhold Launcher"_s},
            {u"CFBundleVersion"_s, QString::number(build)}});
    const QString program = bundle + u"/Contents/MacOS/VarnholdLauncher"_s;
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    sign(bundle);
}

// The launcher root after a self-update to build 900 ("9.0.0"): the new copy
// at the app's place, the old one (build 5) kept as the previous copy. The
// old copy records that it was started, and with what.
class PutBackWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeScriptCopy(m_previous, 5,
            "#!/bin/sh\n"
            "env | grep '^VH_' | LC_ALL=C sort > \"$VH_TEST_DIR/old.part\"\n"
            "mv \"$VH_TEST_DIR/old.part\" \"$VH_TEST_DIR/old-started\"\n");
    }

    // Runs the watcher to its end; its exit status.
    int watch(std::chrono::seconds bound, qint64 waitFor = 0)
    {
        RelaunchWatch orders;
        orders.waitFor = waitFor;
        orders.paths = m_paths;
        orders.bundle = m_bundle;
        orders.version = u"9.0.0"_s;
        orders.build = 900;
        orders.bound = bound;
        EXPECT_EQ(orders.previousCopy(), QDir::cleanPath(m_previous));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VH_TEST_DIR"_s, m_dir.path());
        environment.insert(u"VH_LAUNCHER_ROOT"_s, m_root);
        // For the real launcher: a feed that answers at once, and nothing of
        // the user's desktop.
        environment.insert(
            u"VH_LAUNCHER_FEED"_s, QUrl::fromLocalFile(m_dir.file(u"no-feed.json"_s)).toString());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_dir.mkdir(u"runtime"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_dir.mkdir(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, m_dir.mkdir(u"config"_s));
        QFile::setPermissions(
            m_dir.file(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.remove(u"VH_LAUNCHER_AUTORUN"_s);
        environment.remove(u"VH_LAUNCHER_PREVIEW"_s);
        QProcess watcher;
        watcher.setProcessEnvironment(environment);
        watcher.setStandardOutputFile(QProcess::nullDevice());
        watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher.start(watcherProgram, orders.arguments());
        if (!watcher.waitForStarted(10'000) || !watcher.waitForFinished(int(bound.count()) * 1000 + 60'000))
            return -1;
        return watcher.exitStatus() == QProcess::NormalExit ? watcher.exitCode() : -1;
    }

    int buildAt(const QString &bundle) const { return SelfUpdate::build(QUrl::fromLocalFile(bundle)); }

    TempDir m_dir;
    QString m_root = m_dir.mkdir(u"root"_s);
    Paths m_paths {QUrl::fromLocalFile(m_root + u'/')};
    QString m_bundle = m_dir.mkdir(u"Apps"_s) + u"/Varnhold Launcher.app"_s;
    QString m_previous = m_root + u"/build/launcher-previous.noindex/Varnhold Launcher.app"_s;
};

TEST_F(PutBackWatch, ACopyThatDoesNotStartIsExchangedBackAndThePreviousOneStarted)
{
    const struct {
        const char *name;
        QByteArray script;
        std::chrono::seconds bound;
    } cases[] = {
        {"exits 1 at once", "#!/bin/sh\nexit 1\n", 60s},
        {"crashes", "#!/bin/sh\nkill -SEGV $$\n", 60s},
        // Hangs before its window: it is stopped once the bound has passed.
        {"hangs", "#!/bin/sh\necho $$ > \"$VH_TEST_DIR/hung.pid\"\nexec sleep 600\n", 3s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_bundle).removeRecursively();
        QFile::remove(m_dir.file(u"old-started"_s));
        QFile::remove(PutBack::record(m_paths).toLocalFile());
        makeScriptCopy(m_bundle, 900, c.script);
        // A mark left by an earlier copy proves nothing about this one.
        PutBack::markStarted(m_paths, 1);

        EXPECT_EQ(watch(c.bound), 1);
        EXPECT_EQ(buildAt(m_bundle), 5);
        EXPECT_EQ(buildAt(m_previous), 900);
        EXPECT_EQ(PutBack::read(m_paths), (PutBack {u"9.0.0"_s, 900, false}));
        ASSERT_TRUE(eventually([&] { return QFile::exists(m_dir.file(u"old-started"_s)); }, 15s))
            << "the previous copy was not started";
        const QByteArray env = readAll(m_dir.file(u"old-started"_s));
        EXPECT_TRUE(env.contains("VH_LAUNCHER_ROOT=" + m_root.toUtf8() + '\n')) << env.toStdString();
        EXPECT_FALSE(env.contains("VH_LAUNCHER_WATCHED")) << env.toStdString();
        if (QFile::exists(m_dir.file(u"hung.pid"_s))) {
            const qint64 hung = readAll(m_dir.file(u"hung.pid"_s)).trimmed().toLongLong();
            EXPECT_FALSE(platform::processRuns(hung)) << "the hung copy still runs";
            QFile::remove(m_dir.file(u"hung.pid"_s));
        }
        // Put back, the previous copy is where the new one was: start it again.
        QDir(m_previous).removeRecursively();
        ASSERT_TRUE(QDir().rename(m_bundle, m_previous));
    }
}

TEST_F(PutBackWatch, ALauncherWhoseWindowStartsStays)
{
    // The real launcher, as build 900: it marks its start once its window is up.
    ASSERT_EQ(QProcess::execute(u"cp"_s, {u"-a"_s, builtBundle, m_bundle}), 0);
    setBuild(m_bundle, 900, u"9.0.0"_s);
    sign(m_bundle);
    // The old launcher still ends while the watcher waits.
    QProcess old;
    old.start(u"sleep"_s, {u"1"_s});
    ASSERT_TRUE(old.waitForStarted());

    EXPECT_EQ(watch(60s, old.processId()), 0);
    const auto started = PutBack::startedBy(m_paths);
    ASSERT_TRUE(started);
    const auto stop = qScopeGuard([&] { ::kill(pid_t(*started), SIGKILL); });
    EXPECT_TRUE(platform::processRuns(*started));
    EXPECT_EQ(buildAt(m_bundle), 900);
    EXPECT_EQ(buildAt(m_previous), 5);
    EXPECT_EQ(PutBack::read(m_paths), std::nullopt);
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(m_dir.file(u"old-started"_s)));
    // The watcher has ended by now; the copy it started must not end with it.
    EXPECT_TRUE(platform::processRuns(*started));
}

} // namespace
} // namespace vh::test
