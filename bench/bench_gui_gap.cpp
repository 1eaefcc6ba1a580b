// The longest gap of the GUI thread while each job of the demo release
// starts and runs (install, update, repair, revert, remove), with what else
// runs on the computer:
//  - JobGaps/fifo: programs of the user waiting in open() on named pipes
//    named on their command lines (cat, python3, tail -f), inside a bundle
//    under the root and outside;
//  - JobGaps/processes: 2,000 extra processes of the user.
// A 5 ms timer on the main thread records the gaps. Counters: the longest
// gap of each job (milliseconds); goal: below 50 ms for each.

#include "VarnholdLauncher/model/launcher_model.h"
#include "model/model_fixture.h"
#include "support/coro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vh;

namespace {

struct GapWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double longest = 0;

    GapWatch()
    {
        timer.setInterval(5);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, double(now - last) / 1e6);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    double stop()
    {
        timer.stop();
        // The time since the last tick counts too.
        return std::max(longest, double(clock.nsecsElapsed() - last) / 1e6);
    }
};

// What else runs: readers of named pipes, or many idle processes, all ended
// by their process identifiers when it goes.
class Company {
public:
    Company(const QString &root, bool fifo)
    {
        if (fifo) {
            for (const QString &pipe :
                {root + u"Other/Pipe.app/Contents/MacOS/pipe"_s, m_dir.filePath(u"pipe"_s)}) {
                QDir().mkpath(QFileInfo(pipe).path());
                QProcess::execute(u"mkfifo"_s, {pipe});
                for (const QStringList &command : {QStringList {u"/bin/cat"_s, pipe}, {u"python3"_s, pipe},
                         {u"/usr/bin/tail"_s, u"-f"_s, pipe}})
                    start(command);
            }
            return;
        }
        // One shell starts them and prints their identifiers.
        QProcess shell;
        shell.start(u"/bin/sh"_s,
            {u"-c"_s, u"i=0; while [ $i -lt 2000 ]; do /bin/sleep 600 & echo $!; i=$((i+1)); done"_s});
        shell.waitForFinished(120'000);
        for (const QByteArray &line : shell.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const qint64 pid = line.toLongLong(&ok);
            if (ok)
                m_pids.append(pid);
        }
    }
    ~Company()
    {
        QStringList ids;
        for (const qint64 pid : m_pids)
            ids.append(QString::number(pid));
        if (!ids.isEmpty())
            QProcess::execute(u"/bin/kill"_s, QStringList {u"-KILL"_s} + ids);
    }
    qsizetype size() const { return m_pids.size() + qsizetype(m_processes.size()); }

private:
    void start(const QStringList &command)
    {
        auto process = std::make_unique<QProcess>();
        process->start(command.first(), command.mid(1));
        process->waitForStarted(10'000);
        m_processes.push_back(std::move(process));
    }
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QList<qint64> m_pids;
};

void JobGaps(benchmark::State &state)
{
    const bool fifo = state.range(0) == 0;
    QTemporaryDir releases;
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    std::map<std::string, double> worst;
    for (auto _ : state) {
        test::makeRelease(releases.path(), {});
        test::ModelRig rig(releases.path());
        const Company company(rig.rootPath(), fifo);
        state.counters["others"] = double(company.size());
        LauncherModel &model = rig.makeModel();
        test::runTask(model.readState());
        if (!test::chooseDemoFiles(model)) {
            state.SkipWithError("the demo files were not accepted");
            break;
        }
        test::runTask(model.refreshFeed(std::nullopt));
        const struct {
            const char *name;
            std::function<void()> start;
            Phase page;
            bool isJob;
            std::function<void()> before;
        } jobs[] = {
            {"install", [&] { model.install(); }, Phase::home(), true, {}},
            {"update", [&] { model.update(); }, Phase::home(), true,
                [&] {
                    test::makeRelease(releases.path(), {.version = u"2.0.2"_s, .build = 2});
                    test::runTask(model.refreshFeed(std::nullopt));
                }},
            // Its judgement of the installed packs comes before the job.
            {"repair", [&] { test::runTask(model.startRepair()); }, Phase::home(), true, {}},
            {"revert", [&] { model.revert(); }, Phase::home(), true, {}},
            {"remove", [&] { model.removeGameData(); }, Phase::welcome(), false, {}},
        };
        bool sawJob = false;
        QObject::connect(&model, &LauncherModel::jobChanged, [&] { sawJob |= model.jobRunning(); });
        for (const auto &job : jobs) {
            if (job.before)
                job.before();
            GapWatch watch;
            sawJob = false;
            watch.start();
            job.start();
            // A repair judges its packs first; any job may wait for the look.
            const bool ended = QTest::qWaitFor(
                [&] {
                    return (sawJob || !job.isJob) && model.phase() == job.page && !model.jobRunning()
                        && !model.lookingForGame();
                },
                600'000);
            const double gap = watch.stop();
            if (!ended) {
                state.SkipWithError(
                    qPrintable(QString::fromLatin1(job.name) + u" ended on: "_s + model.phase().text()));
                return;
            }
            double &figure = worst[std::string("gap_") + job.name + "_ms"];
            figure = std::max(figure, gap);
        }
    }
    for (const auto &[name, gap] : worst)
        state.counters[name] = gap;
}
BENCHMARK(JobGaps)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("processes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
