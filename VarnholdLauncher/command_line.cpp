#include "command_line.h"

#include "core/selfupdate/put_back.h"
#include "platform/bundle.h"
#include "platform/property_list.h"

#include <vh/build_settings.h>

#include <QSet>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

// Qt's own options, which QGuiApplication takes out of the arguments itself:
// those that take a value, and those that stand alone. Qt accepts each with
// one dash or two.
const QSet<QString> &qtOptionsWithValue()
{
    static const QSet<QString> options {u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s,
        u"plugin"_s, u"qwindowgeometry"_s, u"qwindowicon"_s, u"qwindowtitle"_s, u"session"_s, u"display"_s,
        u"geometry"_s, u"name"_s, u"style"_s};
    return options;
}

const QSet<QString> &qtFlags()
{
    static const QSet<QString> flags {u"reverse"_s, u"nograb"_s, u"dograb"_s, u"sync"_s};
    return flags;
}

CommandLine refusal(const QString &problem)
{
    CommandLine line;
    line.action = CommandLine::Action::refuse;
    line.problem = problem;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    // Only ever the relaunch's own first argument; not for users, so not in the usage.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String(RelaunchWatch::option)) {
        line.action = Action::watch;
        line.watchOrders = arguments.mid(1);
        return line;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Past "--", and for anything that is not an option (a URL the
        // desktop hands over), the application decides as it always has.
        if (argument == u"--"_s)
            break;
        if (!argument.startsWith(u'-') || argument == u"-"_s)
            continue;
        if (argument == u"--help"_s || argument == u"-h"_s) {
            line.action = Action::help;
            return line;
        }
        if (argument == u"--version"_s) {
            line.action = Action::version;
            return line;
        }
        QString name = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1);
        // -qmljsdebugger=port:1234 and the like carry their value after "=".
        if (name.startsWith(u"qmljsdebugger="_s))
            continue;
        if (qtFlags().contains(name))
            continue;
        if (qtOptionsWithValue().contains(name)) {
            if (i + 1 >= arguments.size())
                return refusal(u"option '%1' needs a value"_s.arg(argument));
            ++i;
            continue;
        }
        return refusal(u"unknown option '%1'"_s.arg(argument));
    }
    return line;
}

QString CommandLine::usage()
{
    const QString scheme = settings::urlScheme();
    return u"usage: varnhold-launcher [--help | --version] [URL]\n"
           "Install, update and play Varnhold.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the launcher's version and exit\n"
           "  URL            one of the launcher's own addresses, such as %1://update (check for\n"
           "                 updates); it goes to the launcher that already runs, if one does\n"
           "\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are accepted too. The environment\n"
           "variables VH_LAUNCHER_ROOT, VH_LAUNCHER_FEED, VH_LAUNCHER_AUTORUN, VH_LAUNCHER_PREVIEW\n"
           "and VH_LAUNCHER_PREVIEW_SIZE are described in varnhold-launcher(1).\n"_s.arg(scheme);
}

QString CommandLine::versionLine()
{
    QString version = settings::launcherVersion();
    QString build = u"development build"_s;
    if (const auto bundle = platform::mainBundlePath()) {
        if (const auto info = platform::readPropertyList(*bundle + u"/Contents/Info.plist"_s)) {
            const QString shown = info->value(u"CFBundleShortVersionString"_s).toString();
            const QString number = info->value(u"CFBundleVersion"_s).toString();
            if (!shown.isEmpty())
                version = shown;
            if (!number.isEmpty())
                build = u"build "_s + number;
        }
    }
    return u"Varnhold Launcher %1 (%2)"_s.arg(version, build);
}

} // namespace vh
