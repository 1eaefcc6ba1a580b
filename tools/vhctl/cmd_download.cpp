// `vhctl download URL --to DIR --sha256 HEX`: one archive through the
// launcher's own download (resumption, the size bound, the checksum), so a
// download can be timed and measured as a process of its own.

#include "command.h"

#include "core/packs/pack_download.h"
#include "core/storage/errors.h"

#include <QDir>
#include <QNetworkAccessManager>

#include <chrono>
#include <thread>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

const QStringList valueFlags {
    u"--to"_s, u"--sha256"_s, u"--size"_s, u"--ca"_s, u"--write-rate"_s, u"--stack"_s};
const QString usage = u"usage: vhctl download URL --to DIR --sha256 HEX [--size BYTES] [--ca PEM]"
                      u" [--write-rate MIB_PER_S] [--stack curl|qt]"_s;

int downloadCommand(const QStringList &arguments)
{
    const QStringList words = positional(arguments, valueFlags);
    const QString folder = option(arguments, u"--to"_s);
    const QString sha = option(arguments, u"--sha256"_s);
    if (words.size() != 1 || folder.isEmpty() || sha.isEmpty()) {
        err(usage);
        return 2;
    }
    const QUrl url = QUrl::fromUserInput(words.first(), QDir::currentPath(), QUrl::AssumeLocalFile);
    vh::DownloadRequest request;
    request.url = url;
    request.name = url.fileName();
    request.sha256 = sha;
    request.size = option(arguments, u"--size"_s).toLongLong();
    // The HTTP stack, for measuring the two side by side: libcurl (the
    // launcher's) or Qt's network stack.
    if (const QString stack = option(arguments, u"--stack"_s); stack == u"qt"_s) {
        request.stack = vh::DownloadRequest::Stack::qt;
    } else if (!stack.isEmpty() && stack != u"curl"_s) {
        err(usage);
        return 2;
    }
    if (const QString ca = option(arguments, u"--ca"_s); !ca.isEmpty() && !trustAuthority(ca)) {
        err(u"vhctl: no certificate in "_s + ca);
        return 2;
    }
    if (const QString rate = option(arguments, u"--write-rate"_s); !rate.isEmpty()) {
        // A disk slower than the network, for measuring what a download
        // holds in memory when the writer falls behind.
        const double bytesPerSecond = rate.toDouble() * 1024 * 1024;
        if (bytesPerSecond <= 0) {
            err(usage);
            return 2;
        }
        request.writer.beforeWrite = [bytesPerSecond](qint64 bytes) {
            std::this_thread::sleep_for(std::chrono::duration<double>(double(bytes) / bytesPerSecond));
        };
    }

    QNetworkAccessManager session;
    request.session = &session;
    int status = 1;
    runToEnd([&]() -> QCoro::Task<> {
        try {
            out(co_await vh::downloadArchive(folder, request, {}));
            status = 0;
        } catch (...) {
            err(u"vhctl download: "_s + vh::describe(std::current_exception()));
        }
    });
    return status;
}

const Registration registration {{u"download"_s,
    u"download URL --to DIR --sha256 HEX [--size BYTES] [--ca PEM]   fetch one archive as the launcher does"_s,
    downloadCommand}};

} // namespace
} // namespace vhctl
