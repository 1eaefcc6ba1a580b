/*
 * Runs one whole install against a local release host and checks what each stage leaves for the
 * next. The feed yields a manifest and its address, the packs step turns those into a runtime and
 * a tools folder, and the engine runs from these folders on two game packages and a key file. One
 * temporary root, reached through the same paths object, holds the results, so the order of the
 * stages matters. The last checks read the game files, the app bundle and the state file back from
 * disk.
 */
#include "core/checks/game_file_check.h"
#include "core/engine/engine.h"
#include "core/feed/feed.h"
#include "core/feed/trust.h"
#include "core/packs/packs.h"
#include "core/storage/paths.h"
#include "platform/property_list.h"
#include "support/coro_test.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <vh/build_settings.h>

#include <gtest/gtest.h>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

const QString demoRelease = QStringLiteral(VH_BINARY_DIR "/demo-release");

struct EngineResult {
    QStringList finishedSteps;
    QList<qint32> exits;
};

// Drains the stream until it yields no further value and keeps just the exit codes and the names
// of steps reported as done. Exits go into a list, so a run that ends without one, or reports two,
// can be told from a single clean exit.
QCoro::Task<EngineResult> consume(EngineStream stream)
{
    EngineResult result;
    while (auto value = co_await stream.next()) {
        if (value->isExit())
            result.exits.append(value->code);
        else if (value->event.event == u"step"_s && value->event.state == u"done"_s && value->event.step)
            result.finishedSteps.append(*value->event.step);
    }
    co_return result;
}

// A release build's road: the signed manifest from the release host, both
// packs with their signatures checked, then the engine from those packs.
TEST(DemoInstall, FromTheReleaseHostToAnAcceptedGameFolderAndAManagedApp)
{
    qputenv("VH_ENGINE_STEP_DELAY", "0");
    ReleaseHost host(demoRelease);
    TempDir root;
    const Paths paths(root.url());
    const Trust trust(QStringLiteral(VH_DEMO_TEAM_ID));

    Feed feed(std::nullopt, trust);
    feed.hostBase = host.base();
    feed.repo = u"varnhold-project/varnhold"_s;
    const Feed::Latest latest = runTask(feed.latest(host.session()));
    EXPECT_EQ(latest.url, host.download(u"manifest.json"_s));
    ASSERT_TRUE(latest.manifest.runsOnThisMac());

    // Both start at -1 so that a progress callback that never runs is noticed: the two would still
    // equal each other, but -1 cannot match the sum of the pack sizes.
    qint64 lastDone = -1;
    qint64 lastTotal = -1;
    const Packs packs(paths, trust);
    const Packs::Folders folders = runTask(
        packs.ensure(latest.manifest, latest.url, false, host.session(), [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
        }));
    EXPECT_EQ(lastTotal, latest.manifest.runtime.size + latest.manifest.tools.size);
    EXPECT_EQ(lastDone, lastTotal);

    const QString game = demoRelease + u"/game/"_s;
    const Engine engine(paths, folders.runtime, folders.tools, paths.gameApps(), std::nullopt);
    const auto input = Engine::Input::fromPackages(
        {QUrl::fromLocalFile(game + u"Thornkeep [0100491837262000][v0].nsp"_s),
            QUrl::fromLocalFile(game + u"Thornkeep [0100491837262800][v2293760].nsp"_s)},
        QUrl::fromLocalFile(game + u"prod.keys"_s));
    const EngineResult result = runTask(consume(engine.run(u"install"_s, input)));
    // Exactly one exit with code 0 passes. The test stops here otherwise, since the checks below
    // read what the install wrote.
    ASSERT_EQ(result.exits, QList<qint32> {0});
    const QStringList steps {u"unpack"_s, u"product"_s, u"packs"_s, u"shaders"_s, u"c1"_s, u"overlay"_s,
        u"tables"_s, u"app"_s, u"warm"_s};
    // Compares order as well as content, so a step that is skipped, repeated or moved fails.
    EXPECT_EQ(result.finishedSteps, steps);

    // The extracted files are the required version, as the folder check judges them.
    EXPECT_TRUE(paths.hasGameFiles());
    const auto verdict = GameFileCheck::folder(paths.gameFiles());
    EXPECT_EQ(verdict.text(), u"Version 1.0.35.0, extracted"_s);

    const auto info
        = platform::readPropertyList(paths.gameApps().toLocalFile() + u"Varnhold.app/Contents/Info.plist"_s);
    // The value is dereferenced below, so a missing or unreadable list must end the test here.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(u"CFBundleIdentifier"_s).toString(), settings::gameBundleId());
    EXPECT_EQ(info->value(u"CFBundleVersion"_s).toString(), QString::number(latest.manifest.build));
    EXPECT_TRUE(info->value(u"VHLauncherManaged"_s).toBool());

    // The app's program is the runtime pack's game host, the demo game window.
    QFile gameHost(folders.runtime.toLocalFile() + u"host/Thornhost"_s);
    QFile program(paths.gameApps().toLocalFile() + u"Varnhold.app/Contents/MacOS/Varnhold"_s);
    ASSERT_TRUE(gameHost.open(QIODevice::ReadOnly));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray hostBytes = gameHost.readAll();
    EXPECT_TRUE(hostBytes.startsWith("\x7f"
                                     "ELF"));
    // A plain truth check keeps a mismatch from printing both binaries into the test log.
    EXPECT_TRUE(program.readAll() == hostBytes);
    EXPECT_TRUE(program.permissions().testFlag(QFile::ExeOwner));

    QFile state(paths.state().toLocalFile());
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(state.readAll()).object();
    EXPECT_TRUE(record.contains(u"app"_s));
    EXPECT_TRUE(record.contains(u"packs"_s));
}

} // namespace
} // namespace vh::test
