#include "VarnholdLauncher/model/step_times.h"

#include "platform/regular_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

const QString downloadId = u"download"_s;

// The typical time of a step of the fixed lists, before any engine report.
std::optional<double> listedTypical(const QString &id)
{
    static const QHash<QString, double> table = [] {
        QHash<QString, double> typical;
        for (const StepRow &row : Steps::downloadAndEngine())
            typical.insert(row.id, row.typical);
        return typical;
    }();
    const auto it = table.constFind(id);
    if (it == table.cend())
        return std::nullopt;
    return *it;
}

bool finite(double value)
{
    return std::isfinite(value) && value >= 0;
}

} // namespace

namespace StepTimes {

StepHistory decode(const QByteArray &json)
{
    StepHistory history;
    const QJsonObject steps = QJsonDocument::fromJson(json).object().value(u"steps"_s).toObject();
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const double seconds = entry.value(u"seconds"_s).toDouble(-1);
        const double work = entry.value(u"work"_s).toDouble(0);
        if (!finite(seconds) || !finite(work))
            continue;
        StepRecord record {seconds, work, std::nullopt};
        // Written by this launcher; older files have none, and a bad one
        // costs only itself.
        if (const double lead = entry.value(u"lead"_s).toDouble(-1); finite(lead))
            record.lead = lead;
        history.insert(it.key(), record);
    }
    return history;
}

QByteArray encode(const StepHistory &history)
{
    QJsonObject steps;
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        QJsonObject entry {{u"seconds"_s, it->seconds}, {u"work"_s, it->work}};
        if (it->lead)
            entry.insert(u"lead"_s, *it->lead);
        steps.insert(it.key(), entry);
    }
    return QJsonDocument(QJsonObject {{u"steps"_s, steps}}).toJson(QJsonDocument::Indented);
}

StepHistory read(const QString &path)
{
    QFile file;
    if (platform::openRegularFile(file, path) != 0)
        return {};
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return {};
    return decode(bytes);
}

bool write(const QString &path, const StepHistory &history)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encode(history);
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace StepTimes

std::optional<MachinePace> MachinePace::fit(const QList<std::pair<double, double>> &steps)
{
    if (steps.isEmpty())
        return std::nullopt;
    const double n = double(steps.size());
    double sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;
    for (const auto &[typical, took] : steps) {
        sumT += typical;
        sumY += took;
        sumTT += typical * typical;
        sumTY += typical * took;
    }
    if (!(sumT > 0) || !(sumY > 0))
        return std::nullopt;
    MachinePace pace;
    pace.points = int(steps.size());
    const double spread = sumTT - sumT * sumT / n;
    // One step, or steps all of one size: only a factor can be told.
    if (steps.size() < 2 || !(spread > 1e-9 * sumTT)) {
        pace.factor = sumY / sumT;
        pace.points = std::min(pace.points, 1);
        return pace;
    }
    pace.factor = (sumTY - sumT * sumY / n) / spread;
    pace.fixed = (sumY - pace.factor * sumT) / n;
    if (pace.factor < 0) {
        // Bigger steps took no longer: all of it is the fixed part.
        pace.factor = 0;
        pace.fixed = sumY / n;
    } else if (pace.fixed < 0) {
        pace.fixed = 0;
        pace.factor = sumTY / sumTT;
    }
    return pace;
}

void StepClock::begin(double now)
{
    m_jobStart = now;
    m_lastEnd = now;
    m_started.clear();
    m_leads.clear();
    m_bytes.clear();
    m_countedAt.clear();
    m_history.clear();
    m_measured.clear();
    m_work = 0;
}

void StepClock::setHistory(StepHistory history, double work)
{
    m_history = std::move(history);
    m_work = work;
}

const QString StepClock::between = u"between steps"_s;

void StepClock::end(const QList<StepRow> &rows, double now)
{
    if (!m_jobStart)
        return;
    const bool ranThrough
        = !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [](const StepRow &row) {
              return row.state == StepRow::State::done || row.state == StepRow::State::kept;
          });
    double inSteps = 0;
    for (auto it = m_measured.cbegin(); it != m_measured.cend(); ++it)
        inSteps += it->seconds;
    // Only a job whose steps all ran tells how long the rest of it takes.
    if (!m_measured.isEmpty() && ranThrough) {
        const double outside = now - *m_jobStart - inSteps;
        if (finite(outside))
            m_measured.insert(between, StepRecord {outside, 0, std::nullopt});
    }
    m_jobStart.reset();
}

