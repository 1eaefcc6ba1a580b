#include "platform/window_identity.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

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

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// An X11 startup id ends in "_TIME<n>", the X server time of the user's
// action that started the process; 0 when it does not.
xcb_timestamp_t startupTime(const QString &token)
{
    const qsizetype at = token.lastIndexOf(u"_TIME"_s);
    if (at < 0)
        return XCB_CURRENT_TIME;
    bool ok = false;
    const uint time = token.sliced(at + 5).toUInt(&ok);
    return ok ? xcb_timestamp_t(time) : xcb_timestamp_t(XCB_CURRENT_TIME);
}

// Tells the desktop that the start it announced with `token` is complete,
// so that it stops showing it (the busy pointer, a launching entry): the
// process it started ended without a window of its own.
void endStartupNotice(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, const QString &token)
{
    QByteArray message = "remove: ID=";
    for (const QChar c : token) {
        if (c == u' ' || c == u'"' || c == u'\\')
            message += '\\';
        message += char(c.unicode());
    }
    message += '\0';
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    // The text goes in pieces of 20 bytes, the first marked as the beginning.
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + offset,
            size_t(qMin<qsizetype>(20, message.size() - offset)));
        xcb_send_event(
            connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
}

// Asks an X11 desktop to activate `window` for the user's action that
// `token` stamps. Qt's own request carries the time of the last event the
// window saw, which the window manager (or, without one, the server) turns
// down once anything else has had the focus since.
bool activateOnX11(QWindow *window, const QString &token)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    const xcb_timestamp_t time = startupTime(token);

    const xcb_atom_t active = internAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t wmCheck = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t *check = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, wmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool windowManager = check && xcb_get_property_value_length(check) > 0;
    std::free(check);

    if (windowManager && active != XCB_ATOM_NONE) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = active;
        event.data.data32[0] = 1; // from an application, for the user's action
        event.data.data32[1] = time;
        xcb_send_event(connection, 0, screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
    } else {
        // Nobody manages the windows: the focus is the server's to give.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, time);
    }
    if (!token.isEmpty())
        endStartupNotice(connection, screen->root, id, token);
    xcb_flush(connection);
    return true;
}

} // namespace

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
    if (QGuiApplication::platformName() == u"xcb"_s && activateOnX11(window, token))
        return;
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
