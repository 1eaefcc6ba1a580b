#include "platform/window_identity.h"

#include <QGuiApplication>
#include <QWindow>

namespace vh::platform {

using namespace Qt::StringLiterals;

// Qt's X11 window reads its WM_CLASS instance from this variable when it
// makes its first window.
constexpr char resourceName[] = "RESOURCE_NAME";

WindowClassName::WindowClassName(const QString &name)
    : m_previous(qgetenv(resourceName))
    , m_hadPrevious(qEnvironmentVariableIsSet(resourceName))
{
    qputenv(resourceName, name.toUtf8());
}

WindowClassName::~WindowClassName()
{
    if (m_hadPrevious)
        qputenv(resourceName, m_previous);
    else
        qunsetenv(resourceName);
}

QString startupActivationToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

void activateWindow(QWindow *window, const QString &token)
{
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    // Qt's Wayland window takes the token for its activation request from
    // this variable; it is removed again at once so that the programs the
    // launcher starts never inherit a token that was not theirs.
    const bool wayland = QGuiApplication::platformName().startsWith(u"wayland"_s);
    if (wayland && !token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window->requestActivate();
    if (wayland)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace vh::platform
