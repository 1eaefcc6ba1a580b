/*
 * Holds a job's steps as rows, weighs them into progress and time estimates, and limits how often
 * listeners hear of changes. The Steps functions build the row lists and reckon with typical
 * durations; StepsModel takes such a list through setRows() and edits it through change(). An edit
 * reaches the clock first, then m_dirty, and announce() either emits or leaves it to the m_pace
 * timer. m_rows is the current state and m_shown what was last announced; their difference decides
 * whether an edit may wait. beginJob() and endJob() bracket the clock's run.
 */
#include "VarnholdLauncher/model/steps_model.h"

#include "VarnholdLauncher/model/step_times.h"
#include "core/storage/platform_words.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vh {

using namespace Qt::StringLiterals;

QString StepRow::stateName(State state)
{
    switch (state) {
    case State::waiting:
        return u"waiting"_s;
    case State::running:
        return u"running"_s;
    case State::done:
        return u"done"_s;
    case State::kept:
        return u"kept"_s;
    case State::failed:
        return u"failed"_s;
    }
    return {};
}

namespace Steps {

namespace {
StepRow row(const QString &id, const QString &title, double typical)
{
    StepRow step;
    step.id = id;
    step.title = title;
    step.typical = typical;
    return step;
}

// The row's finished fraction as the estimates count it: a running row
// without a total counts as 30 % done.
double doneFraction(const StepRow &step)
{
    switch (step.state) {
    case StepRow::State::waiting:
        return 0;
    case StepRow::State::running:
        return step.total >= 1 ? double(step.done) / double(step.total) : 0.3;
    case StepRow::State::done:
    case StepRow::State::kept:
    case StepRow::State::failed:
        return 1;
    }
    return 0;
}
} // namespace

QList<StepRow> download()
{
    return {row(u"download"_s, u"Downloading Varnhold"_s, 20)};
}

QList<StepRow> engine()
{
    return {
        row(u"unpack"_s, u"Unpacking your game files"_s, 300),
        row(u"product"_s, u"Preparing the game program"_s, 15),
        row(u"packs"_s, u"Extracting the shaders"_s, 20),
        row(u"shaders"_s, u"Translating the shaders"_s, 120),
        row(u"c1"_s, u"Checking the shaders"_s, 10),
        row(u"overlay"_s, u"Building the interface"_s, 20),
        row(u"tables"_s, u"Reading the game tables"_s, 5),
        row(u"app"_s, u"Assembling Varnhold"_s, 5),
        row(u"warm"_s, u"Compiling the shaders for "_s + platformWords().thisComputer, 240),
    };
}

QList<StepRow> downloadAndEngine()
{
    return download() + engine();
}

// Typical seconds serve as weights. With the download (20) done and "unpack" (300) half way, the
// ten rows weigh 755 and the result is 170 / 755, about 0.23. An empty list has no weight and
// gives 0 instead of a division by zero.
double overallProgress(const QList<StepRow> &rows)
{
    double weight = 0;
    double done = 0;
    for (const StepRow &step : rows) {
        weight += step.typical;
        done += step.typical * doneFraction(step);
    }
    if (!(weight > 0))
        return 0;
    return std::min(done / weight, 1.0);
}

// Rests on typical times alone, unlike StepsModel::remainingSeconds(), which asks the clock.
// "unpack" at 1 of 4 leaves 300 * 0.75 = 225 seconds.
double remainingSeconds(const QList<StepRow> &rows)
{
    double remaining = 0;
    for (const StepRow &step : rows) {
        switch (step.state) {
        case StepRow::State::waiting:
            remaining += step.typical;
            break;
        case StepRow::State::running:
            remaining += step.typical * (1 - doneFraction(step));
            break;
        default:
            break;
        }
    }
    return remaining;
}

std::optional<QString> etaText(const QList<StepRow> &rows)
{
    return etaText(remainingSeconds(rows));
}

std::optional<QString> etaText(std::optional<double> remainingSeconds)
{
    // The comparison is negated so that a NaN also ends up here and shows no text.
    if (!remainingSeconds || !(*remainingSeconds >= 60))
        return std::nullopt;
    // std::round takes halves away from zero.
    const auto minutes = static_cast<long long>(std::round(*remainingSeconds / 60));
    return u"About "_s + QString::number(minutes) + u" min left"_s;
}

std::optional<StepRow> runningStep(const QList<StepRow> &rows)
{
    for (const StepRow &step : rows) {
        if (step.state == StepRow::State::running)
            return step;
    }
    return std::nullopt;
}

} // namespace Steps

StepsModel::StepsModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_clock(std::make_unique<StepClock>())
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &StepsModel::clockTicked);
    m_pace.setSingleShot(true);
    connect(&m_pace, &QTimer::timeout, this, [this] {
        // A batch that is open announces when it ends.
        if (m_batchDepth == 0)
            announceNow();
    });
}

// Defined here, where StepClock is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
StepsModel::~StepsModel() = default;

