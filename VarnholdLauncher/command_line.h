#pragma once

// What the launcher's command line asks for, decided before any window,
// socket or running launcher is touched: --help and --version answer at
// once, a mistyped option is refused, and everything else (URLs, Qt's own
// options) goes on to the application as it always has.

#include <QString>
#include <QStringList>

namespace vh {

struct CommandLine {
    enum class Action {
        run,     // start (or hand URLs to the running launcher)
        help,    // print usage() on standard output, exit 0
        version, // print the version line on standard output, exit 0
        refuse,  // print `problem` and usage() on standard error, exit 2
        watch,   // the watcher a self-update's relaunch starts, with `watchOrders`
    };

    Action action = Action::run;
    // For refuse: one line, without the program's name.
    QString problem;
    QStringList watchOrders;

    // `arguments` without the program's name.
    static CommandLine parse(const QStringList &arguments);

    static QString usage();
    // "Varnhold Launcher 2.0.1 (build 7)": the version of the bundle the
    // program runs from, or the one it was built as outside a bundle.
    static QString versionLine();
};

} // namespace vh
