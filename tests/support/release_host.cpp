/*
 * Runs a Python HTTPS server as a child process and talks to it through its standard streams and a
 * temporary control folder. The constructor makes the certificate, starts the server and waits for
 * its port, in that order, and the addresses and the session build on the result. Faults go to the
 * server as a file in the control folder, and the requests it saw are read from another file
 * there. A failed setup step throws runtime_error.
 */
#include "release_host.h"

#include "trusting_session.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSslCertificate>

#include <stdexcept>

namespace vh::test {

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// A certificate for 127.0.0.1, valid for a day, made fresh for each host. An
// end certificate, not an authority, so a development launcher may be told to
// trust it as it trusts the demo host's.
void makeCertificate(const QString &certificate, const QString &key)
{
    QProcess openssl;
    // Puts openssl's error output into the channel that the failure message below reads.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s,
        {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
            u"-nodes"_s, u"-days"_s, u"1"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
            u"basicConstraints=critical,CA:FALSE"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s,
            u"-keyout"_s, key, u"-out"_s, certificate});
    if (!openssl.waitForFinished(30'000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0)
        fail(u"openssl could not make a test certificate: "_s + QString::fromLocal8Bit(openssl.readAll()));
}

} // namespace

ReleaseHost::ReleaseHost(const QString &folder, const QString &repo, const QString &tag)
    : m_repo(repo)
    , m_tag(tag)
{
    if (!m_control.isValid())
        fail(u"no temporary folder for the release host"_s);
    makeCertificate(certificateFile(), m_control.filePath(u"key.pem"_s));

    // Only the error channel is passed through; standard output stays readable here, since the
    // port arrives on it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"python3"_s,
        {QStringLiteral(VH_TOOLS_DIR "/release_host/release_host.py"), u"--folder"_s, folder, u"--repo"_s,
            repo, u"--tag"_s, tag, u"--cert"_s, certificateFile(), u"--key"_s,
            m_control.filePath(u"key.pem"_s), u"--control"_s, m_control.path(), u"--exit-with-stdin"_s});
    if (!m_process.waitForStarted(10'000))
        fail(u"the release host did not start: "_s + m_process.errorString());
    QByteArray line;
    // The line may arrive in pieces, so it is gathered until its newline. The 20 seconds apply to
    // each wait, not to the whole loop.
    while (!line.endsWith('\n')) {
        if (!m_process.waitForReadyRead(20'000))
            fail(u"the release host did not report its port"_s);
        line += m_process.readLine();
    }
    if (!line.startsWith("PORT "))
        fail(u"unexpected first line from the release host: "_s + QString::fromUtf8(line));
    // "PORT 8443\n" gives 8443: five characters are cut off and the newline is trimmed.
    m_port = line.mid(5).trimmed().toInt();
}

ReleaseHost::~ReleaseHost()
{
    m_session.reset();
    // Closing the server's standard input asks it to end (--exit-with-stdin); it is killed only if
    // it is still running two seconds later.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2'000)) {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

QUrl ReleaseHost::base() const
{
    return QUrl(u"https://127.0.0.1:%1/"_s.arg(m_port));
}

QUrl ReleaseHost::download(const QString &file) const
{
    // The base ends in a slash, so the relative address is appended to it: "a.zip" with the
    // default arguments gives /varnhold-project/varnhold/releases/download/v1/a.zip on the host.
    return base().resolved(QUrl(m_repo + u"/releases/download/"_s + m_tag + u'/' + file));
}

QUrl ReleaseHost::latest() const
{
    return base().resolved(QUrl(m_repo + u"/releases/latest"_s));
}

void ReleaseHost::setFault(const QString &fault, const QString &pathPart)
{
    // QSaveFile puts the new content in place only at commit, so the server finds either the old
    // file or the whole new one.
    QSaveFile file(m_control.filePath(u"fault.json"_s));
    if (!file.open(QIODevice::WriteOnly))
        fail(u"cannot write the fault file"_s);
    file.write(QJsonDocument(QJsonObject {{u"fault"_s, fault}, {u"path"_s, pathPart}}).toJson());
    if (!file.commit())
        fail(u"cannot write the fault file"_s);
}

QList<ReleaseHost::Request> ReleaseHost::requests() const
{
    QFile file(m_control.filePath(u"requests.jsonl"_s));
    QList<Request> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    qsizetype index = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // still being written
        // Lines cleared earlier are still in the file; they are counted and skipped.
        if (index++ < m_seen)
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Request request {object.value(u"method"_s).toString(), object.value(u"path"_s).toString(), {}};
        const QJsonObject headers = object.value(u"headers"_s).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.headers.insert(it.key().toLower(), it.value().toString());
        result.append(request);
    }
    return result;
}

void ReleaseHost::clearRequests()
{
    // requests() already leaves out the first m_seen lines, so the new count is added: 3 cleared
    // before and 2 new ones make 5.
    m_seen += requests().size();
}

QString ReleaseHost::certificateFile() const
{
    return m_control.filePath(u"cert.pem"_s);
}

QNetworkAccessManager *ReleaseHost::session()
{
    // Made on first use, then the same manager is returned for the life of the host.
    if (!m_session) {
        auto authorities = QSslCertificate::fromPath(certificateFile());
        if (authorities.isEmpty())
            fail(u"the test certificate cannot be read"_s);
        m_session = std::make_unique<TrustingSession>(authorities);
    }
    return m_session.get();
}

} // namespace vh::test
