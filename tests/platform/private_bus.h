#pragma once

// A session bus of the test's own: every platform test process runs its
// session-bus traffic on a private dbus-daemon, so no test ever reaches the
// desktop of whoever runs it, and fake desktop services can stand in for the
// real ones.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

namespace vh::test {

// The private bus's address; nullopt when dbus-daemon is not installed (tests
// that need the bus skip then).
std::optional<QString> privateBusAddress();

// A service on the private bus that records each method call it gets and
// answers it with `reply` (or with an error when `reply` is nullopt).
class FakeService : public QDBusVirtualObject {
public:
    FakeService(const QString &serviceName, const QString &objectPath, std::optional<QVariantList> reply);
    ~FakeService() override;

    bool registered() const { return m_registered; }
    const QList<QDBusMessage> &calls() const { return m_calls; }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QString m_connectionName;
    QString m_service;
    std::optional<QVariantList> m_reply;
    QList<QDBusMessage> m_calls;
    bool m_registered = false;
};

// Records every signal of one interface and member sent on the private bus.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    SignalRecorder(const QString &interface, const QString &member);
    ~SignalRecorder() override;
    bool listening() const { return m_listening; }
    QList<QDBusMessage> received;

public Q_SLOTS:
    void record(const QDBusMessage &message);

private:
    QString m_connectionName;
    bool m_listening = false;
};

} // namespace vh::test
