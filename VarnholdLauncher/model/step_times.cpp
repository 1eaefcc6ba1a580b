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
        history.insert(it.key(), StepRecord {seconds, work});
    }
    return history;
}

QByteArray encode(const StepHistory &history)
{
    QJsonObject steps;
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        steps.insert(it.key(), QJsonObject {{u"seconds"_s, it->seconds}, {u"work"_s, it->work}});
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

void StepClock::begin(double now)
{
    m_jobStart = now;
    m_started.clear();
    m_bytes.clear();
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
            m_measured.insert(between, StepRecord {outside, 0});
    }
    m_jobStart.reset();
}

void StepClock::changed(const StepRow &before, const StepRow &after, double now)
{
    if (!live())
        return;
    if (after.state == StepRow::State::running && before.state != StepRow::State::running)
        m_started.insert(after.id, now);
    if (after.state != StepRow::State::done || before.state == StepRow::State::done)
        return;
    std::optional<double> seconds = after.seconds;
    if (!seconds && m_started.contains(after.id))
        seconds = now - m_started.value(after.id);
    if (!seconds || !finite(*seconds))
        return;
    if (after.id == downloadId) {
        // A download that fetched nothing says nothing about the next one.
        const qint64 total = m_bytes.value(after.id).second;
        if (total > 0)
            m_measured.insert(after.id, StepRecord {*seconds, double(total)});
        return;
    }
    m_measured.insert(after.id, StepRecord {*seconds, m_work});
}

// The running row's finished share as its counts tell it.
std::optional<double> StepClock::countedFraction(const StepRow &row) const
{
    const auto bytes = m_bytes.constFind(row.id);
    if (bytes != m_bytes.cend() && bytes->first > 0 && bytes->second > 0)
        return std::min(1.0, double(bytes->first) / double(bytes->second));
    if (row.total < 1 || row.done < 1)
        return std::nullopt;
    return std::min(1.0, double(row.done) / double(row.total));
}

void StepClock::bytes(const QString &id, qint64 done, qint64 total)
{
    if (live())
        m_bytes.insert(id, {done, total});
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
    const double work = row.id == downloadId ? double(m_bytes.value(row.id).second) : m_work;
    if (it->work > 0 && work > 0)
        return it->seconds * work / it->work;
    return it->seconds;
}

// How this job's engine steps compare with their typical times so far: the
// finished ones by what they took, the running one by its pace once a fifth
// of it is done. Nothing until one of them says.
std::optional<double> StepClock::calibration(const QList<StepRow> &rows, double now) const
{
    double took = 0;
    double typical = 0;
    for (const StepRow &row : rows) {
        if (row.id == downloadId)
            continue;
        const std::optional<double> listed = listedTypical(row.id);
        if (!listed || !(*listed > 0))
            continue;
        if (row.state == StepRow::State::done && m_measured.contains(row.id)) {
            took += m_measured.value(row.id).seconds;
            typical += *listed;
        } else if (row.state == StepRow::State::running) {
            const std::optional<double> fraction = countedFraction(row);
            if (fraction && *fraction >= 0.2) {
                took += elapsed(row, now) / *fraction;
                typical += *listed;
            }
        }
    }
    if (!(typical > 0) || !(took > 0))
        return std::nullopt;
    return took / typical;
}

std::optional<double> StepClock::remaining(const QList<StepRow> &rows, double now) const
{
    if (!live())
        return Steps::remainingSeconds(rows);

    const std::optional<double> scale = calibration(rows, now);
    // A step's expected duration from its typical time: the engine's own
    // figure when it gave one, else the list's scaled by this job's pace.
    const auto fromTypical = [&](const StepRow &row, bool &guessed) {
        const std::optional<double> listed = listedTypical(row.id);
        const bool engineSaid = row.state != StepRow::State::waiting && listed && row.typical != *listed;
        if (engineSaid)
            return row.typical;
        if (scale && listed && row.id != downloadId)
            return *listed * *scale;
        guessed = true;
        return row.typical;
    };

    bool guessed = false;
    double settling = now - *m_jobStart;
    double total = 0;
    for (const StepRow &row : rows) {
        switch (row.state) {
        case StepRow::State::waiting: {
            const std::optional<double> last = lastTime(row);
            total += last ? *last : fromTypical(row, guessed);
            break;
        }
        case StepRow::State::running: {
            const double spent = elapsed(row, now);
            settling = std::min(settling, spent);
            const std::optional<double> last = lastTime(row);
            if (const std::optional<double> fraction = countedFraction(row)) {
                const double byPace = spent * (1 - *fraction) / *fraction;
                // Last time's figure counts for less the more of the step
                // this run has measured for itself.
                double left
                    = last ? *fraction * byPace + (1 - *fraction) * std::max(*last - spent, 0.0) : byPace;
                // The download's bytes are only its transfer; checking and
                // unpacking the packs follow, as long as they took last time.
                if (last && row.id == downloadId)
                    left = std::max(left, *last - spent);
                total += left;
            } else {
                const double expected = last ? *last : fromTypical(row, guessed);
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
    // The job's time outside its steps, a share for each step not yet over
    // and one for the end.
    if (const auto outside = m_history.constFind(between); outside != m_history.cend() && !rows.isEmpty()) {
        const auto open = std::count_if(rows.cbegin(), rows.cend(), [](const StepRow &row) {
            return row.state == StepRow::State::waiting || row.state == StepRow::State::running;
        });
        total += std::max(outside->seconds, 0.0) * double(open + 1) / double(rows.size() + 1);
    }
    if (guessed && settling < settleSeconds)
        return std::nullopt;
    return total;
}

} // namespace vh
