#pragma once

// Starting a program that is not the launcher's child: it must outlive the
// launcher, keep nothing of its terminal, and never be left as a zombie.

#include <QStringList>

namespace vh::platform::detail {

// Runs `program` (an absolute path) with `arguments` after argv[0] and exactly
// `environment` ("NAME=value" entries), in a session of its own, with its
// standard streams on the null device, its signal mask cleared and every
// signal at its default action. The launcher does not become its parent: a
// short-lived intermediate process starts it and ends at once.
//
// Blocks until the program has been executed or could not be, which takes
// well under a millisecond, so call it from a worker thread. Returns 0 on
// success, otherwise the error number of the step that failed (exec's own
// error reaches us through a pipe that closes on a successful exec).
int spawnDetached(const QString &program, const QStringList &arguments, const QStringList &environment);

// The system's text for an error number as a lower-case fragment
// ("permission denied").
QString errorFragment(int errorNumber);

} // namespace vh::platform::detail
