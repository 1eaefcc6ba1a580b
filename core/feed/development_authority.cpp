#include "core/feed/development_authority.h"

#include "core/async/network.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QtConcurrent>

namespace vh::DevelopmentAuthority {

using namespace Qt::StringLiterals;

namespace {

bool isAuthority(const QSslCertificate &certificate)
{
    for (const QSslCertificateExtension &extension : certificate.extensions()) {
        if (extension.name() == u"basicConstraints"_s)
            return extension.value().toMap().value(u"ca"_s).toBool();
    }
    // Without basic constraints a self-signed certificate is an authority to
    // some TLS stacks; only a certificate that says it is not one passes.
    return true;
}

bool isLoopbackName(QSsl::AlternativeNameEntryType type, const QString &name)
{
    if (type == QSsl::DnsEntry)
        return name.compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
    if (type == QSsl::IpAddressEntry)
        return QHostAddress(name).isLoopback();
    return false;
}

// Why `certificate` may not be trusted, or an empty text.
QString refusal(const QSslCertificate &certificate)
{
    const QString who = certificate.subjectDisplayName();
    if (isAuthority(certificate))
        return who + u" is a certificate authority"_s;
    const auto names = certificate.subjectAlternativeNames();
    if (names.isEmpty())
        return who + u" names no host"_s;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (!isLoopbackName(it.key(), it.value()))
            return who + u" names "_s + it.value() + u", which is not this machine"_s;
    }
    return {};
}

} // namespace

QString variable()
{
    return u"VH_LAUNCHER_CA_FILE"_s;
}

bool mayTrust(const Trust &trust, bool demoKeys)
{
    return !trust.isRelease() || demoKeys;
}

QString trust(const Trust &trust, const QString &file, bool demoKeys)
{
    if (file.isEmpty())
        return {};
    if (!mayTrust(trust, demoKeys))
        return u"a release build ignores "_s + variable();
    // Whatever the variable names is opened only if it is a regular file,
    // so a pipe or a device can never hold the launcher up.
    QFile pem;
    if (platform::openRegularFile(pem, file) != 0)
        return u"cannot read "_s + file;
    const QByteArray text = pem.read(fileLimit + 1);
    if (text.size() > fileLimit)
        return file + u" is larger than "_s + QString::number(fileLimit) + u" bytes"_s;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(text, QSsl::Pem);
    if (certificates.isEmpty())
        return u"no certificate in "_s + file;
    for (const QSslCertificate &certificate : certificates) {
        if (const QString why = refusal(certificate); !why.isEmpty())
            return why;
    }
    // Only for loopback hosts: the default configuration keeps loading the
    // system's authorities on demand, which a list of its own would end.
    net::setLoopbackAuthorities(certificates);
    return {};
}

QFuture<QString> trustFromEnvironment(QFuture<void> after)
{
    const QString file = qEnvironmentVariable(variable().toUtf8().constData());
    if (file.isEmpty())
        return QtFuture::makeReadyFuture(QString());
    const auto read = [file] { return trust(Trust::current(), file); };
    QFuture<QString> reading
        = after.isFinished() ? QtConcurrent::run(read) : after.then(QtFuture::Launch::Async, read);
    net::setLoopbackAuthoritiesPending(QFuture<void>(reading));
    return reading;
}

} // namespace vh::DevelopmentAuthority