double StepsModel::now() const
{
    if (m_now)
        return m_now();
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set. Its epoch is arbitrary, so only
    // differences between two readings mean something.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void StepsModel::beginJob()
{
    m_clock->begin(now());
    // setRows() leaves the floor alone when the list is unchanged, so a second job over equal rows
    // depends on this reset to start from 0.
    m_progressFloor = 0;
    m_tick.start();
}

void StepsModel::setHistory(StepHistory history, double work)
{
    m_clock->setHistory(std::move(history), work);
}

StepHistory StepsModel::endJob()
{
    m_tick.stop();
    // Must come before the records are read, because ending the clock adds the job's time outside
    // its steps to measured().
    m_clock->end(m_rows, now());
    StepHistory records = m_clock->history();
    const StepHistory &measured = m_clock->measured();
    // A fresh record replaces the old one of the same id, and steps without a new measurement keep
    // theirs: old "unpack" and "warm" with a new "unpack" give the new "unpack" and the old
    // "warm".
    for (auto it = measured.cbegin(); it != measured.cend(); ++it)
        records.insert(it.key(), it.value());
    return records;
}

void StepsModel::reportBytes(const QString &id, qint64 done, qint64 total)
{
    m_clock->bytes(id, done, total, now());
}

double StepsModel::progress() const
{
    // The raw share can fall: a running row without a total counts as 30 %, then as 0 % once 0 of
    // 100 is reported. The floor hides that drop. It is mutable because this const getter raises
    // it, and it knows just the values seen by earlier calls.
    m_progressFloor = std::max(m_progressFloor, Steps::overallProgress(m_rows));
    return m_progressFloor;
}

std::optional<double> StepsModel::remainingSeconds() const
{
    return m_clock->remaining(m_rows, now());
}

// Kept out of the header's change() template so that users of the header need no definition of
// StepClock.
void StepsModel::clockSees(const StepRow &before, const StepRow &after)
{
    m_clock->changed(before, after, now());
}

int StepsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant StepsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const StepRow &step = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return step.id;
    case Qt::DisplayRole:
    case TitleRole:
        return step.title;
    case StateRole:
        return StepRow::stateName(step.state);
    case DoneRole:
        return step.done;
    case TotalRole:
        return step.total;
    case SecondsRole:
        // An invalid QVariant reaches QML as undefined, which keeps "no duration yet" apart from a
        // duration of 0.
        return step.seconds ? QVariant(*step.seconds) : QVariant();
    case TypicalRole:
        return step.typical;
    default:
        return {};
    }
}

QHash<int, QByteArray> StepsModel::roleNames() const
{
    return {{IdRole, "id"}, {TitleRole, "title"}, {StateRole, "state"}, {DoneRole, "done"},
        {TotalRole, "total"}, {SecondsRole, "seconds"}, {TypicalRole, "typical"}};
}

void StepsModel::setRows(QList<StepRow> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    // The reset tells views to read everything anew, so the new rows count as shown. Waiting row
    // numbers belong to the old list and are dropped together with their timer.
    m_shown = m_rows;
    m_dirty.clear();
    m_pace.stop();
    m_lastAnnounced.start();
    m_progressFloor = 0;
    endResetModel();
    emit rowsChanged();
}

int StepsModel::finished() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const StepRow &row) {
        return row.state == StepRow::State::done || row.state == StepRow::State::kept;
    }));
}

int StepsModel::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return int(i);
    }
    return -1;
}

void StepsModel::beginBatch()
{
    ++m_batchDepth;
}

bool StepsModel::endBatch()
{
    // Batches nest, and only the outermost end goes on to announce. The result is also false when
    // count-only changes are left waiting for the pace timer.
    if (m_batchDepth > 0 && --m_batchDepth > 0)
        return false;
    return announce();
}

void StepsModel::touched(int row)
{
    // A row is listed once however often it changes, which gives one dataChanged per row.
    if (!m_dirty.contains(row))
        m_dirty.append(row);
    if (m_batchDepth == 0)
        announce();
}

bool StepsModel::announce()
{
    if (m_dirty.isEmpty())
        return false;
    // Lays the announced counts over the current row: if the two are then equal, nothing but done
    // and total has moved. Comparing with m_shown covers all edits since the last announcement, so
    // one change of state among many count updates is enough to announce at once.
    const bool progressOnly = std::all_of(m_dirty.cbegin(), m_dirty.cend(), [this](int row) {
        if (row >= m_shown.size())
            return false;
        StepRow moved = m_rows[row];
        moved.done = m_shown[row].done;
        moved.total = m_shown[row].total;
        return moved == m_shown[row];
    });
    const qint64 since = m_lastAnnounced.isValid() ? m_lastAnnounced.elapsed() : progressPace;
    // 100 ms after the last announcement the timer is set to the remaining 150 ms. A timer already
    // running is not restarted, or a steady stream of reports would keep pushing the announcement
    // back.
    if (progressOnly && since < progressPace) {
        if (!m_pace.isActive())
            m_pace.start(int(progressPace - since));
        return false;
    }
    return announceNow();
}

bool StepsModel::announceNow()
{
    m_pace.stop();
    if (m_dirty.isEmpty())
        return false;
    // The list is emptied, and m_shown and the timer brought up to date, before any signal goes
    // out. A slot that changes a row in response then starts a new list instead of altering the
    // one being walked.
    const QList<int> rows = std::exchange(m_dirty, {});
    m_shown = m_rows;
    m_lastAnnounced.start();
    for (const int row : rows) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at);
    }
    emit rowsChanged();
    return true;
}

} // namespace vh
