// The one extra certificate a development build may trust: the demo host's,
// made by the demo script, over a real HTTPS connection to 127.0.0.1.

#include "core/async/network.h"
#include "core/feed/development_authority.h"
#include "core/feed/feed.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPromise>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

QString demoCertificate(const TempDir &dir)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(u"sh"_s,
        {QStringLiteral(VH_DEMO_RUN_SCRIPT), QStringLiteral(VH_BINARY_DIR), u"certificate"_s,
            dir.file(u"tls"_s)});
    EXPECT_TRUE(script.waitForFinished(30'000));
    EXPECT_EQ(script.exitCode(), 0);
    return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
}

// A self-made certificate with the given openssl req extensions.
QString certificate(const TempDir &dir, const QString &name, const QStringList &extensions)
{
    QStringList arguments {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
        u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"1"_s, u"-subj"_s, u"/CN="_s + name,
        u"-keyout"_s, dir.file(name + u".key"_s), u"-out"_s, dir.file(name + u".pem"_s)};
    for (const QString &extension : extensions)
        arguments << u"-addext"_s << extension;
    QProcess openssl;
    openssl.start(u"openssl"_s, arguments);
    EXPECT_TRUE(openssl.waitForFinished(30'000));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    return dir.file(name + u".pem"_s);
}

TEST(DevelopmentAuthority, RefusesAnythingThatCouldVouchForAnotherHost)
{
    TempDir dir;
    const QString demo = demoCertificate(dir);
    const QString empty = dir.write(u"empty.pem"_s, "no certificate here\n");
    const QString authority = certificate(
        dir, u"authority"_s, {u"basicConstraints=critical,CA:TRUE"_s, u"subjectAltName=IP:127.0.0.1"_s});
    const QString elsewhere = certificate(
        dir, u"elsewhere"_s, {u"basicConstraints=critical,CA:FALSE"_s, u"subjectAltName=DNS:example.com"_s});
    const QString mixed = certificate(dir, u"mixed"_s,
        {u"basicConstraints=critical,CA:FALSE"_s, u"subjectAltName=IP:127.0.0.1,IP:10.0.0.1"_s});
    const QString nameless = certificate(dir, u"nameless"_s, {u"basicConstraints=critical,CA:FALSE"_s});
    const QString unmarked = certificate(dir, u"unmarked"_s, {u"subjectAltName=IP:127.0.0.1"_s});
    // A pipe would hold a reader up for as long as nobody writes to it.
    const QString pipe = dir.file(u"pipe.pem"_s);
    ASSERT_EQ(QProcess::execute(u"mkfifo"_s, {pipe}), 0);
    const QString huge = dir.write(u"huge.pem"_s, QByteArray(DevelopmentAuthority::fileLimit + 1, '\n'));

    // The builds that may take it at all: development builds, and any build
    // that trusts only keys of its own tree.
    EXPECT_TRUE(DevelopmentAuthority::mayTrust(Trust(), false));
    EXPECT_TRUE(DevelopmentAuthority::mayTrust(Trust(u"VHDEMO0001"_s), true));
    EXPECT_FALSE(DevelopmentAuthority::mayTrust(Trust(u"VHDEMO0001"_s), false));

    const struct {
        Trust trust;
        QString file;
        QString refusal;
    } cases[] = {
        {Trust(), dir.file(u"missing.pem"_s), u"cannot read "_s + dir.file(u"missing.pem"_s)},
        {Trust(), empty, u"no certificate in "_s + empty},
        {Trust(), authority, u"authority is a certificate authority"_s},
        {Trust(), elsewhere, u"elsewhere names example.com, which is not this machine"_s},
        {Trust(), mixed, u"mixed names 10.0.0.1, which is not this machine"_s},
        {Trust(), nameless, u"nameless names no host"_s},
        {Trust(), unmarked, u"unmarked is a certificate authority"_s},
        {Trust(), pipe, u"cannot read "_s + pipe},
        {Trust(), dir.path(), u"cannot read "_s + dir.path()},
        {Trust(), huge, huge + u" is larger than 1048576 bytes"_s},
        {Trust(), QString(), QString()},
    };
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    EXPECT_EQ(DevelopmentAuthority::trust(Trust(u"VHDEMO0001"_s), demo, false).toStdString(),
        "a release build ignores VH_LAUNCHER_CA_FILE");
    for (const auto &c : cases) {
        EXPECT_EQ(DevelopmentAuthority::trust(c.trust, c.file).toStdString(), c.refusal.toStdString());
        EXPECT_TRUE(net::loopbackAuthorities().isEmpty()) << c.file.toStdString();
        EXPECT_TRUE(QSslConfiguration::defaultConfiguration() == before) << c.file.toStdString();
    }
}

TEST(DevelopmentAuthority, ADevelopmentBuildReachesTheDemoHostOnceItTrustsItsCertificate)
{
    TempDir dir;
    const QString certificateFile = demoCertificate(dir);
    dir.write(u"release/manifest.json"_s, "{\"demo\":true}\n");
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(u"python3"_s,
        {QStringLiteral(VH_TOOLS_DIR "/release_host/release_host.py"), u"--folder"_s, dir.file(u"release"_s),
            u"--cert"_s, certificateFile, u"--key"_s, dir.file(u"tls/key.pem"_s), u"--exit-with-stdin"_s});
    ASSERT_TRUE(host.waitForStarted(10'000));
    QByteArray line;
    while (!line.endsWith('\n') && host.waitForReadyRead(20'000))
        line += host.readLine();
    ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    const QUrl manifest(
        u"https://127.0.0.1:%1/varnhold-project/varnhold/releases/download/v1/manifest.json"_s.arg(
            line.mid(5).trimmed().toInt()));

    const Feed feed(std::nullopt, Trust(u"VHDEMO0001"_s));
    {
        QNetworkAccessManager before;
        EXPECT_ANY_THROW(runTask(feed.fetch(manifest, &before)));
    }
    const QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
    // As a demo launcher that updated itself: signed by the tree's demo team,
    // in a build that trusts only that tree's keys.
    EXPECT_EQ(DevelopmentAuthority::trust(Trust(u"VHDEMO0001"_s), certificateFile, true), QString());
    QNetworkAccessManager after;
    EXPECT_EQ(runTask(feed.fetch(manifest, &after)).body, "{\"demo\":true}\n");
    // Only requests to this machine carry it; everything else keeps the
    // default configuration, which loads the system's authorities on demand
    // and was never handed a list of its own.
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration() == defaults);
    EXPECT_TRUE(net::request(QUrl(u"https://github.com/"_s)).sslConfiguration() == defaults);
    EXPECT_FALSE(net::request(manifest).sslConfiguration() == defaults);

    host.closeWriteChannel();
    if (!host.waitForFinished(5'000))
        host.kill();
}

TEST(DevelopmentAuthority, TheVariableIsReadAfterTheFirstFrameAndRequestsToThisMachineWaitForIt)
{
    TempDir dir;
    const QString certificateFile = demoCertificate(dir);
    dir.write(u"release/manifest.json"_s, "{\"demo\":true}\n");
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(u"python3"_s,
        {QStringLiteral(VH_TOOLS_DIR "/release_host/release_host.py"), u"--folder"_s, dir.file(u"release"_s),
            u"--cert"_s, certificateFile, u"--key"_s, dir.file(u"tls/key.pem"_s), u"--exit-with-stdin"_s});
    ASSERT_TRUE(host.waitForStarted(10'000));
    QByteArray line;
    while (!line.endsWith('\n') && host.waitForReadyRead(20'000))
        line += host.readLine();
    ASSERT_TRUE(line.startsWith("PORT ")) << line.toStdString();
    const QUrl manifest(
        u"https://127.0.0.1:%1/varnhold-project/varnhold/releases/download/v1/manifest.json"_s.arg(
            line.mid(5).trimmed().toInt()));

    // This test program is a development build: it may take the certificate.
    qputenv(DevelopmentAuthority::variable().toUtf8().constData(), certificateFile.toUtf8());
    // As the launcher does: the reading waits for the first frame.
    QPromise<void> firstFrame;
    firstFrame.start();
    QFuture<QString> reading = DevelopmentAuthority::trustFromEnvironment(firstFrame.future());
    const Feed feed(std::nullopt, Trust());
    QNetworkAccessManager session;
    bool fetched = false;
    QByteArray body;
    auto fetch = [&]() -> QCoro::Task<> {
        body = (co_await feed.fetch(manifest, &session)).body;
        fetched = true;
    };
    auto running = fetch();
    // Asked before the certificate is read: the request waits for it
    // instead of going out without it and failing.
    spin(500ms);
    EXPECT_FALSE(fetched);
    EXPECT_FALSE(reading.isFinished());
    firstFrame.finish();
    runTask(std::move(running));
    EXPECT_TRUE(fetched);
    EXPECT_EQ(body, "{\"demo\":true}\n");
    ASSERT_TRUE(reading.isFinished());
    EXPECT_EQ(reading.result(), QString());
    EXPECT_EQ(net::loopbackAuthorities().size(), 1);

    host.closeWriteChannel();
    if (!host.waitForFinished(5'000))
        host.kill();
}

} // namespace
} // namespace vh::test
