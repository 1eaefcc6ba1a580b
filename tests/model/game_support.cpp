/*
 * Drives a real game process for tests: it installs the demo, copies and starts bundles, reads
 * records of key=value lines and ends what still runs. Waiting goes through QTest::qWaitFor, so Qt
 * events are handled meanwhile. Failures come back as false or an empty optional, leaving the test
 * to assert on them.
 */
#include "game_support.h"

#include "platform/open_application.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace vh::test {

using namespace Qt::StringLiterals;

bool installDemo(ModelRig &rig)
{
    return installAndWait(rig) == Phase::home();
}

bool copyApp(const QString &from, const QString &to)
{
    // Only the parent is made: were `to` already a folder, cp would put the copy inside it.
    QDir().mkpath(QFileInfo(to).path());
    return QProcess::execute(u"cp"_s, {u"-a"_s, from, to}) == 0;
}

std::optional<platform::RunningApplication> startGame(
    const QString &bundle, const QString &bundleID, const QMap<QString, QString> &environment)
{
    const auto failure = runTask(platform::openApplication(bundle, environment));
    if (failure) {
        qWarning("the game did not start: %s", qPrintable(*failure));
        return std::nullopt;
    }
    // Several copies may share one bundle ID, so the path tells them apart, with links resolved
    // first.
    const QString canonical = QFileInfo(bundle).canonicalFilePath();
    std::optional<platform::RunningApplication> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto &app : platform::runningApplications(bundleID)) {
                if (app.bundlePath() == canonical)
                    found = app;
            }
            return found.has_value();
        },
        10'000);
    return found;
}

std::optional<QMap<QString, QString>> readRecord(const QString &path, int milliseconds)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, milliseconds))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QMap<QString, QString> record;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splits at the first '=' only: "A=b=c" gives "A" and "b=c", and the empty piece after a
        // final newline is skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            record.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return record;
}

bool sendSignal(qint64 pid, int signal)
{
    return QProcess::execute(u"kill"_s, {u"-"_s + QString::number(signal), QString::number(pid)}) == 0;
}

GameGuard::~GameGuard()
{
    for (const auto &app : platform::runningApplications(u"org.varnhold.game"_s)) {
        for (const QString &folder : m_folders) {
            // The added slash keeps a folder "/t/a" from matching a game under "/t/ab".
            if (app.bundlePath().startsWith(QFileInfo(folder).canonicalFilePath() + u'/'))
                sendSignal(app.processId(), 9);
        }
    }
}

} // namespace vh::test
