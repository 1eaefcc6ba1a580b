/*
 * Signs a program or bundle with a team's secret, or checks a signature that is already there.
 * run() settles the single path first, then either hands over to verify() or reads the key file
 * and signs. Both return the exit status: 2 for wrong usage, 1 for a failed step, 0 for success.
 */
#include "command.h"

#include "core/feed/trust.h"
#include "platform/code_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;
namespace codesign = vh::platform::codesign;

const QString usage = u"codesign --team TEAM --key SECRET_FILE [--identifier ID] PATH\n"
                      u"    sign a program (PATH.sig) or a bundle (Contents/CodeSignature)\n"
                      u"  codesign --verify [--team TEAM] [--identifier ID] [--strict] PATH\n"
                      u"    check a signature; prints the team and identifier when it is valid"_s;

int verify(const QStringList &arguments, const QString &path)
{
    const QString team = option(arguments, u"--team"_s);
    const QString identifier = option(arguments, u"--identifier"_s);
    // Stays empty without --team, and the check then runs with no requirement; --identifier counts
    // here only together with a team.
    std::optional<codesign::Requirement> requirement;
    if (!team.isEmpty()) {
        requirement = codesign::compileRequirement(vh::Trust::requirement(
            team, identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier)));
        if (!requirement) {
            err(u"vhctl codesign: the requirement does not compile"_s);
            return 1;
        }
    }
    unsigned flags = codesign::checkAllArchitectures;
    if (arguments.contains(u"--strict"_s))
        flags |= codesign::checkNestedCode | codesign::strictValidate;
    // A returned value is the reason for refusal; an empty one means the signature holds.
    if (const auto reason = codesign::checkValidity(path, flags, requirement)) {
        err(path + u": invalid: "_s + *reason);
        return 1;
    }
    const auto info = codesign::signingInformation(path);
    out(path + u": valid, team "_s + info->team + u", identifier "_s + info->identifier);
    return 0;
}

int run(const QStringList &arguments)
{
    // Flags that take a value are listed so that the value is not counted as a path; --verify and
    // --strict take none.
    const QStringList paths = positional(arguments, {u"--team"_s, u"--key"_s, u"--identifier"_s});
    if (paths.size() != 1) {
        err(u"usage: vhctl "_s + usage);
        return 2;
    }
    const QString path = paths.first();
    if (arguments.contains(u"--verify"_s))
        return verify(arguments, path);

    const QString team = option(arguments, u"--team"_s);
    const QString keyFile = option(arguments, u"--key"_s);
    if (team.isEmpty() || keyFile.isEmpty()) {
        err(u"usage: vhctl "_s + usage);
        return 2;
    }
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly)) {
        err(u"vhctl codesign: cannot read "_s + keyFile);
        return 1;
    }
    // The key file holds base64 text; sign() gets the decoded bytes.
    const QByteArray secret = QByteArray::fromBase64(key.readAll().trimmed());
    QString identifier = option(arguments, u"--identifier"_s);
    // The default is the last part of the path. Cleaning drops a trailing slash, which would
    // otherwise leave an empty name: "out/Demo.app/" gives "Demo.app".
    if (identifier.isEmpty())
        identifier = QFileInfo(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).fileName();
    try {
        codesign::sign(path, team, identifier, secret);
    } catch (const std::exception &error) {
        err(u"vhctl codesign: "_s + QString::fromUtf8(error.what()));
        return 1;
    }
    return 0;
}

const Registration registration {{u"codesign"_s, usage, run}};

} // namespace
} // namespace vhctl
