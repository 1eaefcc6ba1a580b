#include "command.h"
#include "platform/event_loop.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace vhctl {

using namespace Qt::StringLiterals;

namespace {
QList<Command> &registry()
{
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
    std::fflush(stdout);
}

void err(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

QString option(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    return arguments.at(at + 1);
}

QStringList positional(const QStringList &arguments, const QStringList &flagsWithValues)
{
    QStringList result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (flagsWithValues.contains(arguments[i])) {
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

int main(int argc, char **argv)
{
    using namespace vhctl;
    vh::platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == u"--help"_s || arguments.first() == u"help"_s) {
        err(u"usage: vhctl COMMAND [ARGUMENTS]"_s);
        for (const Command &command : commands())
            err(u"  "_s + command.usage);
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString name = arguments.takeFirst();
    for (const Command &command : commands()) {
        if (command.name == name)
            return command.run(arguments);
    }
    err(u"vhctl: unknown command "_s + name);
    return 2;
}
