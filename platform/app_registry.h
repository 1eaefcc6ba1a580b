#pragma once

// Making the desktop know an application bundle, so that it can be found and
// opened by the system and answers its URL scheme.

#include <QString>

namespace vh::platform {

// Registers the bundle at `bundlePath` (its "Contents/Info.plist" names the
// identifier, the executable and optionally the display name) as the
// application for URLs of `urlScheme`. Registering again replaces the earlier
// registration of the same identifier, so the desktop always knows the copy
// registered last. Returns where the registration was written. Throws
// std::system_error when the bundle has no usable Info.plist, a name is not
// safe to write, or the registration cannot be written.
QString registerApplication(const QString &bundlePath, const QString &urlScheme);

// Where the registration of the bundle identifier `identifier` lives.
QString registrationPath(const QString &identifier);

} // namespace vh::platform
