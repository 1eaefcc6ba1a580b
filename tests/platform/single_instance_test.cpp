#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Launcher processes of the test's own (the helper program), whose sockets go
// to a runtime folder of the test's own.
class SingleInstanceProcesses : public ::testing::Test {
protected:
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
        EXPECT_TRUE(process->waitForFinished(15000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        return QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    }

    vh::test::TempDir m_runtime;
    vh::test::TempDir m_roots;
};

TEST_F(SingleInstanceProcesses, ALaterProcessHandsItsUrlsToTheFirstAndEnds)
{
    const QString root = m_roots.mkdir(u"root"_s);
    auto first = start(root);
    ASSERT_EQ(nextLine(*first), u"primary"_s);

    // Arguments that are not absolute URLs stay behind; the order is kept.
    EXPECT_EQ(handOver(root,
                  {u"varnhold-launcher://update"_s, u"--verbose"_s, u"/tmp/file"_s,
                      u"varnhold-launcher://other?x=1"_s}),
        u"forwarded"_s);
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
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(10000));

    auto next = start(root);
    EXPECT_EQ(nextLine(*next), u"primary"_s);
    EXPECT_EQ(handOver(root, {u"varnhold-launcher://update"_s}), u"forwarded"_s);
    EXPECT_EQ(nextLine(*next), u"url varnhold-launcher://update"_s);
}

TEST_F(SingleInstanceProcesses, OfProcessesStartedTogetherExactlyOneIsTheLauncher)
{
    const QString root = m_roots.mkdir(u"root"_s);
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 4; ++i)
        processes.push_back(start(root, {u"varnhold-launcher://update"_s}));
    QStringList roles;
    for (auto &process : processes)
        roles.append(nextLine(*process));
    roles.sort();
    EXPECT_EQ(roles, QStringList({u"forwarded"_s, u"forwarded"_s, u"forwarded"_s, u"primary"_s}));
}

TEST(SingleInstance, NameDependsOnTheUserAndTheFolder)
{
    vh::test::TempDir dir;
    const QString a = vh::platform::SingleInstance::serverName(dir.mkdir(u"a"_s));
    EXPECT_EQ(a, vh::platform::SingleInstance::serverName(dir.file(u"a/../a"_s)));
    EXPECT_NE(a, vh::platform::SingleInstance::serverName(dir.mkdir(u"b"_s)));
}

} // namespace
