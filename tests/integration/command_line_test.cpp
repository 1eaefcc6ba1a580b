// The launcher's command line, asked of the installed program as a user in a
// terminal would: --help and --version answer with no display and without
// reaching the launcher that runs, a mistyped option is refused, and an
// address still goes to the running launcher as before.

#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <vh/build_settings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

const QString program = QStringLiteral(VH_BUNDLE_DIR) + u"/Contents/MacOS/VarnholdLauncher"_s;

struct Answer {
    int status = -1;
    QString out;
    QString err;
};

// A launcher holds the root's socket (this process, as the first launcher
// would) while the program runs; `handed` collects what reaches it.
class CommandLine : public ::testing::Test {
protected:
    CommandLine()
    {
        m_environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        m_environment.insert(u"VH_LAUNCHER_ROOT"_s, m_root);
        m_environment.remove(u"VH_LAUNCHER_AUTORUN"_s);
        m_environment.remove(u"VH_LAUNCHER_PREVIEW"_s);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        m_instance = std::make_unique<platform::SingleInstance>(m_root);
        QObject::connect(m_instance.get(), &platform::SingleInstance::urlReceived,
            [this](const QUrl &url) { m_handed.append(url.toString()); });
    }
    void SetUp() override { ASSERT_EQ(m_instance->claim({}), platform::SingleInstance::Role::primary); }

    // Runs the program without any display: nothing that needs one may start.
    Answer ask(const QStringList &arguments, bool display = false)
    {
        QProcessEnvironment environment = m_environment;
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        environment.remove(u"QT_QPA_PLATFORM"_s);
        if (display)
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(10'000));
        // The socket answers on this thread's event loop.
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForFinished(20);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        // A URL handed over just before the end is read on the next turns.
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
    }

    TempDir m_runtime;
    TempDir m_roots;
    QString m_root = m_roots.mkdir(u"root"_s);
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<platform::SingleInstance> m_instance;
    QStringList m_handed;
};

TEST_F(CommandLine, HelpAndVersionAnswerWithoutADisplayOrTheRunningLauncher)
{
    const QString update = settings::urlScheme() + u"://update"_s;
    const QString version = u"Varnhold Launcher %1 (build %2)\n"_s.arg(settings::launcherVersion())
                                .arg(settings::launcherBuild);
    const struct {
        QStringList arguments;
        QString firstLine;
    } cases[] = {
        {{u"--help"_s}, u"usage: varnhold-launcher [--help | --version] [URL]"_s},
        {{u"-h"_s}, u"usage: varnhold-launcher [--help | --version] [URL]"_s},
        {{update, u"--help"_s}, u"usage: varnhold-launcher [--help | --version] [URL]"_s},
        {{u"--version"_s}, version.trimmed()},
        // An address beside it is not handed on: the answer is all.
        {{update, u"--version"_s}, version.trimmed()},
        {{u"-platform"_s, u"offscreen"_s, u"--version"_s}, version.trimmed()},
    };
    for (const auto &c : cases) {
        const Answer answer = ask(c.arguments);
        const std::string shown = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.status, 0) << shown << ": " << answer.err.toStdString();
        EXPECT_EQ(answer.out.section(u'\n', 0, 0), c.firstLine) << shown;
        EXPECT_EQ(answer.err, QString()) << shown;
    }
    EXPECT_EQ(ask({u"--version"_s}).out, version);
    const QString help = ask({u"--help"_s}).out;
    EXPECT_TRUE(help.contains(update)) << help.toStdString();
    EXPECT_TRUE(help.contains(u"VH_LAUNCHER_ROOT"_s)) << help.toStdString();
    EXPECT_EQ(m_handed, QStringList());
}

TEST_F(CommandLine, AMistypedOptionIsRefusedWithOneLineAndTheUsage)
{
    const QString update = settings::urlScheme() + u"://update"_s;
    const struct {
        QStringList arguments;
        QString problem;
    } cases[] = {
        {{u"--bogus"_s}, u"varnhold-launcher: unknown option '--bogus'"_s},
        {{u"-v"_s}, u"varnhold-launcher: unknown option '-v'"_s},
        {{update, u"--verison"_s}, u"varnhold-launcher: unknown option '--verison'"_s},
        {{u"-platform"_s}, u"varnhold-launcher: option '-platform' needs a value"_s},
    };
    for (const auto &c : cases) {
        const Answer answer = ask(c.arguments, true);
        const std::string shown = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.status, 2) << shown;
        EXPECT_EQ(answer.out, QString()) << shown;
        const QStringList lines = answer.err.split(u'\n');
        EXPECT_EQ(lines.value(0), c.problem) << shown;
        EXPECT_EQ(lines.value(1), u"usage: varnhold-launcher [--help | --version] [URL]"_s) << shown;
    }
    EXPECT_EQ(m_handed, QStringList());
}

TEST_F(CommandLine, AnAddressStillGoesToTheRunningLauncher)
{
    const QString update = settings::urlScheme() + u"://update"_s;
    // After "--" nothing is an option of ours; Qt's own options pass.
    const Answer answer = ask({u"-platform"_s, u"offscreen"_s, update, u"--"_s, u"--not-ours"_s}, true);
    EXPECT_EQ(answer.status, 0) << answer.err.toStdString();
    EXPECT_EQ(m_handed, QStringList {update});
}

} // namespace
} // namespace vh::test