namespace {
bool over(StepRow::State state)
{
    return state == StepRow::State::done || state == StepRow::State::kept || state == StepRow::State::failed;
}
} // namespace

void StepClock::changed(const StepRow &before, const StepRow &after, double now)
{
    if (!live())
        return;
    if (after.state == StepRow::State::running && before.state != StepRow::State::running) {
        m_started.insert(after.id, now);
        m_leads.insert(after.id, std::max(0.0, now - m_lastEnd.value_or(now)));
    }
    if (after.done != before.done || after.total != before.total)
        m_countedAt.insert(after.id, now);
    if (over(after.state) && !over(before.state))
        m_lastEnd = now;
    if (after.state != StepRow::State::done || before.state == StepRow::State::done)
        return;
    std::optional<double> seconds = after.seconds;
    if (!seconds && m_started.contains(after.id))
        seconds = now - m_started.value(after.id);
    if (!seconds || !finite(*seconds))
        return;
    std::optional<double> lead;
    if (m_leads.contains(after.id))
        lead = m_leads.value(after.id);
    if (after.id == downloadId) {
        // A download that fetched nothing says nothing about the next one.
        const qint64 total = m_bytes.value(after.id).total;
        if (total > 0)
            m_measured.insert(after.id, StepRecord {*seconds, double(total), lead});
        return;
    }
    m_measured.insert(after.id, StepRecord {*seconds, m_work, lead});
}

// The running row's finished share as its counts tell it, and when that
// count came: between counts the step goes on at the pace they gave.
std::optional<StepClock::Count> StepClock::counted(const StepRow &row, double now) const
{
    const auto bytes = m_bytes.constFind(row.id);
    if (bytes != m_bytes.cend() && bytes->done > 0 && bytes->total > 0)
        return Count {std::min(1.0, double(bytes->done) / double(bytes->total)), bytes->at};
    if (row.total < 1 || row.done < 1)
        return std::nullopt;
    return Count {std::min(1.0, double(row.done) / double(row.total)), m_countedAt.value(row.id, now)};
}

void StepClock::bytes(const QString &id, qint64 done, qint64 total, double now)
{
    if (!live())
        return;
    const auto seen = m_bytes.constFind(id);
    if (seen != m_bytes.cend() && seen->done == done && seen->total == total)
        return;
    m_bytes.insert(id, Bytes {done, total, now});
}

double StepClock::elapsed(const StepRow &row, double now) const
{
    const auto it = m_started.constFind(row.id);
    return it == m_started.cend() ? 0.0 : std::max(0.0, now - *it);
}

// Last time's duration, scaled to this job's size of the work.
std::optional<double> StepClock::lastTime(const StepRow &row) const
{
    const auto it = m_history.constFind(row.id);
    if (it == m_history.cend() || !(it->seconds > 0))
        return std::nullopt;
    const double work = row.id == downloadId ? double(m_bytes.value(row.id).total) : m_work;
    if (it->work > 0 && work > 0)
        return it->seconds * work / it->work;
    return it->seconds;
}

// The engine steps this job measured against their typical times: the
// finished ones by what they took, the running one by its pace once a fifth
// of it is counted.
std::optional<MachinePace> StepClock::pace(const QList<StepRow> &rows, double now) const
{
    QList<std::pair<double, double>> steps;
    for (const StepRow &row : rows) {
        if (row.id == downloadId)
            continue;
        const std::optional<double> listed = listedTypical(row.id);
        if (!listed || !(*listed > 0))
            continue;
        if (row.state == StepRow::State::done && m_measured.contains(row.id)) {
            steps.append({*listed, m_measured.value(row.id).seconds});
        } else if (row.state == StepRow::State::running) {
            const std::optional<Count> count = counted(row, now);
            const auto started = m_started.constFind(row.id);
            if (count && count->fraction >= 0.2 && started != m_started.cend())
                steps.append({*listed, std::max(0.0, count->at - *started) / count->fraction});
        }
    }
    return MachinePace::fit(steps);
}

