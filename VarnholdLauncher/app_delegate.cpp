#include "VarnholdLauncher/app_delegate.h"

namespace vh {

using namespace Qt::StringLiterals;

AppDelegate::AppDelegate(LauncherModel *model, QObject *parent)
    : QObject(parent)
{
    setModel(model);
}

void AppDelegate::setModel(LauncherModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (!model)
        return;
    connect(model, &LauncherModel::workingChanged, this, &AppDelegate::askStopAndQuitChanged);
    // The model asks to end once the game is open or the new launcher is on
    // its way; it marked itself quitting, so this goes straight through.
    connect(model, &LauncherModel::quitRequested, this, [this] {
        if (requestQuit())
            emit terminate();
    });
}

QString AppDelegate::stopAndQuitText() const
{
    const QString job = m_model ? m_model->working() : QString();
    return job
        + u" is still running. If you quit, it stops now and continues where it left off the next time "
          u"you open the launcher."_s;
}

bool AppDelegate::requestQuit()
{
    if (!m_model || !m_model->jobRunning())
        return true;
    if (m_model->quitting()) {
        // Asked about already: a second request never asks again, but it
        // does not leave the engine behind either.
        stopThenTerminate();
        return false;
    }
    setAsk(true);
    return false;
}

void AppDelegate::stopAndQuit()
{
    setAsk(false);
    if (!m_model || !m_model->jobRunning()) {
        emit terminate();
        return;
    }
    stopThenTerminate();
}

void AppDelegate::cancelQuit()
{
    setAsk(false);
}

void AppDelegate::signalReceived(int signalNumber)
{
    Q_UNUSED(signalNumber);
    setAsk(false);
    if (!m_model || !m_model->jobRunning()) {
        emit terminate();
        return;
    }
    stopThenTerminate();
}

void AppDelegate::stopThenTerminate()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_model->setQuitting(true);
    const QPointer<AppDelegate> self(this);
    // The task runs on by itself; the launcher ends when it does.
    [](QPointer<AppDelegate> self, QPointer<LauncherModel> model) -> QCoro::Task<> {
        if (model)
            co_await model->stopForQuit();
        if (self)
            emit self->terminate();
    }(self, m_model);
}

void AppDelegate::setAsk(bool ask)
{
    if (m_ask == ask)
        return;
    m_ask = ask;
    emit askStopAndQuitChanged();
}

} // namespace vh
