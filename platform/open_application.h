#pragma once

// Opening an app bundle as the desktop would: as a program of its own that
// outlives the launcher, not as the launcher's child.

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

namespace vh::platform {

// The program of the app bundle at `bundlePath`:
// Contents/MacOS/<CFBundleExecutable> of its Info.plist. nullopt with the
// reason in `why` (a lower-case fragment) when the Info.plist cannot be read
// or names no plain file name.
std::optional<QString> bundleExecutable(const QString &bundlePath, QString *why = nullptr);

// Starts the program of the app at `bundlePath` in a session of its own, with
// its standard streams on the null device. Its environment is the launcher's
// own, less every "VH_" variable (the launcher's settings, and whatever such
// names the launcher itself was given: the app reads only those it is
// handed), plus `environment`.
//
// Completes once the program has been executed or could not be: nullopt when
// it runs, otherwise why not, as a lower-case fragment ("cannot start
// Contents/MacOS/Varnhold: permission denied"). Never throws. The launcher
// does not follow the program afterwards; find it again through
// runningApplications().
QCoro::Task<std::optional<QString>> openApplication(QString bundlePath, QMap<QString, QString> environment);

} // namespace vh::platform
