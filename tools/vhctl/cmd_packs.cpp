// `vhctl packs ensure`: the launcher's own pack road (release manifest,
// space check, download with resume, verification, unpack, signature checks)
// from the command line, so that a publisher can try a release's packs
// without the window.
// `vhctl unpack`: the launcher's own unpack of one archive, with its marks.

#include "command.h"

#include "core/feed/feed.h"
#include "core/packs/file_list.h"
#include "core/packs/packs.h"
#include "core/storage/errors.h"
#include "platform/terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

const QString ensureUsage = u"packs ensure MANIFEST-URL --root DIR [--verify] [--ca CERT] [--team TEAM]\n"
                            u"    fetch, check and unpack a release's packs as the launcher does"_s;
const QString unpackUsage = u"unpack ARCHIVE DIR [--sha SHA256]\n"
                            u"    unpack a pack archive into DIR as the launcher does, with its marks"_s;

// The text the launcher would show, then what lies under it.
void reportFailure(const QString &command, std::exception_ptr error)
{
    err(u"vhctl "_s + command + u": "_s + vh::describe(error));
    try {
        std::rethrow_exception(error);
    } catch (const vh::UnpackFailure &failure) {
        err(u"  "_s + failure.detail());
    } catch (const vh::FileError &failure) {
        err(u"  "_s + failure.message());
    } catch (const vh::NetworkError &failure) {
        err(u"  "_s + failure.url().toString() + u": "_s + failure.message());
    } catch (...) { }
}

// One line that redraws itself on a terminal, a few times a second.
class ProgressLine {
public:
    ProgressLine()
        : m_terminal(vh::platform::standardErrorIsTerminal())
    { }
    void show(qint64 done, qint64 total)
    {
        if (!m_terminal)
            return;
        const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        qint64 last = m_last.load();
        if (done < total && now - last < 200)
            return;
        if (!m_last.compare_exchange_strong(last, now))
            return; // another thread draws this moment
        std::fprintf(stderr, "\rdownloading %.1f of %.1f MB", double(done) / 1e6, double(total) / 1e6);
        std::fflush(stderr);
        m_drawn = true;
    }
    void end()
    {
        if (m_drawn)
            std::fputs("\n", stderr);
    }

private:
    bool m_terminal;
    std::atomic<qint64> m_last = 0;
    std::atomic<bool> m_drawn = false;
};

int ensure(const QStringList &arguments)
{
    const QStringList words = positional(arguments, {u"--root"_s, u"--ca"_s, u"--team"_s});
    const QString root = option(arguments, u"--root"_s);
    if (words.size() != 2 || words[0] != u"ensure"_s || root.isEmpty()) {
        err(u"usage: vhctl "_s + ensureUsage);
        return 2;
    }
    if (const QString ca = option(arguments, u"--ca"_s); !ca.isEmpty() && !trustAuthority(ca)) {
        err(u"vhctl packs: no certificate in "_s + ca);
        return 2;
    }
    const QString team = option(arguments, u"--team"_s);
    // With a team, behave as a release build of that team.
    const vh::Trust trust = team.isEmpty() ? vh::Trust::current() : vh::Trust(team);
    const QUrl manifestURL = QUrl::fromUserInput(words[1], QDir::currentPath(), QUrl::AssumeLocalFile);
    const vh::Feed feed(manifestURL, trust);
    const vh::Packs packs(vh::Paths(QUrl::fromLocalFile(QDir(root).absolutePath() + u'/')), trust);
    const bool verify = arguments.contains(u"--verify"_s);

    QNetworkAccessManager session;
    ProgressLine line;
    int status = 1;
    runToEnd([&]() -> QCoro::Task<> {
        try {
            const vh::Feed::Latest found = co_await feed.latest(&session);
            // Named: GCC 12 destroys temporary callables passed to a coroutine twice.
            const std::function<void(qint64, qint64)> report
                = [&line](qint64 done, qint64 total) { line.show(done, total); };
            const vh::Packs::Folders folders
                = co_await packs.ensure(found.manifest, found.url, verify, &session, report);
            line.end();
            out(u"runtime "_s + folders.runtime.toLocalFile());
            out(u"tools "_s + folders.tools.toLocalFile());
            status = 0;
        } catch (...) {
            line.end();
            reportFailure(u"packs"_s, std::current_exception());
        }
    });
    return status;
}

int packsCommand(const QStringList &arguments)
{
    if (arguments.value(0) == u"--help"_s) {
        out(u"usage: vhctl "_s + ensureUsage);
        return 0;
    }
    return ensure(arguments);
}

int unpack(const QStringList &arguments)
{
    if (arguments.value(0) == u"--help"_s) {
        out(u"usage: vhctl "_s + unpackUsage);
        return 0;
    }
    const QStringList words = positional(arguments, {u"--sha"_s});
    if (words.size() != 2) {
        err(u"usage: vhctl "_s + unpackUsage);
        return 2;
    }
    const QString archive = QFileInfo(words[0]).absoluteFilePath();
    const QUrl folder = QUrl::fromLocalFile(QDir(words[1]).absolutePath() + u'/');
    int status = 1;
    runToEnd([&]() -> QCoro::Task<> {
        try {
            // The launcher unpacks only what its download verified; a digest
            // given here is held to the same rule, so a mark never records a
            // digest the archive does not have.
            const QString actual = vh::files::sha256(archive);
            const QString given = option(arguments, u"--sha"_s).toLower();
            if (!given.isEmpty() && given != actual) {
                err(u"vhctl unpack: "_s
                    + vh::LauncherError::checksum(QFileInfo(archive).fileName()).errorDescription());
                err(u"  expected "_s + given + u", the archive has "_s + actual);
                co_return;
            }
            const QString sha = actual;
            const vh::Packs packs(vh::Paths(QUrl::fromLocalFile(QDir::tempPath() + u'/')), vh::Trust());
            co_await packs.unpack(QUrl::fromLocalFile(archive), folder, sha);
            status = 0;
        } catch (...) {
            reportFailure(u"unpack"_s, std::current_exception());
        }
    });
    return status;
}

const Registration packsRegistration {{u"packs"_s, ensureUsage, packsCommand}};
const Registration unpackRegistration {{u"unpack"_s, unpackUsage, unpack}};

} // namespace
} // namespace vhctl
