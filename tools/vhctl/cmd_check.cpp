#include "command.h"

#include "core/checks/game_file_check.h"

#include <QFileInfo>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;
using vh::PackageKind;
using vh::GameFileCheck::Verdict;

const QString usage = u"check package FILE [--expect base|update|dlc] | check keys FILE | check folder DIR\n"
                      u"    judge a file as the launcher's file slots do; without --expect the kind is read "
                      u"from the package"_s;

QUrl localUrl(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

int report(const Verdict &verdict)
{
    QString kind = verdict.kindName();
    if (const auto found = verdict.packageKind())
        kind += u'(' + found->name() + u')';
    out(kind + u": "_s + verdict.text());
    return verdict.accepts() ? 0 : 1;
}

// A package judged without a slot: its tickets say which kind it is, and it
// is then judged in that kind's slot. A file whose content names no kind
// (a game card image, a package without tickets, no package at all) is
// judged in the slot its name suggests, else the base game's.
int checkAnyPackage(const QUrl &url)
{
    const Verdict asBase = vh::GameFileCheck::package(url, PackageKind::base);
    if (asBase.kind() == Verdict::Kind::ok) {
        out(u"kind: base (read from the package)"_s);
        return report(asBase);
    }
    if (const auto found = asBase.packageKind()) {
        out(u"kind: "_s + found->name() + u" (read from the package)"_s);
        return report(vh::GameFileCheck::package(url, *found));
    }
    const std::optional<PackageKind> guessed = PackageKind::guess(url.fileName());
    if (guessed) {
        out(u"kind: "_s + guessed->name() + u" (not in the package; guessed from the file name)"_s);
        return report(vh::GameFileCheck::package(url, *guessed));
    }
    out(u"kind: unknown (not in the package or its name)"_s);
    return report(asBase);
}

// Judges one file the way the launcher's file slots do, for diagnosis.
int check(const QStringList &arguments)
{
    const QStringList rest = positional(arguments, {u"--expect"_s});
    if (rest.size() != 2) {
        err(u"usage: vhctl "_s + usage);
        return 2;
    }
    const QString &what = rest[0];
    const QString &path = rest[1];
    if (what == u"package"_s) {
        const QString expect = option(arguments, u"--expect"_s);
        if (expect.isNull())
            return checkAnyPackage(localUrl(path));
        const std::optional<PackageKind> kind = PackageKind::fromName(expect);
        if (!kind) {
            err(u"vhctl check: --expect takes base, update or dlc"_s);
            return 2;
        }
        return report(vh::GameFileCheck::package(localUrl(path), *kind));
    }
    if (what == u"keys"_s)
        return report(vh::GameFileCheck::keys(localUrl(path)));
    if (what == u"folder"_s)
        return report(vh::GameFileCheck::folder(localUrl(path)));
    err(u"usage: vhctl "_s + usage);
    return 2;
}

const Registration registration {{u"check"_s, usage, check}};

} // namespace
} // namespace vhctl
