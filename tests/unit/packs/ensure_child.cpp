// A separate process that runs Packs::ensure once, so that a test can kill it
// at any moment: packs_ensure_child ROOT MANIFEST_FILE MANIFEST_URL [CA_FILE].
// It prints "progress DONE TOTAL" lines as the download goes, then "done".
// With the single argument --own-team it prints the team of its own bundle's
// signature ("none" without one), for tests that copy it into a bundle.

#include "core/feed/manifest.h"
#include "core/feed/trust.h"
#include "core/packs/packs.h"
#include "core/storage/errors.h"
#include "support/trusting_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 2 && arguments[1] == u"--own-team"_s) {
        std::puts(qPrintable(vh::Trust::ownTeam().value_or(u"none"_s)));
        return 0;
    }
    if (arguments.size() < 4) {
        std::fputs("usage: packs_ensure_child ROOT MANIFEST_FILE MANIFEST_URL [CA_FILE]\n", stderr);
        return 2;
    }
    QFile manifestFile(arguments[2]);
    if (!manifestFile.open(QIODevice::ReadOnly))
        return 2;
    const vh::Manifest manifest = vh::Manifest::decode(manifestFile.readAll());
    const QList<QSslCertificate> authorities
        = arguments.size() > 4 ? QSslCertificate::fromPath(arguments[4]) : QList<QSslCertificate>();
    vh::test::TrustingSession session(authorities);
    const vh::Packs packs(vh::Paths(QUrl::fromLocalFile(arguments[1] + u'/')), vh::Trust());

    int status = 1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await packs.ensure(
                manifest, QUrl(arguments[3]), false, &session, [](qint64 done, qint64 total) {
                    std::printf(
                        "progress %lld %lld\n", static_cast<long long>(done), static_cast<long long>(total));
                    std::fflush(stdout);
                });
            std::puts("done");
            status = 0;
        } catch (...) {
            std::fprintf(stderr, "%s\n", qPrintable(vh::describe(std::current_exception())));
        }
        std::fflush(stdout);
        app.exit(status);
    };
    QTimer::singleShot(0, &app, [&] { run(); });
    return app.exec();
}
