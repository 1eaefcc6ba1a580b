#include "platform/quit_signals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace vh::platform {

namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may run on any thread at any moment, so all it touches is this
// descriptor, and all it calls is write().
std::atomic<int> writeEnd {-1};
int readEnd = -1;
struct sigaction previous[std::size(caught)];

void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe drops the byte: the event loop is far behind and already
    // has signals to report.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd.load(), &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (writeEnd.load() >= 0)
        throw std::logic_error("signals are already being caught");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    readEnd = fds[0];
    writeEnd.store(fds[1]);

    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::drain);

    struct sigaction action { };
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(caught); ++i)
        ::sigaction(caught[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    for (std::size_t i = 0; i < std::size(caught); ++i)
        ::sigaction(caught[i], &previous[i], nullptr);
    delete m_notifier;
    ::close(writeEnd.exchange(-1));
    ::close(readEnd);
    readEnd = -1;
}

void QuitSignals::drain()
{
    unsigned char bytes[64];
    for (;;) {
        const ssize_t got = ::read(readEnd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        // A receiver may end the application, and this object with it.
        const QPointer<QuitSignals> alive(this);
        for (ssize_t i = 0; i < got; ++i) {
            Q_EMIT received(bytes[i]);
            if (!alive)
                return;
        }
    }
}

QString signalName(int signalNumber)
{
    if (const char *abbreviation = ::sigabbrev_np(signalNumber))
        return QStringLiteral("SIG") + QString::fromLatin1(abbreviation);
    return QStringLiteral("signal ") + QString::number(signalNumber);
}

} // namespace vh::platform
