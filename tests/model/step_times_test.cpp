// The estimate of the time left and the overall progress, on a step list
// driven by hand with a clock of the test's own, and the record of what the
// steps took, on real files; then two real install jobs, the second reading
// what the first measured.

#include "VarnholdLauncher/model/step_times.h"
#include "model_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

using S = StepRow::State;
// (typical, took) pairs for the machine's pace.
using PaceSteps = QList<std::pair<double, double>>;

// A step list with a clock the test moves.
struct Rig {
    StepsModel steps;
    double now = 0;

    explicit Rig(QList<StepRow> rows, StepHistory history = {}, double work = 0)
    {
        steps.setClock([this] { return now; });
        steps.setRows(std::move(rows));
        steps.beginJob();
        steps.setHistory(std::move(history), work);
    }
    void at(double seconds) { now = seconds; }
    void set(
        const QString &id, S state, std::optional<double> typical = {}, std::optional<double> seconds = {})
    {
        const int row = steps.indexOf(id);
        QVERIFY(row >= 0);
        steps.change(row, [&](StepRow &step) {
            step.state = state;
            if (typical)
                step.typical = *typical;
            if (seconds)
                step.seconds = seconds;
        });
    }
    void counts(const QString &id, int done, int total)
    {
        steps.change(steps.indexOf(id), [&](StepRow &step) {
            step.done = done;
            step.total = total;
        });
    }
};

QList<StepRow> only(const QStringList &ids)
{
    QList<StepRow> rows;
    for (const StepRow &row : Steps::downloadAndEngine()) {
        if (ids.contains(row.id))
            rows.append(row);
    }
    return rows;
}

} // namespace

