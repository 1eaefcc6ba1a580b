/*
 * Starts launcher processes through the helper program and checks, from the lines they print,
 * which one becomes primary and which hand over their URLs. The processes of a test share one
 * runtime folder for their sockets and differ by the root folder they are given. A primary runs
 * until it is killed, at the latest when its QProcess is destroyed at the end of the test. The
 * last test checks the server name alone, without processes.
 */
#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Launcher processes of the test's own (the helper program), whose sockets go
// to a runtime folder of the test's own.
class SingleInstanceProcesses : public ::testing::Test {
protected:
    // Returns once the process runs, which is before its role is known; a caller has to read the
    // first line for that.
    std::unique_ptr<QProcess> start(const QString &root, const QStringList &urls = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(VH_PLATFORM_HELPER), QStringList {u"instance"_s, root} + urls);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
    // Looks in the buffer before waiting, since two lines can arrive together and the second would
    // bring no new data. On a timeout or an early end it returns a marker with the error output,
    // which then shows up in the failed comparison.
    static QString nextLine(QProcess &process)
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return u"(nothing: %1)"_s.arg(QString::fromUtf8(process.readAllStandardError()));
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    // Runs a process that should hand over and end; returns what it said.
    QString handOver(const QString &root, const QStringList &urls)
    {
        auto process = start(root, urls);
        // A process that became primary by mistake would run on and miss this limit, while one
        // that failed would end with 1 instead of 0.
        EXPECT_TRUE(process->waitForFinished(15000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        return QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    }

    // As fixture members, both folders outlive the processes held by a test's local variables, so
    // none loses its folder while it runs.
    vh::test::TempDir m_runtime;
    vh::test::TempDir m_roots;
};

TEST_F(SingleInstanceProcesses, ALaterProcessHandsItsUrlsToTheFirstAndEnds)
{
    const QString root = m_roots.mkdir(u"root"_s);
    auto first = start(root);
    // The first process must hold the role before another starts, or either could win.
    ASSERT_EQ(nextLine(*first), u"primary"_s);

    // Arguments that are not absolute URLs stay behind; the order is kept.
    EXPECT_EQ(handOver(root,
                  {u"varnhold-launcher://update"_s, u"--verbose"_s, u"/tmp/file"_s,
                      u"varnhold-launcher://other?x=1"_s}),
        u"forwarded"_s);
    // The line may come after the other process has ended, so this waits for it.
    EXPECT_EQ(nextLine(*first), u"url varnhold-launcher://update"_s);
    EXPECT_EQ(nextLine(*first), u"url varnhold-launcher://other?x=1"_s);
    // The same folder by another spelling is the same launcher.
    EXPECT_EQ(handOver(root + u"/./"_s, {}), u"forwarded"_s);

    // Another folder has a launcher of its own.
    auto other = start(m_roots.mkdir(u"other"_s));
    EXPECT_EQ(nextLine(*other), u"primary"_s);
}

TEST_F(SingleInstanceProcesses, ALauncherThatCrashedIsReplaced)
{
    const QString root = m_roots.mkdir(u"root"_s);
    auto crashed = start(root);
    ASSERT_EQ(nextLine(*crashed), u"primary"_s);
    // On Unix this is SIGKILL, so the process has no chance to tidy up, and the next one meets
    // whatever it left behind.
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(10000));

    auto next = start(root);
    EXPECT_EQ(nextLine(*next), u"primary"_s);
    // The replacement must also be reachable by later processes, not just call itself primary.
    EXPECT_EQ(handOver(root, {u"varnhold-launcher://update"_s}), u"forwarded"_s);
    EXPECT_EQ(nextLine(*next), u"url varnhold-launcher://update"_s);
}

TEST_F(SingleInstanceProcesses, OfProcessesStartedTogetherExactlyOneIsTheLauncher)
{
    // All four are started before any output is read, so that their claims can overlap.
    const QString root = m_roots.mkdir(u"root"_s);
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 4; ++i)
        processes.push_back(start(root, {u"varnhold-launcher://update"_s}));
    QStringList roles;
    for (auto &process : processes)
        roles.append(nextLine(*process));
    // Which process wins is open, so the roles are sorted; "primary" then comes last.
    roles.sort();
    EXPECT_EQ(roles, QStringList({u"forwarded"_s, u"forwarded"_s, u"forwarded"_s, u"primary"_s}));
}

TEST_F(SingleInstanceProcesses, AServerOfAnotherUserGetsNothing)
{
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    // The owner of /proc/self tells which user this process runs as; only root can switch to
    // another one here.
    if (QFileInfo(u"/proc/self"_s).ownerId() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv, to run a launcher as another user";
    // Someone else got to our name first, in a folder both of them can write.
    ASSERT_TRUE(QFile::setPermissions(m_runtime.path(), QFile::Permissions(0x7777)));
    const QString root = m_roots.mkdir(u"root"_s);
    QProcess stranger;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    // The name is worked out in this process, so the variable is switched for the call to the
    // runtime folder that the launcher processes get.
    const QString name = [&] {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        const QString result = vh::platform::SingleInstance::serverName(root);
        qputenv("XDG_RUNTIME_DIR", saved);
        return result;
    }();
    // Changing the user and group and clearing the extra groups leaves the stranger none of root's
    // identity. The "--" ends setpriv's own options.
    stranger.start(setpriv,
        {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s,
            QStringLiteral(VH_PLATFORM_HELPER), u"listen"_s, name});
    ASSERT_TRUE(stranger.waitForStarted(10000));
    // The name must be taken before our launcher starts, or there would be no stranger to meet.
    ASSERT_EQ(nextLine(stranger), u"listening"_s);

    auto ours = start(root, {u"varnhold-launcher://update"_s});
    ASSERT_TRUE(ours->waitForFinished(15000));
    // Exit code 1 means that our launcher neither handed over its URL nor became primary beside
    // the stranger.
    EXPECT_EQ(ours->exitCode(), 1);
    const QString said = QString::fromUtf8(ours->readAllStandardOutput()).trimmed();
    EXPECT_TRUE(said.startsWith(u"failed: "_s) && said.endsWith(u"belongs to another user"_s))
        << said.toStdString();
    // The result is ignored because silence is what is hoped for. The half second gives the
    // stranger time to print "got", which it does when a connection sends it something.
    stranger.waitForReadyRead(500);
    EXPECT_EQ(stranger.readAllStandardOutput(), QByteArray());
}

TEST(SingleInstance, NameDependsOnTheUserAndTheFolder)
{
    vh::test::TempDir dir;
    const QString a = vh::platform::SingleInstance::serverName(dir.mkdir(u"a"_s));
    // Both spellings lead to the folder a, so they must give one name.
    EXPECT_EQ(a, vh::platform::SingleInstance::serverName(dir.file(u"a/../a"_s)));
    EXPECT_NE(a, vh::platform::SingleInstance::serverName(dir.mkdir(u"b"_s)));
}

} // namespace
