#pragma once

// A development build may be told to trust one more TLS certificate, so that
// it can fetch a release from a test host on this machine (the demo run
// serves its release over HTTPS on loopback with a certificate of its own).
// So may any build that trusts only keys made in its own build tree: a demo
// launcher that updated itself carries the demo team's signature and counts
// as a release build, yet everything it accepts was made by that same tree.
// A build with the project's keys never does: it trusts the system's
// authorities only.
//
// The extra trust is kept as narrow as a file can make it: every certificate
// in the file must be an end certificate (not an authority that could vouch
// for others) whose names are loopback names only, so it can prove nothing
// but a server on this machine. Certificate checks stay on.

#include "core/feed/trust.h"

#include <QString>

#include <vh/build_settings.h>

namespace vh::DevelopmentAuthority {

// "VH_LAUNCHER_CA_FILE": names a PEM file with the certificates to trust.
QString variable();

// Whether a launcher with `trust` may take an extra certificate; `demoKeys`
// tells whether the build trusts only keys of its own tree.
bool mayTrust(const Trust &trust, bool demoKeys = settings::usesDemoKeys);

// Adds the certificates of the PEM file `file` to the authorities every TLS
// connection of this process trusts, beside the system's. Returns an empty
// text when they were added, otherwise why nothing was added (a release
// build with the project's keys, an unreadable file, a certificate outside
// the rule above). An empty `file` adds nothing and returns an empty text.
QString trust(const Trust &trust, const QString &file, bool demoKeys = settings::usesDemoKeys);

// trust(Trust::current(), the file that the variable names).
QString trustFromEnvironment();

} // namespace vh::DevelopmentAuthority
