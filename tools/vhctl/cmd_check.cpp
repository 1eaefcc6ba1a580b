#include "command.h"

#include "core/checks/game_file_check.h"

#include <QFileInfo>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;
using vh::PackageKind;
using vh::GameFileCheck::Verdict;

const QString usage = u"check package FILE [--expect base|update|dlc] | check keys FILE | check folder DIR"_s;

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
        std::optional<PackageKind> kind = expect.isNull() ? PackageKind::guess(QFileInfo(path).fileName())
                                                          : PackageKind::fromName(expect);
        if (!kind) {
            err(expect.isNull() ? u"vhctl check: name the slot with --expect base|update|dlc"_s
                                : u"vhctl check: --expect takes base, update or dlc"_s);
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
