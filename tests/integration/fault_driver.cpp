// The launcher's work without its window, as a process a test can kill: a
// workflow model on the root named by VH_LAUNCHER_ROOT installs the demo game
// from the release named by VH_LAUNCHER_FEED. It prints each step change as
// "STEP <id> <state>", then "ROW <id> <state>" for every row and
// "PHASE <kind> <text>" at the end, and exits 0 when the job ended on home.
//
//   fault_driver CA-FILE SETTINGS-FILE

#include "VarnholdLauncher/app.h"
#include "VarnholdLauncher/model/launcher_model.h"
#include "platform/event_loop.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QUrl demoFile(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral(VH_BINARY_DIR "/demo-release/game/") + QString::fromUtf8(name));
}

} // namespace

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: fault_driver CA-FILE SETTINGS-FILE\n", stderr);
        return 2;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QString::fromLocal8Bit(argv[1]));
    QSslConfiguration::setDefaultConfiguration(tls);

    vh::LauncherModel::Options options;
    options.defaults = std::make_shared<vh::platform::UserDefaults>(QString::fromLocal8Bit(argv[2]));
    vh::LauncherModel model(std::move(options));

    QList<vh::StepRow::State> seen;
    QObject::connect(&model, &vh::LauncherModel::derivedChanged, &app, [&] {
        const QList<vh::StepRow> &rows = model.stepRows();
        if (seen.size() != rows.size())
            seen = QList<vh::StepRow::State>(rows.size(), vh::StepRow::State::waiting);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].state == seen[i])
                continue;
            seen[i] = rows[i].state;
            say(u"STEP "_s + rows[i].id + u' ' + vh::StepRow::stateName(rows[i].state));
        }
    });

    bool started = false;
    QObject::connect(&model, &vh::LauncherModel::jobChanged, &app, [&] {
        if (model.jobRunning()) {
            started = true;
            return;
        }
        if (!started)
            return;
        for (const vh::StepRow &row : model.stepRows())
            say(u"ROW "_s + row.id + u' ' + vh::StepRow::stateName(row.state));
        say(u"PHASE "_s + model.phase().kindName() + u' ' + model.phase().text());
        QCoreApplication::exit(model.phase().kind() == vh::Phase::Kind::home ? 0 : 1);
    });

    model.choose(demoFile("Thornkeep [0100491837262000][v0].nsp"), vh::Slot::base);
    model.choose(demoFile("Thornkeep [0100491837262800][v2293760].nsp"), vh::Slot::update);
    model.choose(demoFile("prod.keys"), vh::Slot::keys);
    // The checks run in the background; install once they have all answered.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (model.isCheckingAny())
            return;
        poll.stop();
        if (!model.gameInputReady()) {
            say(u"PHASE refused the demo files were not accepted"_s);
            QCoreApplication::exit(1);
            return;
        }
        model.install();
        // The job starts once the model has looked for the running game.
        QTimer::singleShot(30'000, &app, [&] {
            if (!started) {
                say(u"PHASE refused no job started: "_s + model.phase().text());
                QCoreApplication::exit(1);
            }
        });
    });
    poll.start(20);
    // Ends as the launcher does: the pool's work is done (or left behind)
    // before the model it reports to goes.
    return vh::VarnholdLauncherApp::leave(QCoreApplication::exec(), vh::VarnholdLauncherApp::workerGrace);
}