// The mean time from one engine step's end to the next one's start, as
// this job saw it; the first engine step's lead also holds the engine's own
// start, so it is left out.
std::optional<double> StepClock::observedLead(const QList<StepRow> &rows) const
{
    double sum = 0;
    int count = 0;
    bool first = true;
    for (const StepRow &row : rows) {
        if (row.id == downloadId || !m_leads.contains(row.id))
            continue;
        if (std::exchange(first, false))
            continue;
        sum += m_leads.value(row.id);
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

std::optional<double> StepClock::remaining(const QList<StepRow> &rows, double now) const
{
    if (!live())
        return Steps::remainingSeconds(rows);

    const std::optional<MachinePace> machine = pace(rows, now);
    bool guessed = false;
    bool thin = false;
    // A step's expected duration from its typical time: the engine's own
    // figure when it gave one, else the list's through this machine's pace.
    const auto fromTypical = [&](const StepRow &row) {
        const std::optional<double> listed = listedTypical(row.id);
        const bool engineSaid = row.state != StepRow::State::waiting && listed && row.typical != *listed;
        if (engineSaid)
            return row.typical;
        if (machine && listed && row.id != downloadId) {
            thin = thin || machine->points < 2;
            return machine->seconds(*listed);
        }
        guessed = true;
        return row.typical;
    };

    // The time outside the steps: per step when last time's record says so
    // (its lead, and the rest of "between steps" after the last), else last
    // time's total spread evenly over the steps, else what this job saw.
    const auto outside = m_history.constFind(between);
    bool leadsKnown = outside != m_history.cend();
    double recordedLeads = 0;
    for (const StepRow &row : rows) {
        const auto record = m_history.constFind(row.id);
        if (record == m_history.cend())
            continue;
        if (!record->lead)
            leadsKnown = false;
        else
            recordedLeads += *record->lead;
    }
    const std::optional<double> seenLead = observedLead(rows);
    const auto leadOf = [&](const StepRow &row) -> double {
        if (leadsKnown) {
            const auto record = m_history.constFind(row.id);
            return record != m_history.cend() ? record->lead.value_or(0) : seenLead.value_or(0);
        }
        if (outside == m_history.cend() && row.id != downloadId)
            return seenLead.value_or(0);
        return 0;
    };

    double settling = now - *m_jobStart;
    double total = 0;
    bool anyRunning = false;
    bool gapTaken = false;
    for (const StepRow &row : rows) {
        switch (row.state) {
        case StepRow::State::waiting: {
            double lead = leadOf(row);
            // Between two steps: the next one's lead is partly spent.
            if (!anyRunning && !gapTaken) {
                lead = std::max(0.0, lead - (now - m_lastEnd.value_or(now)));
                gapTaken = true;
            }
            const std::optional<double> last = lastTime(row);
            total += lead + (last ? *last : fromTypical(row));
            break;
        }
        case StepRow::State::running: {
            anyRunning = true;
            const double spent = elapsed(row, now);
            settling = std::min(settling, spent);
            const std::optional<double> last = lastTime(row);
            if (const std::optional<Count> count = counted(row, now)) {
                // The pace of the counts, less what has passed since the
                // last. A step still running when that time is up is slower
                // than its counts said: the work left goes at the pace of
                // the whole time spent, the wait included.
                const auto started = m_started.constFind(row.id);
                const double atCount
                    = started == m_started.cend() ? spent : std::max(0.0, count->at - *started);
                const double share = (1 - count->fraction) / count->fraction;
                double byPace = atCount * share - std::max(0.0, now - count->at);
                if (!(byPace > 0))
                    byPace = spent * share;
                // Last time's figure counts for less the more of the step
                // this run has measured for itself.
                double left = last
                    ? count->fraction * byPace + (1 - count->fraction) * std::max(*last - spent, 0.0)
                    : byPace;
                // The download's bytes are only its transfer; checking and
                // unpacking the packs follow, as long as they took last time.
                if (last && row.id == downloadId)
                    left = std::max(left, *last - spent);
                total += left;
            } else {
                const double expected = last ? *last : fromTypical(row);
                total += std::max(expected - spent, 0.0);
            }
            break;
        }
        case StepRow::State::done:
        case StepRow::State::kept:
        case StepRow::State::failed:
            break;
        }
    }
    if (!rows.isEmpty()) {
        if (leadsKnown) {
            // What came after the last step: the engine's exit, the ending.
            total += std::max(outside->seconds - recordedLeads, 0.0);
        } else if (outside != m_history.cend()) {
            const auto open = std::count_if(rows.cbegin(), rows.cend(), [](const StepRow &row) {
                return row.state == StepRow::State::waiting || row.state == StepRow::State::running;
            });
            total += std::max(outside->seconds, 0.0) * double(open + 1) / double(rows.size() + 1);
        } else if (seenLead) {
            total += *seenLead;
        }
    }
    if (thin || (guessed && settling < settleSeconds))
        return std::nullopt;
    return total;
}

} // namespace vh
