/*
 * Prints the settings compiled into this build as name=value lines on standard output, ignoring
 * its arguments and always returning 0.
 */
#include "command.h"

#include <vh/build_settings.h>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

int settings(const QStringList &)
{
    namespace s = vh::settings;
    out(u"release_host_base="_s + s::releaseHostBase());
    out(u"release_repo="_s + s::releaseRepo());
    out(u"releases_page="_s + s::releasesPage());
    out(u"manifest_public_key="_s + s::manifestPublicKey());
    // Prints one line per pair, so trusted_team= repeats for several teams and does not appear
    // when there are none.
    for (const auto &[team, key] : s::trustedTeamKeys())
        out(u"trusted_team="_s + team + u'=' + key);
    out(u"launcher_bundle_id="_s + s::launcherBundleId());
    out(u"game_bundle_id="_s + s::gameBundleId());
    out(u"url_scheme="_s + s::urlScheme());
    out(u"expected_main_sha256="_s + s::expectedMainSha256());
    out(u"launcher_version="_s + s::launcherVersion());
    out(u"launcher_build="_s + QString::number(s::launcherBuild));
    return 0;
}

// Constructing this object registers the command during static initialisation, before main() looks
// it up.
const Registration registration {{u"settings"_s, u"settings    print this build's settings"_s, settings}};

} // namespace
} // namespace vhctl
