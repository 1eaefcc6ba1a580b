#include "platform/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace vh::platform {

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearanceGroup = u"org.freedesktop.appearance"_s;
const QString contrastKey = u"contrast"_s;

// The portal wraps values in one or two variants depending on its version
// ("Read" nests one more level than "ReadOne").
uint unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

// Receives the portal's change signal; the signal is connected by name, so it
// needs a slot of its own.
class ContrastListener : public QObject {
    Q_OBJECT
public:
    ContrastListener(QObject *parent, std::function<void(bool)> apply)
        : QObject(parent)
        , m_apply(std::move(apply))
    { }

public slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        if (group == appearanceGroup && key == contrastKey)
            m_apply(unwrap(value.variant()) == 1);
    }

private:
    std::function<void(bool)> m_apply;
};

} // namespace

ContrastPreference::ContrastPreference(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;

    auto *listener = new ContrastListener(this, [this](bool high) { set(high); });
    bus.connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, listener,
        SLOT(settingChanged(QString, QString, QDBusVariant)));

    QDBusMessage read
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, u"Read"_s);
    read << appearanceGroup << contrastKey;
    // A desktop without the portal answers with an error, which leaves the
    // preference off; the short time-out keeps a hung bus from mattering.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            set(unwrap(reply.value()) == 1);
        call->deleteLater();
    });
}

void ContrastPreference::set(bool high)
{
    if (m_high == high)
        return;
    m_high = high;
    emit highChanged();
}

} // namespace vh::platform

#include "appearance.moc"
