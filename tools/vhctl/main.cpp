/*
 * Runs the vhctl command line: commands add themselves to one shared list during static
 * initialisation, then main() looks up the first argument there and passes the rest to that
 * command. Help and version requests are answered before any command runs. A missing or unknown
 * command gives exit status 2, and an exception that escapes a command is printed and gives 1. The
 * remaining functions are helpers that commands call for output, argument parsing, TLS trust and
 * waiting on coroutines.
 */
#include "command.h"
#include "core/storage/errors.h"
#include "platform/event_loop.h"

#include <vh/build_settings.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>

#include <cstdio>

namespace vhctl {

using namespace Qt::StringLiterals;

namespace {
QList<Command> &registry()
{
    // Created on first use, because Registration objects in other source files may be constructed
    // before this file's own statics.
    static QList<Command> list;
    return list;
}
} // namespace

void registerCommand(Command command)
{
    registry().append(std::move(command));
}

const QList<Command> &commands()
{
    return registry();
}

void out(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    // Flushed per call so that lines reach a pipe or log at once, not when the buffer fills.
    std::fflush(stdout);
}

void err(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

int reportFailure(std::exception_ptr error)
{
    out(vh::describe(error));
    if (const QString detail = vh::describeDetail(error); !detail.isEmpty())
        out(detail);
    return 1;
}

QString option(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    // A flag that comes last has no value after it and gives the same null string as an absent
    // one.
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    return arguments.at(at + 1);
}

bool trustAuthority(const QString &path)
{
    const auto certificates = QSslCertificate::fromPath(path);
    if (certificates.isEmpty())
        return false;
    // Extends a copy of the current default, so the authorities already in it stay trusted.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}

void runToEnd(const std::function<QCoro::Task<>()> &body)
{
    QEventLoop loop;
    // Set when the body finishes without ever suspending: quit() then ran before exec(), where it
    // has no effect, and entering the loop would wait forever.
    bool done = false;
    // The coroutine lambda is named: its captures live in the lambda object,
    // which must outlive the coroutine's waits.
    auto run = [&]() -> QCoro::Task<> {
        co_await body();
        done = true;
        loop.quit();
    };
    auto task = run();
    if (!done)
        loop.exec();
}

QStringList positional(const QStringList &arguments, const QStringList &flagsWithValues)
{
    QStringList result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (flagsWithValues.contains(arguments[i])) {
            // Steps over the flag's value too. With --feed in flagsWithValues, "--feed URL a --x
            // b" yields a and b.
            ++i;
            continue;
        }
        if (arguments[i].startsWith(u"--"_s))
            continue;
        result.append(arguments[i]);
    }
    return result;
}

} // namespace vhctl

namespace vhctl {
namespace {

bool isHelp(const QString &argument)
{
    return argument == u"--help"_s || argument == u"-h"_s || argument == u"help"_s;
}

// The pointer refers into the shared list, so it stays valid only while no further command is
// registered.
const Command *find(const QString &name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

void overview(void (*print)(const QString &))
{
    print(u"usage: vhctl COMMAND [ARGUMENTS]   (vhctl help COMMAND, or COMMAND --help, for one command)"_s);
    print(u"       vhctl --version"_s);
    for (const Command &command : commands())
        print(u"  "_s + command.usage);
}

} // namespace
} // namespace vhctl

int main(int argc, char **argv)
{
    using namespace vhctl;
    vh::platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        overview(err);
        return 2;
    }
    // Only before a command: after one, --version is that command's own option.
    if (arguments.first() == u"--version"_s) {
        out(u"vhctl "_s + vh::settings::launcherVersion());
        return 0;
    }
    if (isHelp(arguments.first())) {
        if (arguments.size() > 1) {
            const Command *command = find(arguments[1]);
            if (!command) {
                err(u"vhctl: unknown command "_s + arguments[1]);
                return 2;
            }
            out(u"usage: vhctl "_s + command->usage);
            return 0;
        }
        overview(out);
        return 0;
    }
    const QString name = arguments.takeFirst();
    const Command *command = find(name);
    if (!command) {
        err(u"vhctl: unknown command "_s + name);
        return 2;
    }
    if (arguments.contains(u"--help"_s) || arguments.contains(u"-h"_s)) {
        out(u"usage: vhctl "_s + command->usage);
        return 0;
    }
    try {
        return command->run(arguments);
    } catch (...) {
        return reportFailure(std::current_exception());
    }
}
