#pragma once

// When a new launcher copy does not start, the kept previous copy is put back
// by itself. The relaunch after a self-update starts the previous copy's
// program in watcher mode (no window): it waits for the old process to end,
// starts the new copy as its child and waits until that copy marks that it
// started (its window or its unattended job began) or ends, for a bounded
// time. A copy that ended or never marked is stopped and exchanged back with
// the previous one in one step, the previous one is started, and it learns
// from a small record what happened, so it tells the user and does not offer
// that build again.
//
// The files, both under the launcher root:
//   "build/launcher-started"        the process identifier of the copy that started
//   "build/launcher-put-back.json"  {"version": V, "build": B, "noticed": bool}

#include "core/storage/paths.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vh {

struct PutBack {
    // The version text and build of the copy that did not start.
    QString version;
    int build = 0;
    // Whether a launcher has shown the notice about it.
    bool noticed = false;

    bool operator==(const PutBack &) const = default;

    static QUrl record(const Paths &paths);
    static QUrl startedMark(const Paths &paths);

    // The record; nullopt when there is none or it is not one (read as a
    // regular file, at most a few kilobytes).
    static std::optional<PutBack> read(const Paths &paths);
    // Throws std::system_error when it cannot be written.
    void write(const Paths &paths) const;

    // Written by a copy that the watcher started, once its window or job
    // began. Throws std::system_error when it cannot be written.
    static void markStarted(const Paths &paths, qint64 processId);
    // The process identifier in the mark, when there is one.
    static std::optional<qint64> startedBy(const Paths &paths);

    // The text the put-back copy shows.
    QString notice() const;
};

// The watcher's orders, passed on its command line after watchOption.
struct RelaunchWatch {
    // The environment variable the watcher sets for the copy it starts, so
    // that copy marks its start.
    static constexpr char watchedVariable[] = "VH_LAUNCHER_WATCHED";
    static constexpr char option[] = "--relaunch-watch";

    // The launcher process to wait for.
    qint64 waitFor = 0;
    Paths paths;
    // The launcher's bundle: the new copy, swapped in where the old one was.
    QString bundle;
    // The new copy's version text and build.
    QString version;
    int build = 0;
    std::chrono::seconds bound {60};

    // option, then the orders.
    QStringList arguments() const;
    // From the arguments after option; nullopt when they are not orders.
    static std::optional<RelaunchWatch> parse(const QStringList &values);

    // The kept previous copy: "build/launcher-previous.noindex" + the bundle's name.
    QString previousCopy() const;

    enum class Outcome {
        started, // the new copy marked its start
        putBack, // it did not; the previous copy is back and was started
        failed,  // it did not, and the previous copy could not be put back
    };
    // Runs the watch to its end, blocking the calling thread (the watcher
    // process has nothing else to do). `why` gets the reason of a failure.
    Outcome run(QString *why = nullptr) const;
};

} // namespace vh
