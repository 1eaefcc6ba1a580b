/*
 * Writes game packages for tests and demos, then prints the path of what it wrote. The registered
 * handler reads the first word as the kind of package and hands the remaining words to the
 * matching function, which checks its own arguments before it writes. Exceptions from the package
 * writer are caught in that one handler, so the functions below it need no handling of their own.
 * The exit code is 2 for bad usage, 1 for an exception and 0 otherwise.
 */
#include "command.h"

#include <fixtures/package_writer.h>

#include <stdexcept>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;
namespace fx = vh::fixtures;

int demo(const QStringList &args)
{
    if (args.size() != 1) {
        err(u"usage: vhctl fixture demo FOLDER"_s);
        return 2;
    }
    const fx::DemoPackages packages = fx::writeDemoPackages(args[0]);
    for (const QString &path : {packages.base, packages.update, packages.dlc, packages.keys})
        out(path);
    return 0;
}

int nsp(const QStringList &args)
{
    if (args.size() < 2 || args.size() > 3) {
        err(u"usage: vhctl fixture nsp FILE TITLE [FOLDER]"_s);
        return 2;
    }
    bool ok = false;
    const quint64 title = args[1].toULongLong(&ok, 16);
    // The parse alone is too lenient: "1F" is valid hexadecimal but has 2 characters, so it is
    // refused here.
    if (!ok || args[1].size() != 16) {
        err(u"vhctl fixture: the title is 16 hexadecimal digits, not "_s + args[1]);
        return 2;
    }
    QMap<QString, QByteArray> files = args.size() == 3 ? fx::readTree(args[2]) : fx::demoGameFiles();
    // Entries without a usable package name are dropped before writing. erase() returns the
    // following entry, so the loop steps forward itself only when it keeps one.
    for (auto it = files.begin(); it != files.end();) {
        if (fx::entryName(it.key()).isEmpty())
            it = files.erase(it);
        else
            ++it;
    }
    fx::writeGamePackage(args[0], title, files);
    out(args[0]);
    return 0;
}

int xci(const QStringList &args)
{
    bool ok = true;
    // Without a SIZE the parse is skipped, so ok must start as true; the default is then 0x200,
    // which is 512.
    const qint64 size = args.size() == 2 ? args[1].toLongLong(&ok) : 0x200;
    if (args.isEmpty() || args.size() > 2 || !ok || size < 0) {
        err(u"usage: vhctl fixture xci FILE [SIZE]"_s);
        return 2;
    }
    fx::writeXci(args[0], size);
    out(args[0]);
    return 0;
}

int fixture(const QStringList &arguments)
{
    const QString what = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    try {
        if (what == u"demo"_s)
            return demo(rest);
        if (what == u"nsp"_s)
            return nsp(rest);
        if (what == u"xci"_s)
            return xci(rest);
    } catch (const std::exception &error) {
        err(u"vhctl fixture: "_s + QString::fromLocal8Bit(error.what()));
        return 1;
    }
    err(u"usage: vhctl fixture demo FOLDER | nsp FILE TITLE [FOLDER] | xci FILE [SIZE]"_s);
    return 2;
}

const Registration registration {{u"fixture"_s,
    u"fixture demo FOLDER | nsp FILE TITLE [FOLDER] | xci FILE [SIZE]    write game packages for tests and demos"_s,
    fixture}};

} // namespace
} // namespace vhctl
