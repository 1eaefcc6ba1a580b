#pragma once

#include <QCoroTask>
#include <QStringList>

#include <exception>
#include <functional>

namespace vhctl {

// One subcommand: `run` gets the arguments after the command's name and
// returns the exit status. Commands register themselves with a static
// Registration in their own file. `usage` is all a command needs for help:
// "vhctl help NAME", "vhctl NAME --help" and "-h" print it and exit 0 without
// running the command, and an exception that leaves `run` is reported as
// reportFailure() does.
struct Command {
    QString name;
    QString usage;
    std::function<int(const QStringList &arguments)> run;
};

void registerCommand(Command command);
const QList<Command> &commands();

struct Registration {
    explicit Registration(Command command) { registerCommand(std::move(command)); }
};

// Writes text to standard output / standard error, with a line break.
void out(const QString &text);
void err(const QString &text);

// Prints a failure on standard output as the launcher's window would show it
// (its user text) and, on a second line when there is one, the underlying
// detail: the address and status, or the transport error. Returns 1.
int reportFailure(std::exception_ptr error);

// Returns the value after `flag` in `arguments` ("--feed URL"), or a null
// string when the flag is absent.
QString option(const QStringList &arguments, const QString &flag);
// The arguments that are neither flags nor flag values.
QStringList positional(const QStringList &arguments, const QStringList &flagsWithValues);

// Adds the certificates in the PEM file `path` to the authorities every
// request of this process trusts, for a test host; verification itself
// stays on. False when the file holds none.
bool trustAuthority(const QString &path);

// Runs `body` on this thread's event loop until it has ended.
void runToEnd(const std::function<QCoro::Task<>()> &body);

} // namespace vhctl
