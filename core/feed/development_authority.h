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
// but a server on this machine, and only requests to loopback hosts carry it
// (net::setLoopbackAuthorities). Certificate checks stay on, and the
// system's authorities stay as they are: loaded on demand, never read whole.

#include "core/feed/trust.h"

#include <QFuture>
#include <QString>

#include <vh/build_settings.h>

namespace vh::DevelopmentAuthority {

// "VH_LAUNCHER_CA_FILE": names a PEM file with the certificates to trust.
QString variable();

// Whether a launcher with `trust` may take an extra certificate; `demoKeys`
// tells whether the build trusts only keys of its own tree.
bool mayTrust(const Trust &trust, bool demoKeys = settings::usesDemoKeys);

// The most a certificate file may hold.
inline constexpr qint64 fileLimit = 1 << 20;

// Trusts the certificates of the PEM file `file` for connections to loopback
// hosts, beside the system's authorities. Returns an empty text when they
// are trusted, otherwise why nothing was (a release build with the
// project's keys, a file that is not a readable regular file of at most
// fileLimit bytes, a certificate outside the rule above). An empty `file`
// adds nothing and returns an empty text. Reads the file: not for the main
// thread.
QString trust(const Trust &trust, const QString &file, bool demoKeys = settings::usesDemoKeys);

// trust(Trust::current(), the file that the variable names), on a worker
// thread once `after` has finished (the launcher's first frame: even off
// the main thread, loading the TLS stack competes with the window's start);
// requests to loopback hosts wait from now until it is done. The future's
// result is the text trust() returns.
QFuture<QString> trustFromEnvironment(QFuture<void> after = QtFuture::makeReadyFuture());

} // namespace vh::DevelopmentAuthority
