#pragma once

// nginx serving a folder over HTTPS on a loopback port of its own, for the
// benchmarks that compare a client of ours against curl: it serves far faster
// than either client reads.

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace vh::bench {

inline bool haveNginx()
{
    return !QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                .isEmpty();
}

// nginx on a port of its own, serving `folder` with the given certificate.
class Nginx {
public:
    Nginx(const QString &folder, const QString &certificate, const QString &key)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        probe.close();
        const QString prefix = m_dir.path();
        QFile conf(prefix + QStringLiteral("/nginx.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral(
            "daemon off; worker_processes 2; pid %1/nginx.pid; error_log %1/error.log;\n"
            "events { worker_connections 64; }\n"
            "http { access_log off; sendfile on; client_body_temp_path %1/body;"
            " proxy_temp_path %1/proxy; fastcgi_temp_path %1/fastcgi; uwsgi_temp_path %1/uwsgi;"
            " scgi_temp_path %1/scgi;\n"
            "  server { listen 127.0.0.1:%2 ssl; ssl_certificate %3; ssl_certificate_key %4;"
            " root %5; } }\n")
                       .arg(prefix, QString::number(m_port), certificate, key, folder)
                       .toUtf8());
        conf.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral("nginx"),
            {QStringLiteral("-p"), prefix, QStringLiteral("-c"), prefix + QStringLiteral("/nginx.conf")});
        m_process.waitForStarted();
        QThread::msleep(300);
    }
    ~Nginx()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QUrl url(const QString &file) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(file));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace vh::bench