class StepTimesTest : public QObject {
    Q_OBJECT

private slots:
    void estimates_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<double>("expected"); // -1: nothing shown
        QTest::newRow("counts give the running step's pace") << u"pace"_s << 16.0;
        QTest::newRow("between counts the pace goes on") << u"between counts"_s << 15.0;
        QTest::newRow("an overdue count: the pace of all the time spent") << u"overdue"_s << 96.0;
        QTest::newRow("one measured step cannot tell the others' fixed cost") << u"one step"_s << -1.0;
        QTest::newRow("a guess stays hidden in the first seconds") << u"early"_s << -1.0;
        QTest::newRow("after them the typical times show") << u"settled"_s << 755.0 - 3.5;
        QTest::newRow("last time's duration, scaled by the size of the work") << u"history"_s << 20.0;
        QTest::newRow("last time and this run's pace blend by the share done") << u"blend"_s << 5.0;
        QTest::newRow("the engine's own typical time for the running step") << u"engine typical"_s << 3.0;
        QTest::newRow("a step past its expected time counts as about to end") << u"overrun"_s << 0.0;
        QTest::newRow("two finished steps give a fixed cost and a factor")
            << u"calibrated"_s << 0.5 + 6.8 + 0.5;
        QTest::newRow("last time's leads and ending, the gap partly spent") << u"leads"_s << 1.0 + 10.0 + 3.0;
        QTest::newRow("a record without leads spreads its outside time") << u"old record"_s << 10.0 + 2.5;
    }
    void estimates()
    {
        QFETCH(QString, scene);
        QFETCH(double, expected);
        std::optional<double> left;
        if (scene == u"pace"_s || scene == u"between counts"_s || scene == u"overdue"_s) {
            Rig rig(only({u"unpack"_s}));
            rig.set(u"unpack"_s, S::running);
            rig.at(4);
            rig.counts(u"unpack"_s, 2, 10);
            // 16 s at the pace of the counts; a second later, 15. Still
            // running past those 16 s, the 24 s it has run set the pace.
            rig.at(scene == u"pace"_s ? 4 : scene == u"between counts"_s ? 5 : 24);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"one step"_s) {
            Rig rig(only({u"unpack"_s, u"warm"_s}));
            rig.set(u"unpack"_s, S::running);
            rig.at(4);
            rig.counts(u"unpack"_s, 2, 10);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"early"_s || scene == u"settled"_s) {
            Rig rig(Steps::downloadAndEngine());
            rig.set(u"download"_s, S::running);
            rig.at(scene == u"early"_s ? 1 : 3.5);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"history"_s) {
            Rig rig(only({u"unpack"_s}), {{u"unpack"_s, {10, 100}}}, 200);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"blend"_s) {
            Rig rig(only({u"unpack"_s}), {{u"unpack"_s, {10, 100}}}, 100);
            rig.set(u"unpack"_s, S::running);
            rig.at(2);
            rig.counts(u"unpack"_s, 5, 10);
            // By its pace 2 s, by last time 8 s: half of each.
            left = rig.steps.remainingSeconds();
        } else if (scene == u"engine typical"_s) {
            Rig rig(only({u"product"_s}));
            rig.set(u"product"_s, S::running, 4.0);
            rig.at(1);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"overrun"_s) {
            Rig rig(only({u"unpack"_s}), {{u"unpack"_s, {10, 0}}});
            rig.set(u"unpack"_s, S::running);
            rig.at(25);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"calibrated"_s) {
            // 2 s per step and 0.02 s per typical second: unpack (300) 8 s,
            // product (15) 2.3 s, so "warm" (240) 6.8 s, after the half
            // second seen between unpack's end and product's start, before
            // it and once more for the end.
            Rig rig(only({u"unpack"_s, u"product"_s, u"warm"_s}));
            rig.set(u"unpack"_s, S::running);
            rig.at(8);
            rig.set(u"unpack"_s, S::done, {}, 8.0);
            rig.at(8.5);
            rig.set(u"product"_s, S::running);
            rig.at(10.8);
            rig.set(u"product"_s, S::done, {}, 2.3);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"leads"_s) {
            Rig rig(only({u"unpack"_s}), {{u"unpack"_s, {10, 0, 2.0}}, {StepClock::between, {5, 0}}});
            rig.at(1);
            left = rig.steps.remainingSeconds();
        } else if (scene == u"old record"_s) {
            // Spread as a share for each open step and one for the end, of
            // one step and the end: all of it.
            Rig rig(only({u"unpack"_s}), {{u"unpack"_s, {10, 0}}, {StepClock::between, {2.5, 0}}});
            left = rig.steps.remainingSeconds();
        }
        if (expected < 0) {
            QCOMPARE(left, std::nullopt);
            return;
        }
        QVERIFY2(left.has_value(), qPrintable(scene));
        QVERIFY2(qAbs(*left - expected) < 1e-6, qPrintable(u"%1 s"_s.arg(*left)));
    }

    void machinePaceFit_data()
    {
        QTest::addColumn<PaceSteps>("steps");
        QTest::addColumn<double>("fixed");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("points");
        QTest::newRow("one step: a factor alone") << PaceSteps {{300, 6}} << 0.0 << 0.02 << 1;
        QTest::newRow("steps of one size: a factor alone") << PaceSteps {{20, 1}, {20, 3}} << 0.0 << 0.1 << 1;
        QTest::newRow("a fixed cost and a factor")
            << PaceSteps {{300, 8}, {15, 2.3}, {120, 4.4}} << 2.0 << 0.02 << 3;
        QTest::newRow("bigger steps not slower: all fixed")
            << PaceSteps {{300, 1}, {15, 2}} << 1.5 << 0.0 << 2;
        QTest::newRow("no fixed cost below 0") << PaceSteps {{100, 1}, {200, 4}} << 0.0 << 0.018 << 2;
    }
    void machinePaceFit()
    {
        QFETCH(PaceSteps, steps);
        QFETCH(double, fixed);
        QFETCH(double, factor);
        QFETCH(int, points);
        const std::optional<MachinePace> pace = MachinePace::fit(steps);
        QVERIFY(pace.has_value());
        QVERIFY2(qAbs(pace->fixed - fixed) < 1e-9, qPrintable(QString::number(pace->fixed)));
        QVERIFY2(qAbs(pace->factor - factor) < 1e-9, qPrintable(QString::number(pace->factor)));
        QCOMPARE(pace->points, points);
        QVERIFY(!MachinePace::fit({}).has_value());
    }

    void etaKeepsItsForm()
    {
        QCOMPARE(Steps::etaText(std::optional(89.0)), std::optional(u"About 1 min left"_s));
        QCOMPARE(Steps::etaText(std::optional(90.0)), std::optional(u"About 2 min left"_s));
        QCOMPARE(Steps::etaText(std::optional(59.0)), std::nullopt);
        QCOMPARE(Steps::etaText(std::optional<double>()), std::nullopt);
    }

    void whatAJobMeasuredIsKept()
    {
        Rig rig(Steps::downloadAndEngine(), {{u"warm"_s, {7, 50}}}, 123);
        rig.set(u"download"_s, S::running);
        rig.at(2);
        rig.steps.reportBytes(u"download"_s, 40, 40);
        rig.set(u"download"_s, S::done);
        // The engine's own figure wins over the launcher's clock; the lead
        // is the time since the download ended.
        rig.at(3);
        rig.set(u"unpack"_s, S::running);
        rig.at(9);
        rig.set(u"unpack"_s, S::done, {}, 6.5);
        // Kept and failed steps measured nothing.
        rig.set(u"product"_s, S::kept, {}, 0.0);
        rig.set(u"packs"_s, S::running);
        rig.set(u"packs"_s, S::failed);
        const StepHistory records = rig.steps.endJob();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.value(u"download"_s), (StepRecord {2, 40, 0.0}));
        QCOMPARE(records.value(u"unpack"_s), (StepRecord {6.5, 123, 1.0}));
        QCOMPARE(records.value(u"warm"_s), (StepRecord {7, 50}));

        // A download that fetched nothing says nothing about the next one.
        Rig none(Steps::download());
        none.set(u"download"_s, S::running);
        none.at(1);
        none.set(u"download"_s, S::done);
        QVERIFY(none.steps.endJob().isEmpty());
    }

    void progressNeverGoesBack()
    {
        Rig rig(Steps::downloadAndEngine());
        QList<double> seen;
        const auto look = [&] { seen.append(rig.steps.progress()); };
        look();
        rig.set(u"download"_s, S::running); // counted as 30 % without a total
        look();
        rig.counts(u"download"_s, 1, 500); // the first count is far below 30 %
        look();
        rig.counts(u"download"_s, 500, 500);
        rig.set(u"download"_s, S::done);
        look();
        rig.set(u"unpack"_s, S::running, 900.0); // a heavier step weighs the rest down
        look();
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i] >= seen[i - 1], qPrintable(u"%1 after %2"_s.arg(seen[i]).arg(seen[i - 1])));
        QVERIFY(seen.last() > 0);
        // A new list starts again from its own figure.
        rig.steps.setRows(Steps::engine());
        QCOMPARE(rig.steps.progress(), 0.0);
    }

    void recordFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"step_times.json"_s);
        const StepHistory history {{u"download"_s, {1.5, 40, 0.25}}, {u"unpack"_s, {300, 6e9}}};
        QVERIFY(StepTimes::write(path, history));
        QCOMPARE(StepTimes::read(path), history);

        // Records of a wrong shape are dropped, the rest kept.
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // A record without a lead is an older launcher's; a bad lead costs
        // only itself.
        damaged.write(R"({"steps": {"unpack": {"seconds": 3, "work": 9}, "warm": {"seconds": "x"},
                          "app": {"seconds": -1}, "c1": 7, "tables": {"seconds": 1, "lead": -2}}})");
        damaged.close();
        QCOMPARE(StepTimes::read(path), (StepHistory {{u"unpack"_s, {3, 9}}, {u"tables"_s, {1, 0}}}));

        // Too long, or not a regular file: nothing, and no wait.
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(StepTimes::maxFileBytes + 1, ' '));
        damaged.close();
        QVERIFY(StepTimes::read(path).isEmpty());
        QVERIFY(StepTimes::read(dir.path()).isEmpty());
        QVERIFY(StepTimes::read(dir.filePath(u"missing"_s)).isEmpty());
    }

    void secondJobUsesWhatTheFirstMeasured()
    {
        // Per job: the bar's figures, and whether an estimate showed while
        // the download ran.
        struct Watch {
            QList<double> progress;
            QList<bool> shownDuringDownload;
            void follow(LauncherModel &model)
            {
                QObject::connect(&model, &LauncherModel::derivedChanged, &model, [this, &model] {
                    progress.append(model.overallProgress());
                    const auto step = model.runningStep();
                    if (step && step->id == u"download"_s)
                        shownDuringDownload.append(model.remainingSeconds().has_value());
                });
            }
            void checkBarNeverWentBack() const
            {
                for (qsizetype i = 1; i < progress.size(); ++i)
                    QVERIFY2(progress[i] >= progress[i - 1],
                        qPrintable(u"%1 after %2"_s.arg(progress[i]).arg(progress[i - 1])));
            }
        };

        ModelRig rig(demoRelease, 0.05);
        LauncherModel &model = rig.makeModel();
        QVERIFY(chooseDemoFiles(model));
        Watch first;
        first.follow(model);
        model.install();
        QVERIFY(rig.waitForJob());
        QCOMPARE(model.phase(), Phase::home());
        first.checkBarNeverWentBack();
        // Nothing measured yet: the first seconds show no figure.
        QVERIFY(!first.shownDuringDownload.isEmpty());
        QVERIFY(!first.shownDuringDownload.first());

        const StepHistory records = StepTimes::read(rig.paths().stepTimes().toLocalFile());
        QCOMPARE(records.size(), 11); // the ten steps and the time between them
        QVERIFY(records.value(u"download"_s).work > 0);
        QVERIFY(records.value(u"unpack"_s).work > 0);
        QVERIFY(records.value(u"warm"_s).seconds > 0);

        // Another root, as for an install on this computer that keeps nothing
        // else, with the record: an estimate shows from the start.
        ModelRig second(demoRelease, 0.05);
        QVERIFY(QDir().mkpath(second.rootPath() + u"build"_s));
        QVERIFY(QFile::copy(rig.paths().stepTimes().toLocalFile(), second.paths().stepTimes().toLocalFile()));
        LauncherModel &again = second.makeModel();
        QVERIFY(chooseDemoFiles(again));
        Watch next;
        next.follow(again);
        again.install();
        QVERIFY(second.waitForJob());
        QCOMPARE(again.phase(), Phase::home());
        next.checkBarNeverWentBack();
        QVERIFY(!next.shownDuringDownload.isEmpty());
        QVERIFY(std::all_of(next.shownDuringDownload.cbegin(), next.shownDuringDownload.cend(),
            [](bool shown) { return shown; }));
    }
};

VH_MODEL_TEST_MAIN(StepTimesTest)
#include "step_times_test.moc"
