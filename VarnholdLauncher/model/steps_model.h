#pragma once

// The step list of a job: one row per step, with its state, its progress and
// its duration, and the estimates the window derives from the rows.

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vh {

class StepClock;

// What a step took on this computer, and the size of the work it had then:
// the bytes fetched for the download, the bytes of the chosen game files for
// the engine's steps; 0 when the size was unknown. `lead` is the time from
// the end of the step before (or the job's start, for the first) to this
// step's start: starting the engine, the launcher's own hand-overs. Records
// of older launchers have none.
struct StepRecord {
    StepRecord() = default;
    StepRecord(double seconds, double work, std::optional<double> lead = std::nullopt)
        : seconds(seconds)
        , work(work)
        , lead(lead)
    { }
    double seconds = 0;
    double work = 0;
    std::optional<double> lead;
    bool operator==(const StepRecord &) const = default;
};
using StepHistory = QHash<QString, StepRecord>;

struct StepRow {
    enum class State { waiting, running, done, kept, failed };

    QString id;
    QString title;
    State state = State::waiting;
    int done = 0;
    int total = 0;
    std::optional<double> seconds;
    double typical = 0;

    // "waiting", "running", "done", "kept", "failed".
    static QString stateName(State state);
    bool operator==(const StepRow &) const = default;
};

namespace Steps {
// The download row, then the nine engine rows, all waiting.
QList<StepRow> download();
QList<StepRow> engine();
QList<StepRow> downloadAndEngine();

// The share of the weighted work that is done, 0 to 1.
double overallProgress(const QList<StepRow> &rows);
// The weighted seconds still to go.
double remainingSeconds(const QList<StepRow> &rows);
// "About N min left", or nothing below one minute.
std::optional<QString> etaText(const QList<StepRow> &rows);
std::optional<QString> etaText(std::optional<double> remainingSeconds);
// The first running row.
std::optional<StepRow> runningStep(const QList<StepRow> &rows);
} // namespace Steps

// The rows as a list model. Changes made between beginBatch() and endBatch()
// are announced together at the end, one dataChanged per changed row, so a
// burst of engine events repaints each row once.
//
// While a job runs (beginJob() to endJob()) the list keeps the job's clock:
// the estimate of the time left follows the measured pace of the steps, and
// ticks once a second so that it is true between events too. The overall
// progress never goes back within one list.
//
// Changes that only move a row's count (done, total) are announced at most
// once every `progressPace`: an engine may report progress a hundred times a
// second, and each announcement is a frame of the window and a relayout of
// its texts, where a few a second show the same progress. Any other change
// is announced at once, with whatever progress waited. rows() is always
// current; only the announcements are paced.
class StepsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the step list.")
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    Q_PROPERTY(int finished READ finished NOTIFY rowsChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        StateRole,
        DoneRole,
        TotalRole,
        SecondsRole,
        TypicalRole
    };

    explicit StepsModel(QObject *parent = nullptr);
    ~StepsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<StepRow> &rows() const { return m_rows; }
    void setRows(QList<StepRow> rows);
    int count() const { return int(m_rows.size()); }
    // Rows that are done or were already up to date, for the card's title.
    int finished() const;

    // The first row with this id; -1 when there is none.
    int indexOf(const QString &id) const;
    // Applies `change` to row `row` (which must exist), announcing it now or
    // at the end of the batch. Returns whether the row changed.
    template<typename Change> bool change(int row, Change &&change)
    {
        StepRow before = m_rows[row];
        change(m_rows[row]);
        if (m_rows[row] == before)
            return false;
        clockSees(before, m_rows[row]);
        touched(row);
        return true;
    }

    void beginBatch();
    // Announces the rows changed during the batch; returns whether any did.
    bool endBatch();

    // The job's clock, started after the job's rows are set.
    void beginJob();
    // What the steps took last time, and the bytes of this job's game files.
    void setHistory(StepHistory history, double work);
    // Stops the clock; returns last time's records updated by this job's.
    StepHistory endJob();
    // A step's progress in bytes, for a pace finer than the row's figures.
    void reportBytes(const QString &id, qint64 done, qint64 total);
    // The share of the work done, 0 to 1, never less than it was before
    // within the same list.
    double progress() const;
    // The seconds still to go; nothing while the figure would be a guess.
    std::optional<double> remainingSeconds() const;
    // The clock's time in seconds; steady by default, replaced by tests.
    void setClock(std::function<double()> clock) { m_now = std::move(clock); }

    static constexpr int progressPace = 250; // milliseconds

signals:
    // After every announced change of the rows.
    void rowsChanged();
    // Once a second while a job runs: the estimate moves with time alone.
    void clockTicked();

private:
    void touched(int row);
    void clockSees(const StepRow &before, const StepRow &after);
    double now() const;

    QList<StepRow> m_rows;
    std::unique_ptr<StepClock> m_clock;
    std::function<double()> m_now;
    QTimer m_tick;
    mutable double m_progressFloor = 0;
    // Announces the changed rows now, or (progress alone, soon after the last
    // announcement) when the pace allows. Returns whether it announced.
    bool announce();
    bool announceNow();

    // The rows as last announced.
    QList<StepRow> m_shown;
    int m_batchDepth = 0;
    QList<int> m_dirty;
    QElapsedTimer m_lastAnnounced;
    QTimer m_pace;
};

} // namespace vh
