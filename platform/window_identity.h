#pragma once

// How the desktop knows the launcher's window: the class it is grouped by,
// and bringing it to the front when the user starts the launcher again. Desktops with focus-stealing
// prevention only let a window take the focus with the activation token they gave the process the user
// started; that process hands the token to the running launcher, which
// passes it on here.

#include <QByteArray>
#include <QString>

class QWindow;

namespace vh::platform {

// While it lives, the windows made get `name` (the desktop entry's name) as
// their class where the desktop has one apart from the app id: the instance
// part of WM_CLASS on X11, which docks match against the entry's
// StartupWMClass. (On Wayland the app id is the application's desktop file
// name.) Make it before the first window and end it once that is made: the
// setting travels in the environment, which the programs the launcher starts
// must not inherit.
class WindowClassName {
public:
    explicit WindowClassName(const QString &name);
    ~WindowClassName();
    WindowClassName(const WindowClassName &) = delete;
    WindowClassName &operator=(const WindowClassName &) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// The activation token the desktop gave this process (XDG_ACTIVATION_TOKEN
// on Wayland, DESKTOP_STARTUP_ID on X11), or empty when it gave none.
QString startupActivationToken();

// Shows `window` if it was minimised or hidden, raises it and asks the
// desktop to give it the focus, with `token` when there is one.
void activateWindow(QWindow *window, const QString &token);

} // namespace vh::platform
