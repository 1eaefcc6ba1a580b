// The other process in tests of services about processes.
//   platform_helper instance ROOT [ARG...]   claim the launcher for ROOT; print
//                                            "primary", "forwarded" or
//                                            "failed: why"; a primary prints
//                                            "url U" for each URL handed over
//                                            and runs until it is ended
//   platform_helper listen NAME              listen at the local socket NAME
//                                            (open to everyone), print
//                                            "listening", then "got" for each
//                                            connection that sends something
//   platform_helper relaunch BUNDLE          start the relaunch helper for this
//                                            process, print "relaunching",
//                                            then end after half a second

#include "platform/relaunch.h"
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int instance(QCoreApplication &app, const QString &root, const QStringList &arguments)
{
    vh::platform::SingleInstance single(root);
    QObject::connect(&single, &vh::platform::SingleInstance::urlReceived,
        [](const QUrl &url) { say(u"url "_s + url.toString()); });
    switch (single.claim(arguments)) {
    case vh::platform::SingleInstance::Role::primary:
        say(u"primary"_s);
        return app.exec();
    case vh::platform::SingleInstance::Role::forwarded:
        say(u"forwarded"_s);
        return 0;
    case vh::platform::SingleInstance::Role::failed:
        say(u"failed: "_s + single.errorString());
        return 1;
    }
    return 1;
}

int listen(QCoreApplication &app, const QString &name)
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(name);
    if (!server.listen(name)) {
        say(u"failed: "_s + server.errorString());
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, [socket] {
                socket->readAll();
                say(u"got"_s);
            });
        }
    });
    say(u"listening"_s);
    return app.exec();
}

QCoro::Task<> relaunch(QString bundle, int *status)
{
    const auto error = co_await vh::platform::startRelaunch(bundle, QProcessEnvironment::systemEnvironment());
    if (error) {
        say(u"failed: "_s + *error);
        *status = 1;
        QCoreApplication::exit(1);
        co_return;
    }
    say(u"relaunching"_s);
    QTimer::singleShot(500, [] { QCoreApplication::exit(0); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 3 && arguments[1] == u"instance"_s)
        return instance(app, arguments[2], arguments.mid(3));
    if (arguments.size() == 3 && arguments[1] == u"listen"_s)
        return listen(app, arguments[2]);
    if (arguments.size() == 3 && arguments[1] == u"relaunch"_s) {
        int status = 0;
        auto task = relaunch(arguments[2], &status);
        const int code = app.exec();
        return status != 0 ? status : code;
    }
    std::fprintf(stderr, "usage: platform_helper instance ROOT [ARG...] | listen NAME | relaunch BUNDLE\n");
    return 2;
}
