// The release feed and the network watch of the model.

#include "VarnholdLauncher/model/launcher_model.h"
#include "VarnholdLauncher/model/network_watch.h"
#include "core/feed/feed.h"

#include <QPointer>

namespace vh {

using namespace Qt::StringLiterals;

void LauncherModel::refresh()
{
    if (m_refreshTask)
        m_refreshTask->cancel();
    m_refreshTask = TaskHandle<>::start([this](std::stop_token stop) { return fetchFeed(std::move(stop)); });
}

QCoro::Task<> LauncherModel::fetchFeed(std::stop_token stop)
{
    const QPointer<LauncherModel> self(this);
    // The feed is a value copied into the fetch: a later change of the
    // override does not reach a fetch already under way.
    Feed feed(feedOverride(), m_trust);
    if (m_releaseHost)
        feed.hostBase = *m_releaseHost;
    try {
        Feed::Latest found = co_await feed.latest(m_session, stop);
        // A fetch that was replaced meanwhile never writes.
        if (!self || stop.stop_requested())
            co_return;
        beginChanges();
        store(m_latest, std::optional<Manifest>(std::move(found.manifest)), &LauncherModel::latestChanged);
        store(m_latestURL, std::optional<QUrl>(found.url), &LauncherModel::latestURLChanged);
        store(m_feedError, std::optional<QString>(), &LauncherModel::feedErrorChanged);
        endChanges();
    } catch (const Cancelled &) {
    } catch (...) {
        if (!self || stop.stop_requested())
            co_return;
        // The path matters from the first failure on: it names the cause
        // ("offline"), and its return is worth another try. Until then the
        // watch, and the system's backend it loads, stays out of memory.
        watchNetwork();
        // The last good release stays; only the error text changes.
        store(m_feedError, std::optional<QString>(describe(std::current_exception())),
            &LauncherModel::feedErrorChanged);
    }
}

QCoro::Task<> LauncherModel::refreshFeed(std::optional<std::chrono::milliseconds> timeout)
{
    refresh();
    if (!m_refreshTask)
        co_return;
    const TaskHandle<> fetch = *m_refreshTask;
    if (timeout) {
        // A fetch that takes longer goes on; its answer lands when it comes.
        co_await fetch.waitFor(*timeout);
        co_return;
    }
    try {
        co_await fetch.result();
    } catch (...) {
        // fetchFeed records its own failures.
    }
}

void LauncherModel::watchNetwork()
{
    // A preview's pages are samples, its offline page among them: the real
    // path never changes them.
    if (m_monitor || m_env.contains(u"VH_LAUNCHER_PREVIEW"_s))
        return;
    m_monitor = new NetworkWatch(this);
    connect(m_monitor, &NetworkWatch::pathUpdate, this, &LauncherModel::networkPathUpdate);
    // The state of the moment is taken as it is, not as a change: the fetch
    // that just failed is not retried because the path is up.
    store(m_online, m_monitor->start(), &LauncherModel::onlineChanged);
}

void LauncherModel::networkPathUpdate(bool onlineNow)
{
    if (onlineNow && !m_online && (!m_latest || m_feedError))
        refresh();
    store(m_online, onlineNow, &LauncherModel::onlineChanged);
}

QCoro::Task<> LauncherModel::jobEnded() const
{
    // A job that waits for the look for the game has not started yet.
    if (m_gameLook) {
        const QPointer<const LauncherModel> self(this);
        const TaskHandle<> look = *m_gameLook;
        try {
            co_await look.result();
        } catch (...) {
            // A look never fails; what it found is already shown.
        }
        if (!self)
            co_return;
    }
    if (!m_job)
        co_return;
    const TaskHandle<> running = *m_job;
    try {
        co_await running.result();
    } catch (...) {
        // The job's body turns its own failures into pages.
    }
}

} // namespace vh
