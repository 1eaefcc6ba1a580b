// A damaged state file or a damaged game app property list: the launcher
// starts on the setup page instead of crashing or claiming an install, both
// through the model and as the real launcher process (offscreen).

#include "faults_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vh::test {
namespace {

const QByteArray managedPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.varnhold.game</string>
  <key>CFBundleShortVersionString</key><string>2.0.1</string>
  <key>CFBundleVersion</key><string>1</string>
  <key>VHLauncherManaged</key><true/>
</dict>
</plist>
)";

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct Damage {
    const char *name;
    std::optional<QByteArray> state; // build/state.json
    std::optional<QByteArray> plist; // Game.noindex/Varnhold.app/Contents/Info.plist
    Phase::Kind page;
};

void lay(const QString &root, const Damage &damage)
{
    if (damage.state)
        write(root + u"build/state.json"_s, *damage.state);
    if (damage.plist)
        write(root + u"Game.noindex/Varnhold.app/Contents/Info.plist"_s, *damage.plist);
}

QByteArray stateNaming(const QString &root)
{
    return R"({"app": ")" + root.toUtf8()
        + R"(Game.noindex/Varnhold.app", "bundle_id": "org.varnhold.game"})";
}

TEST(DamagedState, TheModelStartsOnTheSetupPage)
{
    const QByteArray garbage("\x00\xff\xfe{\"app\"\x01\x80", 10);
    for (int i = 0; i < 8; ++i) {
        ModelRig rig;
        const QString root = rig.rootPath();
        const Damage rows[] = {
            {"state not JSON", QByteArray("{\"app\": "), std::nullopt, Phase::Kind::welcome},
            {"state of binary bytes", garbage, std::nullopt, Phase::Kind::welcome},
            {"state whose packs lack tools",
                R"({"packs": {"runtime": "/nowhere"}, "app": "/elsewhere/Varnhold.app"})", std::nullopt,
                Phase::Kind::welcome},
            {"Info.plist cut short", stateNaming(root), managedPlist.left(managedPlist.size() / 2),
                Phase::Kind::welcome},
            {"Info.plist of binary bytes", stateNaming(root), garbage, Phase::Kind::welcome},
            {"Info.plist empty", stateNaming(root), QByteArray(), Phase::Kind::welcome},
            {"Info.plist holding an array", stateNaming(root),
                R"(<?xml version="1.0"?><plist version="1.0"><array><true/></array></plist>)",
                Phase::Kind::welcome},
            // The app itself says what is installed when the state cannot.
            {"state damaged, app intact", QByteArray("]["), managedPlist, Phase::Kind::home},
        };
        const Damage &row = rows[i];
        SCOPED_TRACE(row.name);
        lay(root, row);
        LauncherModel &model = rig.makeModel();
        model.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase().kind() != Phase::Kind::loading; }, 30'000));
        EXPECT_EQ(model.phase().kind(), row.page) << model.phase().kindName().toStdString();
        EXPECT_EQ(model.installed().has_value(), row.page == Phase::Kind::home);
        EXPECT_FALSE(model.packFolders());
        // The launcher never writes the engine's state file.
        if (row.state) {
            EXPECT_EQ(QFile(root + u"build/state.json"_s).size(), row.state->size());
        }
    }
}

TEST(DamagedState, TheLauncherProcessStaysUpUntilTerminated)
{
    QTemporaryDir home;
    const QString root = home.path() + u"/root/"_s;
    lay(root, {"both", QByteArray("{\"packs\": 7"), managedPlist.left(100), Phase::Kind::welcome});

    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"VH_LAUNCHER_ROOT"_s, root);
    // No network: a feed that is a missing local file.
    env.insert(u"VH_LAUNCHER_FEED"_s, QUrl::fromLocalFile(home.path() + u"/none/manifest.json"_s).toString());
    env.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    env.remove(u"VH_LAUNCHER_AUTORUN"_s);
    env.remove(u"VH_LAUNCHER_PREVIEW"_s);
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral(VH_LAUNCHER_BINARY), {});
    ASSERT_TRUE(launcher.waitForStarted(10'000));
    // Startup reads the state and the app, asks the feed and picks a page
    // within this time; a crash on the way ends the process.
    EXPECT_FALSE(launcher.waitForFinished(5'000))
        << "the launcher ended: " << launcher.readAllStandardError().toStdString();
    ASSERT_EQ(launcher.state(), QProcess::Running);
    launcher.terminate();
    if (!launcher.waitForFinished(30'000)) {
        launcher.kill();
        launcher.waitForFinished(5'000);
        FAIL() << "the launcher did not end on SIGTERM";
    }
}

} // namespace
} // namespace vh::test
