// `vhctl feed latest`: asks the release feed exactly as the launcher does and
// prints the release found, or the text the launcher would show.

#include "command.h"

#include "core/feed/feed.h"
#include "core/storage/errors.h"

#include <QDir>
#include <QNetworkAccessManager>

#include <chrono>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

const QStringList valueFlags {u"--feed"_s, u"--host"_s, u"--repo"_s, u"--ca"_s, u"--team"_s, u"--timeout"_s};

int latest(const QStringList &arguments)
{
    // Starts from the current trust and the feed's own defaults; each option below replaces one
    // setting, and an absent or empty option leaves it alone.
    vh::Feed feed(std::nullopt, vh::Trust::current());
    // A plain path is accepted too and is read relative to the current directory.
    if (const QString url = option(arguments, u"--feed"_s); !url.isEmpty())
        feed.override = QUrl::fromUserInput(url, QDir::currentPath(), QUrl::AssumeLocalFile);
    // The base must end in a slash, because resolving a relative URL against it would otherwise
    // drop its last path segment.
    if (const QString host = option(arguments, u"--host"_s); !host.isEmpty())
        feed.hostBase = QUrl(host.endsWith(u'/') ? host : host + u'/');
    if (const QString repo = option(arguments, u"--repo"_s); !repo.isEmpty())
        feed.repo = repo;
    if (const QString team = option(arguments, u"--team"_s); !team.isEmpty())
        feed.trust = vh::Trust(team); // behave as a release build of that team
    // Fractions are allowed: 1.5 becomes 1500 ms.
    if (const QString seconds = option(arguments, u"--timeout"_s); !seconds.isEmpty())
        feed.timeout = std::chrono::milliseconds(qint64(seconds.toDouble() * 1000));
    if (const QString ca = option(arguments, u"--ca"_s); !ca.isEmpty() && !trustAuthority(ca)) {
        err(u"vhctl: no certificate in "_s + ca);
        return 2;
    }

    QNetworkAccessManager session;
    // Failure is assumed until the release has been printed, so an exception leaves 1 in place.
    // The coroutine uses feed, session and status by reference, so they must outlive it; runToEnd
    // has to finish it before this function returns.
    int status = 1;
    runToEnd([&]() -> QCoro::Task<> {
        try {
            const vh::Feed::Latest found = co_await feed.latest(&session);
            out(u"version "_s + found.manifest.version + u" build "_s
                + QString::number(found.manifest.build));
            out(u"manifest "_s + found.url.toString());
            status = 0;
        } catch (...) {
            reportFailure(std::current_exception());
        }
    });
    return status;
}

int feedCommand(const QStringList &arguments)
{
    const QStringList words = positional(arguments, valueFlags);
    // The whole list is compared, so a missing word, another word or an extra one after "latest"
    // all end in the usage text.
    if (words != QStringList {u"latest"_s}) {
        err(u"usage: vhctl feed latest [--feed MANIFEST_URL] [--host BASE] [--repo OWNER/NAME] [--ca PEM]"
            u" [--team TEAM] [--timeout SECONDS]"_s);
        return 2;
    }
    return latest(arguments);
}

const Registration registration {{u"feed"_s,
    u"feed latest [--feed URL] [--host BASE] [--repo OWNER/NAME] [--ca PEM]   ask the release feed"_s,
    feedCommand}};

} // namespace
} // namespace vhctl
