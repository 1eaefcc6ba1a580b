/*
 * Sends desktop notifications and launcher progress over the D-Bus session bus. A notification is
 * a method call whose reply is awaited without blocking the thread, whereas progress is a
 * broadcast signal that nobody acknowledges. Without a session bus the first returns nullopt and
 * the second does nothing.
 */
#include "platform/desktop_notices.h"

#include <QCoroDBusPendingCall>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {
constexpr int notifyTimeoutMs = 5000;
} // namespace

QCoro::Task<std::optional<uint>> showNotification(DesktopNotification notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
        u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s, u"Notify"_s);
    QVariantMap hints;
    if (!notification.desktopEntry.isEmpty())
        hints.insert(u"desktop-entry"_s, notification.desktopEntry);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire
    // (-1: the server's default).
    call << notification.applicationName << notification.replaces << QString() << notification.summary
         << notification.body << QStringList() << hints << qint32(-1);
    const QDBusMessage reply = co_await bus.asyncCall(call, notifyTimeoutMs);
    // A timeout or a missing notification service also arrives here, as an error message rather
    // than an exception.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    // The id the server gave this notification; passed back as `replaces`, it updates that
    // notification instead of adding another.
    co_return reply.arguments().constFirst().toUInt();
}

void setTaskbarProgress(const QString &desktopFileId, std::optional<double> fraction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Docks match the entry by the URI; the object path only has to be ours
    // and stable.
    const QByteArray tag
        = QCryptographicHash::hash(desktopFileId.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // Object paths allow only letters, digits and underscores between slashes, so an id with dots
    // or dashes could not be used directly; the hex tag always fits.
    QDBusMessage update
        = QDBusMessage::createSignal(u"/com/canonical/unity/launcherentry/"_s + QLatin1String(tag),
            u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s);
    QVariantMap properties;
    double value = fraction.value_or(0.0);
    // Every comparison with NaN is false, so the negated form catches it where `value < 0.0` would
    // not. With the cap below, -0.5 becomes 0 and 1.7 becomes 1.
    if (!(value >= 0.0)) // also NaN
        value = 0.0;
    properties.insert(u"progress"_s, std::min(value, 1.0));
    // Tells "no progress" from "nothing done yet": nullopt hides the bar, 0.0 shows an empty one.
    properties.insert(u"progress-visible"_s, fraction.has_value());
    update << u"application://"_s + desktopFileId << properties;
    bus.send(update);
}

} // namespace vh::platform
