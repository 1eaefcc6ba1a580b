#pragma once

// How long a job's steps take, and how long the running job still needs.
//
// The estimate rests on what was measured wherever something was: the pace
// of the running step (its counts per second, mebibytes per second for the
// download), the durations this computer took for the waiting steps last
// time (scaled by the size of the work then and now), and, for a step never
// measured here, its typical time through this machine's pace: a fixed cost
// per step plus a factor, fitted on this job's measured steps. Only when
// nothing was measured do the typical times stand alone, and then nothing
// is shown during the first seconds: a number that rests on nothing is
// worse than none.

#include "VarnholdLauncher/model/steps_model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vh {

namespace StepTimes {
// The launcher's own file "step_times.json" in the root's "build" folder,
// beside the engine's "steps.json"; it is read with this cap.
inline constexpr qint64 maxFileBytes = 64 * 1024;
// {"steps": {"<id>": {"seconds": S, "work": W}, ...}}; records of a wrong
// shape are left out, so a damaged file costs only its own figures.
StepHistory decode(const QByteArray &json);
QByteArray encode(const StepHistory &history);
// Empty when the file is missing, unreadable, not a regular file or too long.
StepHistory read(const QString &path);
// Through a temporary file and a rename; false when it could not be written.
bool write(const QString &path, const StepHistory &history);
} // namespace StepTimes

// How this computer's engine steps compare with their typical times, fitted
// on the steps this job has measured: a step takes about fixed + factor x
// its typical time. The fixed part is what every step pays whatever its size
// (starting a program, opening its files); it only shows once two steps of
// different sizes were measured. Points: how many steps the fit rests on.
struct MachinePace {
    double fixed = 0;
    double factor = 0;
    int points = 0;
    double seconds(double typical) const { return fixed + factor * typical; }
    // Least squares with neither part below 0; (typical, took) pairs.
    static std::optional<MachinePace> fit(const QList<std::pair<double, double>> &steps);
};

// The clock of one job: when each step started, what each took, and what the
// steps took last time. Times are seconds of a steady clock, passed in.
class StepClock {
public:
    // How long an estimate that rests on nothing measured stays hidden, from
    // the start of the job and of its running step.
    static constexpr double settleSeconds = 3.0;
    // The record of the job's time outside its steps (getting ready before
    // the first, ending after the last).
    static const QString between;

    // A new job starts now; until begin() the clock is idle and the estimate
    // is the typical times' alone.
    void begin(double now);
    // What the steps took last time, and the size of this job's game files
    // (bytes; 0 when unknown).
    void setHistory(StepHistory history, double work);
    // The job ends now: its time outside the steps joins what it measured.
    void end(const QList<StepRow> &rows, double now);
    bool live() const { return m_jobStart.has_value(); }

    // Every change of a row goes through here.
    void changed(const StepRow &before, const StepRow &after, double now);
    // A step's progress in bytes, finer than its row's whole mebibytes.
    void bytes(const QString &id, qint64 done, qint64 total, double now);

    // What this job measured: the steps that ended "done".
    const StepHistory &measured() const { return m_measured; }
    const StepHistory &history() const { return m_history; }

    // The seconds still to go; nothing when the figure would be a guess: in
    // the first seconds of the job or of its running step while it rests on
    // the typical times alone, and while the steps never measured here are
    // reckoned from a single measured step (which cannot tell a fixed cost
    // per step from a proportional one).
    std::optional<double> remaining(const QList<StepRow> &rows, double now) const;

    // The machine's pace as this job's measured engine steps tell it.
    std::optional<MachinePace> pace(const QList<StepRow> &rows, double now) const;

private:
    // A running step's counted share, and when it was last counted.
    struct Count {
        double fraction = 0;
        double at = 0;
    };
    std::optional<double> lastTime(const StepRow &row) const;
    std::optional<Count> counted(const StepRow &row, double now) const;
    double elapsed(const StepRow &row, double now) const;
    std::optional<double> observedLead(const QList<StepRow> &rows) const;

    std::optional<double> m_jobStart;
    std::optional<double> m_lastEnd;
    QHash<QString, double> m_started;
    QHash<QString, double> m_leads;
    struct Bytes {
        qint64 done = 0;
        qint64 total = 0;
        double at = 0;
    };
    QHash<QString, Bytes> m_bytes;
    QHash<QString, double> m_countedAt;
    StepHistory m_history;
    StepHistory m_measured;
    double m_work = 0;
};

} // namespace vh
