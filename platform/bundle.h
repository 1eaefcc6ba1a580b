#pragma once

#include <QString>

#include <optional>

namespace vh::platform {

// The app bundle that holds the executable at `executable`: for
// X.app/Contents/MacOS/<program> that is X.app; nullopt for a program that
// does not lie in a bundle.
std::optional<QString> bundleOfExecutable(const QString &executable);

// The running launcher's own bundle, found from its executable's location;
// nullopt when it runs from a build tree rather than from a bundle.
std::optional<QString> mainBundlePath();

} // namespace vh::platform
