/*
 * Starts a dbus-daemon for the test process, publishes its address in the environment and offers
 * fakes that talk over it. The address is set once, in the SetUp of a global test environment.
 * Each fake then opens a connection of its own under a fresh name and drops it in its destructor.
 */
#include "private_bus.h"

#include "support/temp_dir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vh::test {

namespace {

// Only what a session bus needs, and no service folders: nothing is ever
// started by bus activation.
constexpr char busConfiguration[]
    = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Stays nullopt when the daemon is not found, does not start or prints no address.
std::optional<QString> g_address;

// Starts the bus before the first test of the process, so that the session
// bus connection Qt makes on first use is already the private one.
class PrivateBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            return;
        m_folder = std::make_unique<TempDir>();
        const QString config = m_folder->write(u"bus.conf"_s, busConfiguration);
        // The daemon lives as long as the shell's standard input stays open,
        // which is as long as this process lives, even one that crashes.
        m_daemon = std::make_unique<QProcess>();
        // The shell gets the daemon's path as $0 and its options as $@, so it never parses them as
        // script. It runs the daemon in the background and blocks in read; when the pipe closes,
        // read returns, kill stops the daemon and wait reaps it.
        m_daemon->start(u"/bin/sh"_s,
            {u"-c"_s, u"\"$0\" \"$@\" & read _; kill $!; wait"_s, daemon, u"--config-file="_s + config,
                u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon->waitForStarted(10000))
            return;
        QByteArray line;
        // The address may arrive in pieces, so output is gathered until the newline. The loop also
        // ends when nothing more comes within ten seconds.
        while (!line.contains('\n') && m_daemon->waitForReadyRead(10000))
            line += m_daemon->readAllStandardOutput();
        const QString address = QString::fromUtf8(line).trimmed();
        if (address.isEmpty())
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        g_address = address;
    }
    void TearDown() override
    {
        if (m_daemon) {
            // Closing the pipe ends the shell's read, which lets the shell stop the daemon itself.
            m_daemon->closeWriteChannel();
            if (!m_daemon->waitForFinished(5000))
                m_daemon->kill();
        }
        m_daemon.reset();
        // The folder holds the daemon's configuration file, so it goes after the process.
        m_folder.reset();
    }

private:
    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<QProcess> m_daemon;
};

// Registered during static initialisation, before main can run a test. GoogleTest owns the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment *const g_environment
    = ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

int g_connections = 0;

QDBusConnection connectOwn(QString &name)
{
    // Qt keeps bus connections by name, so the counter (vh-test-1, vh-test-2, ...) keeps one fake
    // from sharing another's connection.
    name = u"vh-test-%1"_s.arg(++g_connections);
    return QDBusConnection::connectToBus(g_address.value_or(QString()), name);
}

} // namespace

std::optional<QString> privateBusAddress()
{
    return g_address;
}

FakeService::FakeService(
    const QString &serviceName, const QString &objectPath, std::optional<QVariantList> reply)
    : m_service(serviceName)
    , m_reply(std::move(reply))
{
    QDBusConnection bus = connectOwn(m_connectionName);
    // SingleNode means that only objectPath itself is answered, not the paths below it.
    m_registered = bus.isConnected() && bus.registerService(serviceName)
        && bus.registerVirtualObject(objectPath, this, QDBusConnection::SingleNode);
}

FakeService::~FakeService()
{
    // Closing the connection also gives up the service name on the bus, so a later fake can claim
    // it.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString FakeService::introspect(const QString &) const
{
    return {};
}

bool FakeService::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    m_calls.append(message);
    if (m_reply)
        connection.send(message.createReply(*m_reply));
    else
        connection.send(message.createErrorReply(u"org.example.Error.Refused"_s, u"refused"_s));
    // True tells QtDBus that the call was answered here, so it sends no error reply of its own.
    return true;
}

SignalRecorder::SignalRecorder(const QString &interface, const QString &member)
{
    QDBusConnection bus = connectOwn(m_connectionName);
    // Empty service and path match every sender and object, leaving interface and member as the
    // only filter.
    m_listening = bus.isConnected()
        && bus.connect(QString(), QString(), interface, member, this, SLOT(record(QDBusMessage)));
}

SignalRecorder::~SignalRecorder()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void SignalRecorder::record(const QDBusMessage &message)
{
    received.append(message);
}

} // namespace vh::test
