#pragma once

#include <QString>

namespace vh::platform {

struct OSVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const OSVersion &) const = default;
};

// Reads a dotted version: pieces split at ".", empty pieces dropped, each
// piece a decimal integer (anything else counts as 0), missing pieces 0.
OSVersion parseOSVersion(const QString &text);

// The running system's version. On Linux this is the kernel release, so
// "6.1.0-18-amd64" reads as 6.1.0.
OSVersion currentOSVersion();

// Whether the running system is at least `version`.
bool isOperatingSystemAtLeast(const OSVersion &version);

} // namespace vh::platform
