/*
 * Turns the model's signals into taskbar and notification calls. A job's start and end are found
 * by comparing the model's running state with the last one seen, and progress is passed on only in
 * between. m_shown holds the last fraction sent; the step filter and the destructor's clearing
 * both depend on it. When a job ends, the progress is removed first, then endText() picks the line
 * to notify with, if any.
 */
#include "VarnholdLauncher/desktop_feedback.h"

#include "VarnholdLauncher/model/launcher_model.h"
#include "platform/desktop_notices.h"

#include <QCoreApplication>

#include <cmath>

namespace vh {

using namespace Qt::StringLiterals;

DesktopFeedback::DesktopFeedback(
    LauncherModel &model, std::function<bool()> windowActive, QString desktopEntry, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_windowActive(std::move(windowActive))
    , m_desktopEntry(std::move(desktopEntry))
{
    connect(&model, &LauncherModel::jobChanged, this, &DesktopFeedback::jobChanged);
    connect(&model, &LauncherModel::derivedChanged, this, &DesktopFeedback::progressChanged);
    // Picks up a job that was already running before the signals were connected.
    jobChanged();
}

DesktopFeedback::~DesktopFeedback()
{
    // A taskbar entry must not keep showing a job the launcher no longer runs.
    if (m_shown)
        platform::setTaskbarProgress(m_desktopEntry + u".desktop"_s, std::nullopt);
}

std::optional<QString> DesktopFeedback::endText(const LauncherModel &model)
{
    if (model.quitting())
        return std::nullopt;
    const Phase page = model.phase();
    std::optional<QString> text;
    if (page.kind() == Phase::Kind::home)
        return u"Varnhold is ready to play"_s;
    if (page.isFailed()) {
        // The user who stopped the job knows it stopped.
        if (page.text() == LauncherModel::stoppedText())
            return std::nullopt;
        text = page.text();
    } else if (page.kind() == Phase::Kind::welcome && model.gameDamaged()) {
        text = *model.gameDamaged();
    }
    if (!text)
        return std::nullopt;
    // A notification has room for a line; the window keeps the rest.
    for (const QString &line : text->split(u'\n')) {
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    return std::nullopt;
}

void DesktopFeedback::jobChanged()
{
    if (!m_model)
        return;
    const bool running = m_model->jobRunning();
    if (running == m_running)
        return;
    m_running = running;
    if (running) {
        // With nothing shown yet, the new job's first fraction passes both filters below, even 0.
        m_shown.reset();
        progressChanged();
        return;
    }
    platform::setTaskbarProgress(m_desktopEntry + u".desktop"_s, std::nullopt);
    m_shown.reset();
    // Without a windowActive function the window counts as inactive, so the notification goes out.
    if (m_windowActive && m_windowActive())
        return;
    if (const std::optional<QString> text = endText(*m_model))
        notify(*text);
}

void DesktopFeedback::progressChanged()
{
    if (!m_model || !m_running)
        return;
    const double fraction = m_model->overallProgress();
    // After 0.50, a report of 0.505 is dropped and 0.52 is sent; 1.0 passes however small the
    // step, so the bar can fill.
    if (m_shown && std::abs(fraction - *m_shown) < progressStep && fraction < 1.0)
        return;
    // Stops repeats of 1.0, which the step test lets through.
    if (m_shown && fraction == *m_shown)
        return;
    m_shown = fraction;
    platform::setTaskbarProgress(m_desktopEntry + u".desktop"_s, fraction);
}

void DesktopFeedback::notify(QString summary)
{
    // The reply may come after this object is gone, so the coroutine holds a guarded pointer and
    // checks it before storing the id.
    const QPointer<DesktopFeedback> self(this);
    auto showing = [](QPointer<DesktopFeedback> self, platform::DesktopNotification notice) -> QCoro::Task<> {
        const std::optional<uint> id = co_await platform::showNotification(std::move(notice));
        if (self && id)
            self->m_lastNotification = *id;
    };
    showing(self, {summary, {}, QCoreApplication::applicationName(), m_desktopEntry, m_lastNotification});
}

} // namespace vh
