// Unattended mode: one job run on its own, one result line on standard
// output and an exit status, so that a script can drive the launcher and
// check what it did.

#include "VarnholdLauncher/model/launcher_model.h"
#include "core/selfupdate/self_update.h"
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <cstdio>

namespace vh {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr char linePrefix[] = "LAUNCHER-AUTORUN ";

void printLine(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A failure page may hold several messages on lines of their own; the
// result is one line, so they are joined by spaces.
QString oneLine(const QString &text)
{
    static const QRegularExpression breaks(u"\\s*[\\r\\n]+\\s*"_s);
    return QString(text).replace(breaks, u" "_s);
}

QString versionAndBuild(const QString &version, int build)
{
    return version + u" ("_s + QString::number(build) + u")"_s;
}

} // namespace

bool LauncherModel::printResult(const QString &line)
{
    // One result line per run: a stop by a signal and the job's own end may
    // both reach here, and the first one tells.
    if (m_resultPrinted)
        return false;
    m_resultPrinted = true;
    printLine(line);
    return true;
}

void LauncherModel::endProcess(int status)
{
    if (m_endingWith)
        return;
    m_endingWith = status;
    std::fflush(stdout);
    // The event loop ends and the application unwinds as after any quit:
    // the window, the model and with it every child process go in order.
    // Queued, because startup may reach this before the loop runs, and an
    // exit asked for then would be forgotten once it starts.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

QCoro::Task<bool> LauncherModel::startSelfUpdate(std::optional<QString> autorunJob)
{
    const QPointer<LauncherModel> self(this);
    const bool unattended = autorunJob.has_value();
    if (!launcherUpdate()) {
        if (unattended) {
            QString line
                = QString::fromLatin1(linePrefix) + u"RED job=selfupdate no newer launcher in the feed"_s;
            if (m_feedError)
                line += u" error="_s + oneLine(*m_feedError);
            printResult(line);
            endProcess(1);
            co_return true;
        }
        co_return false;
    }

    const bool installedNew = co_await updateLauncherTask();
    if (!self)
        co_return true;
    if (unattended) {
        const int nowBuild = m_ownBundle ? SelfUpdate::build(QUrl::fromLocalFile(*m_ownBundle)) : 0;
        QString line = QString::fromLatin1(linePrefix) + (installedNew ? u"OK"_s : u"RED"_s)
            + u" job=selfupdate from="_s + QString::number(m_ownBuild) + u" to="_s
            + QString::number(nowBuild);
        if (m_launcherNotice)
            line += u" error="_s + oneLine(*m_launcherNotice);
        printResult(line);
    }
    if (installedNew) {
        const bool handedOver = co_await relaunchTask();
        // Nobody is there to read the notice of a failed hand-over.
        if (self && !handedOver && unattended)
            endProcess(1);
        co_return true;
    }
    if (unattended) {
        endProcess(1);
        co_return true;
    }
    co_return false;
}

bool LauncherModel::autorunOK() const
{
    return !m_quitGamePrompt && m_phase == Phase::home() && m_installed && m_latest
        && m_installed->build == m_latest->build;
}

QString LauncherModel::autorunLine(const QString &job, const std::optional<QString> &stoppedBy) const
{
    const bool ok = autorunOK() && !stoppedBy;
    QString line = QString::fromLatin1(linePrefix) + (ok ? u"OK"_s : u"RED"_s) + u" job="_s + job;
    line += u" installed="_s
        + (m_installed ? versionAndBuild(m_installed->version, m_installed->build) : u"-"_s);
    line += u" latest="_s + (m_latest ? versionAndBuild(m_latest->version, m_latest->build) : u"-"_s);
    if (stoppedBy)
        line += u" error=stopped by "_s + *stoppedBy;
    else if (m_quitGamePrompt)
        line += u" error=the game is running"_s;
    else if (m_phase.isFailed())
        line += u" error="_s + oneLine(m_phase.text());
    if (m_feedError)
        line += u" feed="_s + oneLine(*m_feedError);
    return line;
}

QCoro::Task<> LauncherModel::autorun(QString job)
{
    const QPointer<LauncherModel> self(this);
    co_await jobEnded();
    if (!self)
        co_return;
    if (job == u"update"_s) {
        update();
    } else if (job == u"repair"_s) {
        co_await startRepair();
    } else {
        printResult(QString::fromLatin1(linePrefix) + u"RED unknown job "_s + job);
        endProcess(2);
        co_return;
    }
    if (!self)
        co_return;
    co_await jobEnded();
    // The page and the state settle before they are judged.
    try {
        co_await sleep(2s);
    } catch (const Cancelled &) { }
    if (!self)
        co_return;
    const bool ok = autorunOK();
    if (printResult(autorunLine(job)))
        endProcess(ok ? 0 : 1);
}

QString LauncherModel::anotherLauncherLine(const QString &job)
{
    return QString::fromLatin1(linePrefix) + u"RED job="_s + job
        + u" error=another launcher is running for this launcher folder"_s;
}

QCoro::Task<> LauncherModel::stopUnattended(int signalNumber)
{
    // The result is out already: the process is on its way to its status.
    if (m_resultPrinted || m_stoppingUnattended)
        co_return;
    m_stoppingUnattended = true;
    const QPointer<LauncherModel> self(this);
    setQuitting(true);
    // Stopped as "Stop and Quit" stops it, so the engine ends first.
    co_await stopForQuit();
    if (!self)
        co_return;
    const QString job = m_env.value(u"VH_LAUNCHER_AUTORUN"_s);
    if (printResult(autorunLine(job, platform::signalName(signalNumber))))
        endProcess(128 + signalNumber);
}

} // namespace vh
