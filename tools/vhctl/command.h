#pragma once

#include <QStringList>

#include <functional>

namespace vhctl {

// One subcommand: `run` gets the arguments after the command's name and
// returns the exit status. Commands register themselves with a static
// Registration in their own file.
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

// Returns the value after `flag` in `arguments` ("--feed URL"), or a null
// string when the flag is absent.
QString option(const QStringList &arguments, const QString &flag);
// The arguments that are neither flags nor flag values.
QStringList positional(const QStringList &arguments, const QStringList &flagsWithValues);

} // namespace vhctl
