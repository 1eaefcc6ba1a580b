// A pack transfer on libcurl: one easy handle on a thread of its own, driven
// through a multi handle so that a stop, our own watch of silence and
// trickling, and the hand-over of a batch that waits too long all run
// between its reads.
//
// libcurl hands the body to the write callback straight from the buffer it
// decrypted into; the callback gathers it into batches for the
// DownloadWriter. When the writer has no room, the thread waits inside the
// callback: libcurl then reads nothing more and the kernel's socket buffer
// holds the host back, so what the transfer holds is one batch whatever the
// disk's speed.

#include "core/packs/curl_library.h"
#include "core/packs/pack_transfer.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>

#include <openssl/x509_vfy.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <string_view>
#include <vector>

namespace vh::transfer {
namespace {

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What libcurl reads from the connection at a time: a few TLS records, so
// that one read and one callback cover them.
constexpr long receiveBuffer = 256 << 10;

// A transfer starts only once the download has loaded the library
// (`loadCurl`), so here it is always there.
const CurlLibrary &curl()
{
    return *CurlLibrary::get();
}

// The verification result OpenSSL gave, in the words Qt's stack uses for it,
// so that a refused host reads the same whichever stack refused it.
QSslError::SslError tlsError(long result)
{
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return QSslError::UnableToGetIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return QSslError::UnableToDecryptCertificateSignature;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return QSslError::UnableToDecodeIssuerPublicKey;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QSslError::CertificateSignatureFailed;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QSslError::CertificateNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QSslError::CertificateExpired;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        return QSslError::InvalidNotBeforeField;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return QSslError::InvalidNotAfterField;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QSslError::SelfSignedCertificate;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QSslError::SelfSignedCertificateInChain;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return QSslError::UnableToGetLocalIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return QSslError::UnableToVerifyFirstCertificate;
    case X509_V_ERR_CERT_REVOKED:
        return QSslError::CertificateRevoked;
    case X509_V_ERR_INVALID_CA:
        return QSslError::InvalidCaCertificate;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return QSslError::PathLengthExceeded;
    case X509_V_ERR_INVALID_PURPOSE:
        return QSslError::InvalidPurpose;
    case X509_V_ERR_CERT_UNTRUSTED:
        return QSslError::CertificateUntrusted;
    case X509_V_ERR_CERT_REJECTED:
        return QSslError::CertificateRejected;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QSslError::HostNameMismatch;
    default:
        return QSslError::UnspecifiedError;
    }
}

// A transfer error as the transfer error codes the rest of the launcher
// judges (offline, untrusted, timed out) know it.
QNetworkReply::NetworkError networkError(CURLcode code, bool redirected, bool proxied)
{
    switch (code) {
    case CURLE_OK:
        return QNetworkReply::NoError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QNetworkReply::ProxyNotFoundError;
    case CURLE_COULDNT_CONNECT:
        return proxied ? QNetworkReply::ProxyConnectionRefusedError : QNetworkReply::ConnectionRefusedError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_TOO_MANY_REDIRECTS:
        return QNetworkReply::TooManyRedirectsError;
    // Only https is allowed, so an unsupported protocol after a redirect is
    // a redirect down to plain http.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return redirected ? QNetworkReply::InsecureRedirectError : QNetworkReply::ProtocolUnknownError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The proxy as libcurl names it; an empty text means none, which also keeps
// libcurl from reading proxies from the environment, as Qt's stack does not.
QByteArray proxyAddress(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
        scheme = "http";
        break;
    // Qt's SOCKS5 proxy resolves the host's name on the proxy.
    case QNetworkProxy::Socks5Proxy:
        scheme = "socks5h";
        break;
    default:
        return {};
    }
    QUrl address;
    address.setScheme(QString::fromLatin1(scheme));
    address.setHost(proxy.hostName());
    address.setPort(proxy.port());
    return address.toEncoded();
}

// What the caller and the transfer's thread share.
struct Control {
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> stop = false; // set under the lock
    bool writerWoke = false;
    CURLM *multi = nullptr;        // while a stop may wake it
    std::vector<QByteArray> spare; // batches written and hashed, to be filled again
};

// How many spent batches are kept for filling again; the writer's cap
// bounds those in flight.
constexpr size_t spareBatches = 4;

class Receiver {
public:
    Receiver(const Setup &setup, Outcome &outcome, Control &control)
        : m_setup(setup)
        , m_outcome(outcome)
        , m_control(control)
        , m_progress(setup.request.progress)
    {
        m_outcome.record = setup.resume.value_or(ResumeData {setup.request.url, 0, {}, {}});
    }
    ~Receiver()
    {
        if (m_writer)
            m_writer->finish();
        if (m_multi && m_easy)
            curl().multiRemoveHandle(m_multi, m_easy);
        if (m_easy)
            curl().easyCleanup(m_easy);
        if (m_multi)
            curl().multiCleanup(m_multi);
        curl().slistFreeAll(m_headers);
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    void run()
    {
        m_multi = curl().multiInit();
        m_easy = curl().easyInit();
        if (!m_multi || !m_easy)
            return conclude(CURLE_OUT_OF_MEMORY, false);
        if (const CURLcode set = configure(); set != CURLE_OK)
            return conclude(set, false);
        curl().multiAddHandle(m_multi, m_easy);
        {
            std::lock_guard lock(m_control.lock);
            m_control.multi = m_multi;
        }
        const Clock::time_point start = Clock::now();
        m_lastArrival = start;
        m_lastSample = start;
        m_samples.emplace_back(start, 0);

        CURLcode result = CURLE_OK;
        bool gaveUp = false;
        for (;;) {
            if (m_control.stop)
                break;
            int running = 0;
            if (curl().multiPerform(m_multi, &running) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg *message = curl().multiInfoRead(m_multi, &left)) {
                    if (message->msg == CURLMSG_DONE)
                        result = message->data.result;
                }
                break;
            }
            if (m_control.stop || m_state == State::stopped)
                break;
            const Clock::time_point now = Clock::now();
            if (m_state == State::writing) {
                if (m_writer->failed()) {
                    stop(Outcome::Ending::writeFailed);
                    break;
                }
                if (!m_batch.isEmpty() && now - m_batchSince >= batchWait && !handOn())
                    break;
            }
            m_progress.flush();
            if (givesUp(now)) {
                gaveUp = true;
                break;
            }
            curl().multiPoll(m_multi, nullptr, 0, pollLimit(now), nullptr);
        }
        {
            std::lock_guard lock(m_control.lock);
            m_control.multi = nullptr;
        }
        conclude(result, gaveUp);
    }

private:
    enum class State { waiting, writing, ignoring, stopped };

    CURLcode configure()
    {
        const DownloadRequest &request = m_setup.request;
        const QByteArray url = request.url.toEncoded();
        CURLcode set = CURLE_OK;
        const auto option = [&](CURLoption which, auto value) {
            if (set == CURLE_OK)
                set = curl().easySetopt(m_easy, which, value);
        };
        option(CURLOPT_URL, url.constData());
        option(CURLOPT_NOSIGNAL, 1L);
        option(CURLOPT_ERRORBUFFER, m_errorText);
        // Pack hosts are https only, and so is every redirect they send:
        // a storage host down to plain http is refused.
        option(CURLOPT_PROTOCOLS_STR, "https");
        option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        option(CURLOPT_FOLLOWLOCATION, 1L);
        option(CURLOPT_MAXREDIRS, 50L);
        option(CURLOPT_SSL_VERIFYPEER, 1L);
        option(CURLOPT_SSL_VERIFYHOST, 2L);
        // The authorities the request carries (a loopback host's own
        // certificate, or what a session adds) are then the only ones, as
        // on Qt's stack, where such a list ends loading the system's; a
        // request without any trusts the system's store.
        const QList<QSslCertificate> authorities = m_setup.prepared.sslConfiguration().caCertificates();
        if (!authorities.isEmpty()) {
            for (const QSslCertificate &certificate : authorities)
                m_authorities += certificate.toPem();
            curl_blob blob {m_authorities.data(), size_t(m_authorities.size()), CURL_BLOB_NOCOPY};
            option(CURLOPT_CAINFO_BLOB, &blob);
            option(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
        }
        m_proxy = proxyAddress(m_setup.resolvedProxy);
        option(CURLOPT_PROXY, m_proxy.constData());
        if (!m_proxy.isEmpty()) {
            m_proxyUser = m_setup.resolvedProxy.user().toUtf8();
            m_proxyPassword = m_setup.resolvedProxy.password().toUtf8();
            if (!m_proxyUser.isEmpty()) {
                option(CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
                option(CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
            }
            option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        }
        // The request's headers as the session made them: Range, If-Range,
        // Accept-Encoding: identity and whatever the session adds.
        for (const QByteArray &name : m_setup.prepared.rawHeaderList())
            m_headers
                = curl().slistAppend(m_headers, (name + ": " + m_setup.prepared.rawHeader(name)).constData());
        option(CURLOPT_HTTPHEADER, m_headers);
        option(CURLOPT_BUFFERSIZE, receiveBuffer);
        option(CURLOPT_HEADERFUNCTION, &Receiver::onHeaderLine);
        option(CURLOPT_HEADERDATA, this);
        option(CURLOPT_WRITEFUNCTION, &Receiver::onBody);
        option(CURLOPT_WRITEDATA, this);
        return set;
    }

    static size_t onHeaderLine(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Receiver *>(self)->headerLine(std::string_view(data, size * count));
    }
    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Receiver *>(self)->body(data, size * count);
    }

    size_t headerLine(std::string_view line)
    {
        m_lastArrival = Clock::now();
        if (m_control.stop || m_state == State::stopped)
            return 0;
        const QByteArray text = QByteArray(line.data(), qsizetype(line.size())).trimmed();
        if (text.startsWith("HTTP/")) {
            // Each answer (a redirect's, then the one it leads to) starts afresh.
            m_answer = {};
            return line.size();
        }
        if (!text.isEmpty()) {
            const qsizetype colon = text.indexOf(':');
            if (colon > 0)
                m_answer.emplace_back(text.left(colon).trimmed().toLower(), text.mid(colon + 1).trimmed());
            return line.size();
        }
        headersDone();
        return m_state == State::stopped ? 0 : line.size();
    }

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : m_answer) {
            if (key == name)
                return value;
        }
        return {};
    }

    void headersDone()
    {
        m_rateRemaining = header("x-ratelimit-remaining");
        if (m_state != State::waiting)
            return;
        long code = 0;
        curl().easyGetinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
        // Neither an interim answer nor a redirect decides anything: the
        // answer it leads to does. A redirect without a place to go ends
        // the transfer with its status.
        if (code < 200 || (code >= 300 && code < 400))
            return;
        qint64 begin = 0;
        if (code == 206 && m_setup.resume) {
            if (contentRangeStart(header("content-range")) != m_setup.offset)
                return stop(Outcome::Ending::refusedRange);
            begin = m_setup.offset;
        } else if (code != 200 && code != 206) {
            m_state = State::ignoring; // the status decides once it is over
            return;
        }
        // A length past the signed size is refused before a byte is read.
        bool known = false;
        const qint64 length = header("content-length").toLongLong(&known);
        if (m_setup.request.size > 0 && known && begin + length > m_setup.request.size)
            return stop(Outcome::Ending::tooLarge);

        // Only now is the partial file touched: a 200 empties it, a 206
        // appends to what it holds.
        m_begin = begin;
        auto sha = begin > 0 ? m_setup.partialSha : std::make_shared<platform::Sha256>();
        Control &control = m_control;
        DownloadWriter::Options options = m_setup.request.writer;
        options.recycle = [&control](QByteArray spent) {
            spent.resize(0); // keeps its capacity
            std::lock_guard lock(control.lock);
            if (control.spare.size() < spareBatches)
                control.spare.push_back(std::move(spent));
        };
        m_writer = std::make_unique<DownloadWriter>(
            m_setup.partial, begin, std::move(sha),
            [&control] {
                {
                    std::lock_guard lock(control.lock);
                    control.writerWoke = true;
                }
                control.wake.notify_all();
            },
            std::move(options));
        if (!openWriter(m_writer, m_outcome, m_setup, begin, header("etag"), header("last-modified")))
            return stop(Outcome::Ending::openFailed);
        m_state = State::writing;
    }

    size_t body(const char *data, size_t size)
    {
        m_lastArrival = Clock::now();
        m_arrived += qint64(size);
        if (m_control.stop)
            return 0;
        switch (m_state) {
        case State::waiting:
        case State::ignoring:
            return size; // a redirect's or a refusal's body
        case State::stopped:
            return 0;
        case State::writing:
            break;
        }
        const qint64 limit = m_setup.request.size;
        if (limit > 0 && m_begin + m_received + m_batch.size() + qint64(size) > limit) {
            stop(Outcome::Ending::tooLarge);
            return 0;
        }
        if (m_batch.isEmpty()) {
            {
                std::lock_guard lock(m_control.lock);
                if (!m_control.spare.empty()) {
                    m_batch = std::move(m_control.spare.back());
                    m_control.spare.pop_back();
                }
            }
            m_batch.reserve(batch);
            m_batchSince = m_lastArrival;
        }
        m_batch.append(data, qsizetype(size));
        if (m_batch.size() >= batch && !handOn())
            return 0;
        return size;
    }

    // Hands the batch to the writer as it finds room, waiting for it when
    // there is none; false when the transfer must end instead.
    bool handOn()
    {
        if (m_setup.request.held)
            m_setup.request.held(m_batch.size());
        bool waited = false;
        while (!m_batch.isEmpty()) {
            {
                std::lock_guard lock(m_control.lock);
                m_control.writerWoke = false;
            }
            const qint64 room = m_writer->room();
            if (m_writer->failed()) {
                stop(Outcome::Ending::writeFailed);
                return false;
            }
            if (room <= 0) {
                // The writer wakes us once it has drained, or failed.
                std::unique_lock lock(m_control.lock);
                m_control.wake.wait(lock, [this] { return m_control.writerWoke || m_control.stop; });
                if (m_control.stop)
                    return false;
                waited = true;
                continue;
            }
            QByteArray piece = room >= m_batch.size() ? std::exchange(m_batch, {}) : m_batch.left(room);
            if (!m_batch.isEmpty())
                m_batch.remove(0, piece.size());
            m_received += piece.size();
            m_writer->push(std::move(piece));
        }
        if (waited) {
            // The wait was ours, not the host's: measure afresh from here.
            const Clock::time_point now = Clock::now();
            m_lastArrival = now;
            m_samples.assign(1, {now, m_arrived});
        }
        m_progress.received(m_begin + m_received);
        return true;
    }

    milliseconds every() const
    {
        const DownloadRequest &request = m_setup.request;
        qint64 every = 1000;
        if (request.idleTimeout.count() > 0)
            every = std::min<qint64>(every, request.idleTimeout.count() / 8);
        if (request.rateFloor.bytesPerSecond > 0 && request.rateFloor.window.count() > 0)
            every = std::min<qint64>(every, request.rateFloor.window.count() / 8);
        return milliseconds(std::max<qint64>(every, 10));
    }

    int pollLimit(Clock::time_point now) const
    {
        milliseconds limit = std::min(every(), ProgressWatcher::interval);
        if (!m_batch.isEmpty()) {
            const auto waited = std::chrono::duration_cast<milliseconds>(now - m_batchSince);
            limit = std::min(limit, std::max(milliseconds(1), batchWait - waited));
        }
        return int(limit.count());
    }

    // Whether the host fell silent for the idle time, or sent less than the
    // floor's rate over its last window.
    bool givesUp(Clock::time_point now)
    {
        const DownloadRequest &request = m_setup.request;
        if (request.idleTimeout.count() > 0 && now - m_lastArrival >= request.idleTimeout)
            return true;
        const net::RateFloor &floor = request.rateFloor;
        if (floor.bytesPerSecond <= 0 || floor.window.count() <= 0 || now - m_lastSample < every())
            return false;
        m_lastSample = now;
        m_samples.emplace_back(now, m_arrived);
        // Keep the newest sample that is at least a window old as the reference.
        while (m_samples.size() > 1 && now - m_samples[1].first >= floor.window)
            m_samples.pop_front();
        const auto &[then, bytesThen] = m_samples.front();
        const qint64 spanMs = std::chrono::duration_cast<milliseconds>(now - then).count();
        return now - then >= floor.window && (m_arrived - bytesThen) * 1000 < floor.bytesPerSecond * spanMs;
    }

    void stop(Outcome::Ending why)
    {
        m_state = State::stopped;
        m_outcome.ending = why;
    }

    void conclude(CURLcode result, bool gaveUp)
    {
        long code = 0;
        const char *effective = nullptr;
        long redirects = 0;
        if (m_easy) {
            curl().easyGetinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
            curl().easyGetinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
            curl().easyGetinfo(m_easy, CURLINFO_REDIRECT_COUNT, &redirects);
        }
        const QUrl where = effective ? QUrl(QString::fromUtf8(effective)) : m_setup.request.url;
        if (code > 0)
            m_outcome.status = int(code);
        m_outcome.rateLimitExhausted = m_rateRemaining == "0";
        m_outcome.host = where.host();
        if (gaveUp) {
            m_outcome.error = QNetworkReply::TimeoutError;
            m_outcome.transferError.emplace(m_outcome.error, u"The request timed out."_s, where, true);
        } else if (result != CURLE_OK && m_outcome.ending == Outcome::Ending::finished && !m_control.stop) {
            m_outcome.error = networkError(result, redirects > 0, !m_proxy.isEmpty());
            const QString message = m_errorText[0] ? QString::fromUtf8(m_errorText)
                                                   : QString::fromUtf8(curl().easyStrerror(result));
            m_outcome.transferError.emplace(
                m_outcome.error, message, where, m_outcome.error == QNetworkReply::TimeoutError);
            if (m_outcome.error == QNetworkReply::SslHandshakeFailedError)
                m_outcome.untrusted = untrustedReason(result, message);
        }
        if (m_writer) {
            // What arrived short of a batch is kept with the rest, so the
            // next attempt resumes from there (after a stop, as far as the
            // writer has room now).
            if (m_state == State::writing && !m_batch.isEmpty())
                handOn();
            closeWriter(m_writer, m_outcome, m_state == State::writing, m_progress, m_begin + m_received);
        }
    }

    QString untrustedReason(CURLcode result, const QString &message) const
    {
        if (result == CURLE_PEER_FAILED_VERIFICATION) {
            long verified = X509_V_OK;
            curl().easyGetinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &verified);
            // libcurl checks the host's name itself, once OpenSSL accepted
            // the chain, and marks a name that does not match with a result
            // that is merely not X509_V_OK.
            const QSslError::SslError error = verified == X509_V_OK || verified == X509_V_ERR_UNSPECIFIED
                ? QSslError::HostNameMismatch
                : tlsError(verified);
            return net::reasonFragment(QSslError(error).errorString());
        }
        // A handshake that failed before any certificate was judged: libcurl's
        // own words are all there is.
        if (const QString reason = net::reasonFragment(message); !reason.isEmpty())
            return reason;
        return u"the secure connection could not be set up"_s;
    }

    const Setup &m_setup;
    Outcome &m_outcome;
    Control &m_control;
    ProgressWatcher m_progress;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    char m_errorText[CURL_ERROR_SIZE] = {};
    QByteArray m_authorities; // PEM, read by libcurl while the handle lives
    QByteArray m_proxy;
    QByteArray m_proxyUser;
    QByteArray m_proxyPassword;
    std::vector<std::pair<QByteArray, QByteArray>> m_answer; // the current answer's headers
    QByteArray m_rateRemaining;
    std::unique_ptr<DownloadWriter> m_writer;
    State m_state = State::waiting;
    qint64 m_begin = 0;    // where this answer's body starts in the file
    qint64 m_received = 0; // body bytes handed to the writer
    qint64 m_arrived = 0;  // body bytes that came, kept or not
    QByteArray m_batch;    // arrived, not yet handed on
    Clock::time_point m_batchSince;
    Clock::time_point m_lastArrival;
    Clock::time_point m_lastSample;
    std::deque<std::pair<Clock::time_point, qint64>> m_samples; // (when, bytes so far)
};

// The thread of one transfer. Whoever leaves first, the thread is stopped
// and joined before the values it refers to go away.
class CurlTransfer final : public Transfer {
public:
    CurlTransfer(const Setup &setup, std::shared_ptr<Exchange> exchange)
    {
        m_thread.reset(QThread::create([this, &setup, exchange = std::move(exchange)] {
            {
                Receiver receiver(setup, exchange->outcome, m_control);
                receiver.run();
            }
            exchange->done.set();
        }));
        m_thread->setObjectName(u"download"_s);
        m_thread->start();
    }
    ~CurlTransfer() override
    {
        cancel();
        m_thread->wait();
    }

    void cancel() override
    {
        {
            std::lock_guard lock(m_control.lock);
            m_control.stop = true;
            if (m_control.multi)
                curl().multiWakeup(m_control.multi);
        }
        m_control.wake.notify_all();
    }

private:
    Control m_control;
    std::unique_ptr<QThread> m_thread;
};

} // namespace

std::unique_ptr<Transfer> startCurl(const Setup &setup, std::shared_ptr<Exchange> exchange)
{
    return std::make_unique<CurlTransfer>(setup, std::move(exchange));
}

} // namespace vh::transfer
