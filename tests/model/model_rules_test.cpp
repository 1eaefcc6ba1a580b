// The model's pure rules as tables, and the state it reads from disk and
// from the feed: the state file, the game app's property list, the derived
// answers, the estimates, the failure pages, the network watch and the
// startup time limit.

#include "VarnholdLauncher/model/state_file.h"
#include "model_fixture.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "support/coro_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

// These let the types be cells of a test table, which travel as QVariant. The macro has to stand
// at global scope, hence the full names outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<vh::StateFile>)
Q_DECLARE_METATYPE(std::optional<vh::InstalledGame>)
Q_DECLARE_METATYPE(QList<vh::StepRow>)
Q_DECLARE_METATYPE(vh::EngineFailure)

namespace {

QUrl dir(const QString &path)
{
    return QUrl::fromLocalFile(path.endsWith(u'/') ? path : path + u'/');
}

// Existing contents are replaced, and the file is flushed and closed on return, so a model may
// read it straight away. A file that cannot be opened ends the whole run, since the checks after
// it would mean nothing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// A game app at `app` ("X.app") with the given property list.
void writeApp(const QString &app, const QVariantMap &info)
{
    // Just the property list is written, which is enough for the rules here; the bundle cannot be
    // started. A second call for the same app replaces the list.
    QDir().mkpath(app + u"/Contents"_s);
    platform::writePropertyList(app + u"/Contents/Info.plist"_s, info);
}

QVariantMap managedInfo(const QString &version = u"2.0.1"_s, const QString &build = u"812"_s)
{
    return {{u"CFBundleShortVersionString"_s, version}, {u"CFBundleVersion"_s, build},
        {u"CFBundleIdentifier"_s, u"org.example.game"_s}, {u"VHLauncherManaged"_s, true}};
}

// `typical` is the step's usual length in seconds and serves as its weight in the estimates. A
// `total` of 0 means that the step has no count to go by.
StepRow row(StepRow::State state, double typical, int done = 0, int total = 0)
{
    StepRow step;
    step.id = u"s"_s;
    step.state = state;
    step.typical = typical;
    step.done = done;
    step.total = total;
    return step;
}

// Forwards connections to the release host only after a delay, so that the
// feed answers late but completely (TLS passes through untouched).
class SlowProxy : public QObject {
public:
    SlowProxy(quint16 upstream, std::chrono::milliseconds delay)
    {
        // No port is given, so the system picks a free one, which port() reports.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this, upstream, delay] {
            // One newConnection signal may stand for several waiting connections, so they are
            // taken until none is left.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                // The client is the timer's context: if it is destroyed during the delay, the call
                // is dropped and never touches a dead socket. What the client sends meanwhile
                // waits in its own buffer.
                QTimer::singleShot(delay, client, [client, upstream] {
                    // The upstream socket is a child of the client's, so both go together.
                    auto *server = new QTcpSocket(client);
                    connect(server, &QTcpSocket::connected, client, [client, server] {
                        // The client's first bytes arrived during the delay and their readyRead
                        // has long passed. They must be passed on here, or the TLS handshake would
                        // wait for ever.
                        server->write(client->readAll());
                        connect(client, &QTcpSocket::readyRead, server,
                            [client, server] { server->write(client->readAll()); });
                    });
                    connect(server, &QTcpSocket::readyRead, client,
                        [client, server] { client->write(server->readAll()); });
                    // disconnectFromHost() first sends what is still buffered, so the end of the
                    // answer is not lost when the upstream side closes.
                    connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                    server->connectToHost(QHostAddress::LocalHost, upstream);
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row.
class ModelRulesTest : public QObject {
    Q_OBJECT

private slots:
    void stateFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<StateFile>>("expected");
        const auto packs = StateFile::Packs {dir(u"/r/runtime"_s), dir(u"/r/tools"_s)};
        // The runtime folder is given without a closing slash and the tools folder with one; both
        // must decode to the same kind of URL. The unknown key "other" is ignored and does not
        // spoil the file.
        QTest::addRow("every key") << QByteArray(
            "{\"packs\":{\"runtime\":\"/r/runtime\",\"tools\":\"/r/tools/\"},\n"
            "            "
            "\"app\":\"/Apps/Varnhold.app\",\"bundle_id\":\"b.id\",\"reverted_from\":812,\"other\":[1]}")
                                   << std::optional(StateFile {QUrl::fromLocalFile(u"/Apps/Varnhold.app"_s),
                                          packs, u"b.id"_s, 812});
        QTest::addRow("only app") << QByteArray("{\"app\":\"/elsewhere/Varnhold.app\"}")
                                  << std::optional(StateFile {
                                         QUrl::fromLocalFile(u"/elsewhere/Varnhold.app"_s), {}, {}, {}});
        // The result is a state with nothing in it, which is not the same as no state at all: the
        // rows below expect std::nullopt, meaning that the whole file is refused.
        QTest::addRow("null is absent")
            << QByteArray("{\"app\":null,\"reverted_from\":null}") << std::optional(StateFile {});
        // One bad part costs the good ones too: the "app" beside it is well formed, yet nothing of
        // the file is used.
        QTest::addRow("packs without tools")
            << QByteArray("{\"packs\":{\"runtime\":\"/r\"},\"app\":\"/a.app\"}")
            << std::optional<StateFile>();
        QTest::addRow("app of another type") << QByteArray("{\"app\":7}") << std::optional<StateFile>();
        // A build is a whole number, so 8.5 is refused and not rounded to 8.
        QTest::addRow("fractional build")
            << QByteArray("{\"reverted_from\":8.5}") << std::optional<StateFile>();
        QTest::addRow("not an object") << QByteArray("[1]") << std::optional<StateFile>();
        QTest::addRow("cut short") << QByteArray("{\"app\":\"/a") << std::optional<StateFile>();
    }
    void stateFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<StateFile>, expected);
        QCOMPARE(StateFile::decode(json), expected);
    }

    void installedFromThePropertyList_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<std::optional<InstalledGame>>("expected");
        QTest::addRow("managed") << managedInfo() << std::optional(InstalledGame {u"2.0.1"_s, 812});
        // A leading plus sign is allowed and gives the same number, 812.
        QTest::addRow("signed build")
            << managedInfo(u"2.0.1"_s, u"+812"_s) << std::optional(InstalledGame {u"2.0.1"_s, 812});
        QTest::addRow("letter in build")
            << managedInfo(u"2.0.1"_s, u"812a"_s) << std::optional<InstalledGame>();
        QTest::addRow("empty build") << managedInfo(u"2.0.1"_s, u""_s) << std::optional<InstalledGame>();
        // QString::toInt() skips surrounding blanks and would read this as 812, so the rule is
        // stricter than that conversion alone.
        QTest::addRow("space in build")
            << managedInfo(u"2.0.1"_s, u" 812"_s) << std::optional<InstalledGame>();
        QVariantMap unmanaged = managedInfo();
        unmanaged.remove(u"VHLauncherManaged"_s);
        QTest::addRow("no managed key") << unmanaged << std::optional<InstalledGame>();
        // The key has to be true; being present is not enough.
        unmanaged.insert(u"VHLauncherManaged"_s, false);
        QTest::addRow("managed false") << unmanaged << std::optional<InstalledGame>();
        QVariantMap number = managedInfo();
        // The same number as an integer value is refused, because the build has to be stored as
        // text.
        number.insert(u"CFBundleVersion"_s, 812);
        QTest::addRow("build not a text") << number << std::optional<InstalledGame>();
    }
    void installedFromThePropertyList()
    {
        QFETCH(QVariantMap, info);
        QFETCH(std::optional<InstalledGame>, expected);
        QCOMPARE(AppInfo::installed(info), expected);
    }

    void readStateFromDisk()
    {
        ModelRig rig;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + u"/Varnhold.app"_s;
        writeApp(outside, managedInfo());
        writeFile(rig.rootPath() + u"build/state.json"_s,
            QJsonDocument(QJsonObject {{u"app"_s, outside}}).toJson());
        LauncherModel &model = rig.makeModel();
        runTask(model.readState());
        QCOMPARE(model.appPath(), std::optional(QUrl::fromLocalFile(outside)));
        QCOMPARE(model.installed(), std::optional(InstalledGame {u"2.0.1"_s, 812}));
        QCOMPARE(model.packFolders(), std::nullopt);
        QCOMPARE(model.revertedFrom(), std::nullopt);
        QVERIFY(model.managedApp());
        // The app is managed but lies outside the default place;
        // relocateLeavesAnUnmanagedCopyAlone() covers a foreign app out of place, which is not
        // asked to move.
        QVERIFY(model.appNeedsMove());
        QCOMPARE(model.installedBundleID(), u"org.example.game"_s);

        // The recorded app is gone, a managed one sits at the default place.
        QDir(outside).removeRecursively();
        const QString standard = rig.rootPath() + u"Game.noindex/Varnhold.app"_s;
        writeApp(standard, managedInfo(u"2.0.2"_s, u"813"_s));
        // The state file still names the vanished app. Reading again must fall back to the default
        // place and not keep the old answer.
        runTask(model.readState());
        QCOMPARE(model.appPath(), std::optional(QUrl::fromLocalFile(standard)));
        QCOMPARE(model.installed()->build, 813);
        QVERIFY(!model.appNeedsMove());
        QVERIFY(model.hasGameData());

        // Packs without tools spoil the whole state, "app" included.
        writeFile(rig.rootPath() + u"build/state.json"_s,
            "{\"packs\":{\"runtime\":\"/r\"},\"app\":\"/nowhere.app\"}");
        // With the state refused no app path is recorded, but build 813 is still found, because
        // the default place is looked at without any help from the state file.
        runTask(model.readState());
        QCOMPARE(model.appPath(), std::nullopt);
        QCOMPARE(model.installed()->build, 813);

        // An app the launcher did not build is not installed.
        QVariantMap foreign = managedInfo();
        foreign.remove(u"VHLauncherManaged"_s);
        // Replaces the property list at the default place, so the same bundle now counts as
        // foreign.
        writeApp(standard, foreign);
        runTask(model.readState());
        QCOMPARE(model.installed(), std::nullopt);
        QVERIFY(!model.managedApp());
        QVERIFY(!model.appNeedsMove());
    }

    void bundleIdentifierPrecedence_data()
    {
        QTest::addColumn<bool>("inApp");
        QTest::addColumn<bool>("inEnvironment");
        QTest::addColumn<bool>("inState");
        QTest::addColumn<QString>("expected");
        // Going down the rows the strongest source is taken away each time, so each row shows what
        // the next one in line gives.
        QTest::addRow("app wins") << true << true << true << u"from.app"_s;
        QTest::addRow("then the environment") << false << true << true << u"from.env"_s;
        QTest::addRow("then the state") << false << false << true << u"from.state"_s;
        QTest::addRow("then the default") << false << false << false << u"org.varnhold.game"_s;
    }
    void bundleIdentifierPrecedence()
    {
        QFETCH(bool, inApp);
        QFETCH(bool, inEnvironment);
        QFETCH(bool, inState);
        QFETCH(QString, expected);
        ModelRig rig;
        QVariantMap info = managedInfo();
        // managedInfo() brings an identifier of its own, which would win in every row if it
        // stayed.
        info.remove(u"CFBundleIdentifier"_s);
        if (inApp)
            info.insert(u"CFBundleIdentifier"_s, u"from.app"_s);
        writeApp(rig.rootPath() + u"Game.noindex/Varnhold.app"_s, info);
        if (inState)
            writeFile(rig.rootPath() + u"build/state.json"_s, "{\"bundle_id\":\"from.state\"}");
        if (inEnvironment)
            qputenv("VH_LAUNCHER_BUNDLE_ID", "from.env");
        LauncherModel &model = rig.makeModel();
        // Already unset before the state is read, yet "from.env" is expected: the variable is
        // taken when the model is made. Unsetting it here also keeps it out of the next row.
        qunsetenv("VH_LAUNCHER_BUNDLE_ID");
        runTask(model.readState());
        QCOMPARE(model.installedBundleID(), expected);
    }

    void updateAnswers_data()
    {
        QTest::addColumn<int>("installedBuild");
        QTest::addColumn<int>("latestBuild");
        QTest::addColumn<int>("revertedFrom"); // -1: none
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("offer");
        QTest::addRow("newer release") << 800 << 812 << -1 << true << true;
        QTest::addRow("same build") << 812 << 812 << -1 << false << false;
        QTest::addRow("older release") << 813 << 812 << -1 << false << false;
        // The latest build, 812, is the very one the user went back from, so it is available but
        // not offered. In the next row 813 is newer than the one left, and the offer returns.
        QTest::addRow("went back from it") << 800 << 812 << 812 << true << false;
        QTest::addRow("newer than the one left") << 800 << 813 << 812 << true << true;
    }
    void updateAnswers()
    {
        QFETCH(int, installedBuild);
        QFETCH(int, latestBuild);
        QFETCH(int, revertedFrom);
        QFETCH(bool, available);
        QFETCH(bool, offer);
        QTemporaryDir releases;
        // The manifest is edited below, so the release is copied first; demoRelease is shared with
        // other tests and has to stay as it is.
        for (const QString &name : QDir(demoRelease).entryList(QDir::Files))
            QFile::copy(demoRelease + u'/' + name, releases.filePath(name));
        editManifest(releases.path(), [&](Manifest &manifest) { manifest.build = latestBuild; });
        ModelRig rig(releases.path());
        writeApp(rig.rootPath() + u"Game.noindex/Varnhold.app"_s,
            managedInfo(u"2.0.0"_s, QString::number(installedBuild)));
        // Without a reverted build no state file is written at all, so those rows also cover a
        // missing file.
        if (revertedFrom >= 0)
            writeFile(rig.rootPath() + u"build/state.json"_s,
                QJsonDocument(QJsonObject {{u"reverted_from"_s, revertedFrom}}).toJson());
        LauncherModel &model = rig.makeModel();
        runTask(model.readState());
        model.refresh();
        QTRY_VERIFY(model.latestManifest());
        QCOMPARE(model.updateAvailable(), available);
        // The offer is narrower than what is available. For builds 800 and 812 with 812 gone back
        // from, the update is available and wants game files, but is not offered.
        QCOMPARE(model.upgrade().offerUpdate, offer);
        // No extracted game files: an offered update needs them.
        QCOMPARE(model.upgrade().needsFiles, available);
        QCOMPARE(model.launcherUpdate(), std::nullopt); // a development build never updates itself
    }

    void launcherUpdateRule_data()
    {
        QTest::addColumn<int>("ownBuild");
        QTest::addColumn<int>("entryBuild");
        QTest::addColumn<bool>("offered");
        QTest::addRow("newer") << 5 << 6 << true;
        QTest::addRow("same") << 6 << 6 << false;
        // Build 0 stands for a development build. Comparing 6 with 0 alone would offer an update,
        // so the rule has to single it out.
        QTest::addRow("development build") << 0 << 6 << false;
    }
    void launcherUpdateRule()
    {
        QFETCH(int, ownBuild);
        QFETCH(int, entryBuild);
        QFETCH(bool, offered);
        Manifest manifest;
        manifest.launcher = Manifest::LauncherAsset {u"3"_s, entryBuild, 1, u"l.zip"_s, {}, {}, 1};
        QCOMPARE(LauncherModel::launcherUpdateFor(ownBuild, manifest).has_value(), offered);
        // Without a manifest there is nothing to compare with, so no update is named whatever the
        // launcher's own build is.
        QCOMPARE(LauncherModel::launcherUpdateFor(ownBuild, std::nullopt), std::nullopt);
    }

    void ownBuildFromTheLauncherBundle_data()
    {
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<int>("expected");
        QTest::addRow("number") << QVariant(u"41"_s) << 41;
        QTest::addRow("signed") << QVariant(u"+41"_s) << 41;
        // Text that is not a number gives 0, the development build, and with that
        // launcherUpdateFor() offers nothing.
        QTest::addRow("letter") << QVariant(u"41b"_s) << 0;
        QTest::addRow("empty") << QVariant(u""_s) << 0;
        // As with the game app, a number stored as an integer does not count; it has to be text.
        QTest::addRow("not a text") << QVariant(41) << 0;
        QTest::addRow("missing") << QVariant() << 0;
    }
    void ownBuildFromTheLauncherBundle()
    {
        QFETCH(QVariant, version);
        QFETCH(int, expected);
        ModelRig rig;
        QVariantMap info;
        // An invalid QVariant stands for a list without the key, which differs from the row where
        // the key holds an empty text.
        if (version.isValid())
            info.insert(u"CFBundleVersion"_s, version);
        LauncherModel::Options options;
        options.ownInfo = info;
        LauncherModel &model = rig.makeModel(options);
        QCOMPARE(model.ownBuild(), expected);
    }

    void feedOverrideAndDefaults_data()
    {
        QTest::addColumn<QString>("environment"); // "-": unset
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("release");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("refused"); // said on standard error
        QTest::addRow("environment") << u"https://a.example/m.json"_s << u"https://b.example/m.json"_s
                                     << false << u"https://a.example/m.json"_s << false;
        // A bad value in the environment does not fall through to the stored address: the override
        // stays empty and the refusal is reported.
        QTest::addRow("environment no url")
            << u"no url"_s << u"https://b.example/m.json"_s << false << u""_s << true;
        QTest::addRow("environment relative path")
            << u"feed/manifest.json"_s << u""_s << false << u""_s << true;
        // The "./" is cleaned out of the path and the space is kept. An absolute path becomes a
        // file URL.
        QTest::addRow("environment absolute path") << u"/srv/my feed/./manifest.json"_s << u""_s << false
                                                   << u"file:///srv/my feed/manifest.json"_s << false;
        // The environment counts in a release too; what a release ignores is the stored setting,
        // as the last row shows.
        QTest::addRow("environment absolute path, release")
            << u"/srv/feed/manifest.json"_s << u""_s << true << u"file:///srv/feed/manifest.json"_s << false;
        QTest::addRow("stored, development")
            << u"-"_s << u"https://b.example/m.json"_s << false << u"https://b.example/m.json"_s << false;
        QTest::addRow("stored path, development") << u"-"_s << u"/srv/feed/manifest.json"_s << false
                                                  << u"file:///srv/feed/manifest.json"_s << false;
        QTest::addRow("stored, release") << u"-"_s << u"https://b.example/m.json"_s << true << u""_s << false;
    }
    void feedOverrideAndDefaults()
    {
        QFETCH(QString, environment);
        QFETCH(QString, stored);
        QFETCH(bool, release);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        ModelRig rig;
        QTemporaryDir settings;
        auto defaults = std::make_shared<platform::UserDefaults>(settings.filePath(u"d.ini"_s));
        defaults->setString(u"VHLauncherFeed"_s, stored);
        // Two further settings are planted here so that the test can see making the model clear
        // them away, whichever feed is used.
        defaults->setString(u"AppFolder"_s, u"/old"_s);
        defaults->setString(u"Channel"_s, u"beta"_s);
        // "-" really unsets the variable, because an empty value would be another case than none
        // at all.
        if (environment == u"-"_s)
            qunsetenv("VH_LAUNCHER_FEED");
        else
            qputenv("VH_LAUNCHER_FEED", environment.toUtf8());
        LauncherModel::Options options;
        options.defaults = defaults;
        // A Trust with a team ID is what makes the model behave as a release in these rows; the
        // others keep the default and count as development.
        if (release)
            options.trust = Trust(QStringLiteral(VH_DEMO_TEAM_ID));
        // Has to be announced before the model is made, since the warning comes from there. It is
        // a check as well: the test fails if the message never arrives.
        if (refused)
            QTest::ignoreMessage(QtWarningMsg,
                qPrintable(u"Varnhold Launcher: VH_LAUNCHER_FEED is not used: \""_s + environment
                    + u"\" is neither an address nor an absolute path"_s));
        LauncherModel &model = rig.makeModel(options);
        // An absent override becomes an empty URL and so an empty text, which is how the table
        // writes "none".
        QCOMPARE(model.feedOverride().value_or(QUrl()).toString(), expected);
        QVERIFY(!defaults->contains(u"AppFolder"_s));
        QVERIFY(!defaults->contains(u"Channel"_s));
        // A release also deletes the stored feed, while a development build keeps it.
        QCOMPARE(defaults->contains(u"VHLauncherFeed"_s), !release);
    }

    void rootFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("root");
        const QString fallback = Paths().root().toLocalFile();
        QTest::addRow("absolute") << QByteArray("/tmp/vh root") << u"/tmp/vh root/"_s;
        QTest::addRow("trailing slash") << QByteArray("/tmp/vh/") << u"/tmp/vh/"_s;
        // A relative value is resolved against the current folder, so the root is absolute in any
        // case, and it ends in a slash.
        QTest::addRow("relative") << QByteArray("vh") << QDir::current().absoluteFilePath(u"vh"_s) + u'/';
        // Never the top of the file system.
        QTest::addRow("empty") << QByteArray("") << fallback;
    }

    void rootFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, root);
        const QByteArray saved = qgetenv("VH_LAUNCHER_ROOT");
        qputenv("VH_LAUNCHER_ROOT", value);
        const QString made = LauncherModel::makePaths().root().toLocalFile();
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and the test root would leak into later tests.
        qputenv("VH_LAUNCHER_ROOT", saved);
        QCOMPARE(made, root);
    }

    void estimates_data()
    {
        using S = StepRow::State;
        QTest::addColumn<QList<StepRow>>("rows");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("eta");
        QList<StepRow> install = Steps::downloadAndEngine();
        // The typical times add up to 755 seconds, or 12.6 minutes, which is shown as 13.
        QTest::addRow("fresh install") << install << 0.0 << u"About 13 min left"_s;
        install[0].state = S::done;
        install[1].state = S::running;
        install[1].done = 3;
        install[1].total = 10;
        // The finished first step and three tenths of the second make 110 of 755 seconds. The 645
        // left are 10.75 minutes, shown as 11.
        QTest::addRow("unpacking 3 of 10") << install << 110.0 / 755.0 << u"About 11 min left"_s;
        QTest::addRow("89 s left") << QList {row(S::waiting, 89)} << 0.0 << u"About 1 min left"_s;
        // Minutes are rounded to the nearest: 90 seconds are 1.5 and give 2, while 89 give 1.
        // Below 60 seconds no time is shown.
        QTest::addRow("90 s left") << QList {row(S::waiting, 90)} << 0.0 << u"About 2 min left"_s;
        QTest::addRow("59 s left") << QList {row(S::waiting, 59)} << 0.0 << u""_s;
        // A running step without a count is taken as 30 percent done: 30 and 100 of 200 seconds
        // make 0.65, and the 70 seconds left round to 1 minute.
        QTest::addRow("running without total")
            << QList {row(S::running, 100), row(S::kept, 100)} << 0.65 << u"About 1 min left"_s;
        QTest::addRow("failed counts as finished") << QList {row(S::failed, 100)} << 1.0 << u""_s;
        // 30 of 10 would be three times the step's weight, so its share stops at 1.
        QTest::addRow("overshoot capped") << QList {row(S::running, 100, 30, 10)} << 1.0 << u""_s;
        // The weights add up to 0 here. The progress is set to 0, where a division would give no
        // number.
        QTest::addRow("no weight") << QList {row(S::done, 0)} << 0.0 << u""_s;
        QTest::addRow("empty list") << QList<StepRow>() << 0.0 << u""_s;
    }
    void estimates()
    {
        QFETCH(QList<StepRow>, rows);
        QFETCH(double, progress);
        QFETCH(QString, eta);
        // The shares are fractions of doubles, so they are compared with a small tolerance.
        QVERIFY(qAbs(Steps::overallProgress(rows) - progress) < 1e-9);
        QCOMPARE(Steps::etaText(rows).value_or(QString()), eta);
        if (rows.isEmpty())
            QCOMPARE(Steps::runningStep(rows), std::nullopt);
    }

    void stepCardCountsFollowTheRows()
    {
        // The card's "N of M steps" comes from the rows themselves, also
        // across a new job's list replacing a finished one.
        StepsModel steps;
        QSignalSpy changed(&steps, &StepsModel::rowsChanged);
        QList<StepRow> finished = Steps::downloadAndEngine();
        for (StepRow &r : finished)
            r.state = StepRow::State::done;
        // A kept step was not run again but still counts as finished, so the card stays at 10 of
        // 10.
        finished[1].state = StepRow::State::kept;
        steps.setRows(finished);
        QCOMPARE(steps.property("count").toInt(), 10);
        QCOMPARE(steps.property("finished").toInt(), 10);
        // The new list is shorter and all of it is waiting, so both numbers have to change
        // together: 9 steps, 0 finished.
        steps.setRows(Steps::engine());
        QCOMPARE(steps.property("count").toInt(), 9);
        QCOMPARE(steps.property("finished").toInt(), 0);
        // Kept adds to the finished count and running does not, so the count becomes 1.
        steps.change(0, [](StepRow &r) { r.state = StepRow::State::kept; });
        steps.change(1, [](StepRow &r) { r.state = StepRow::State::running; });
        QCOMPARE(steps.property("finished").toInt(), 1);
        // Two new lists and at least one later change must each be heard. How many signals come
        // beyond that is left open.
        QVERIFY(changed.count() >= 3);
    }

    void progressIsAnnouncedAFewTimesASecond()
    {
        // A hundred counts in a row: the rows are current at once, the window
        // hears of them at the pace; a change of state is announced at once
        // and carries the counts that waited.
        StepsModel steps;
        steps.setRows(Steps::engine());
        // Watched only after the list is in place, so that signals from setting it are not
        // counted.
        QSignalSpy changed(&steps, &StepsModel::dataChanged);
        steps.change(0, [](StepRow &r) { r.state = StepRow::State::running; });
        QCOMPARE(changed.count(), 1);
        QElapsedTimer clock;
        clock.start();
        for (int done = 1; done <= 100; ++done) {
            // Each round changes two fields in one batch, as an engine report would, and even so
            // must not be announced a hundred times.
            steps.beginBatch();
            steps.change(0, [done](StepRow &r) {
                r.done = done;
                r.total = 100;
            });
            steps.endBatch();
        }
        QCOMPARE(steps.rows()[0].done, 100);
        QCoreApplication::processEvents();
        // Checked only if the loop ended well within one pace. On a slow machine the waiting
        // announcement may rightly have come already.
        if (clock.elapsed() < StepsModel::progressPace - 50)
            QCOMPARE(changed.count(), 1);
        // The last count is announced without another event to carry it.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 5000);
        QCOMPARE(steps.data(steps.index(0), StepsModel::DoneRole).toInt(), 100);

        // A count soon after, then the step's end: the end is announced at
        // once with the count that waited, and nothing comes after it.
        steps.change(0, [](StepRow &r) { r.done = 101; });
        // If the count waited, there are still 2 announcements and the step's end makes 3. If the
        // pace had run out by then, the count was announced itself and the end makes 4.
        const bool waited = changed.count() == 2;
        steps.change(0, [](StepRow &r) { r.state = StepRow::State::done; });
        const int announced = waited ? 3 : 4;
        QCOMPARE(changed.count(), announced);
        QCOMPARE(steps.data(steps.index(0), StepsModel::DoneRole).toInt(), 101);
        // Waits past one full pace, so that a timer left running for the count already delivered
        // would be caught.
        QTest::qWait(StepsModel::progressPace + 100);
        QCOMPARE(changed.count(), announced);
    }

    void failurePages_data()
    {
        using Item = EngineFailure::Item;
        QTest::addColumn<EngineFailure>("failure");
        QTest::addColumn<Phase>("page");
        QTest::addColumn<QString>("damaged");
        const auto failure = [](QList<Item> items, QStringList tail = {}) {
            EngineFailure f;
            f.items = std::move(items);
            f.code = 1;
            f.stderrTail = std::move(tail);
            return f;
        };
        // Damaged game files decide the page even with "busy" first in the list. Of several such
        // messages the last is kept, and the user goes back to the welcome page.
        QTest::addRow("damage beats busy") << failure(
            {{u"busy"_s, u"locked"_s}, {u"game_damaged"_s, u"first"_s}, {u"game_damaged"_s, u"last"_s}})
                                           << Phase::welcome() << u"last"_s;
        // "busy" wins over other errors wherever it stands, and a fixed text replaces the engine's
        // own "locked".
        QTest::addRow("busy") << failure({{u"io"_s, u"x"_s}, {u"busy"_s, u"locked"_s}})
                              << Phase::failed(
                                     u"Another install is running for this game (another copy of the "
                                     u"launcher?). Wait for it to end, then try again."_s)
                              << u""_s;
        // Repeats are found by message and not by kind: two items say "disk full" and one remains.
        // What is left is capitalised and joined with a blank line.
        QTest::addRow("de-duplicated and capitalised") << failure(
            {{u"io"_s, u"disk full"_s}, {std::nullopt, u"disk full"_s}, {u"keys"_s, u"bad keys"_s}})
                                                       << Phase::failed(u"Disk full\n\nBad keys"_s) << u""_s;
        // Blank means empty or just white space. Both blank messages turn into the same sentence
        // about the log, which then appears once.
        QTest::addRow("blank messages name the log")
            << failure({{u"io"_s, u""_s}, {std::nullopt, u" \n "_s}, {u"keys"_s, u"bad keys"_s}})
            << Phase::failed(u"The install engine reported an error without a "
                             u"message. Its log is /r/logs/x.log.\n\nBad keys"_s)
            << u""_s;
        // Without any items the last line that is not blank is quoted. It is not trimmed, which
        // explains the odd spaces in the expected text.
        QTest::addRow("stderr tail") << failure({}, {u"one"_s, u"  the last words "_s, u"   "_s, u""_s})
                                     << Phase::failed(
                                            u"The install engine stopped unexpectedly (code 1):   the last "
                                            u"words . The log has the details."_s)
                                     << u""_s;
        QTest::addRow("empty tail") << failure({})
                                    << Phase::failed(
                                           u"The install engine stopped unexpectedly (code 1). The log has "
                                           u"the details."_s)
                                    << u""_s;
    }
    void failurePages()
    {
        QFETCH(EngineFailure, failure);
        QFETCH(Phase, page);
        QFETCH(QString, damaged);
        const auto judged = LauncherModel::judge(failure, u"/r/logs/x.log"_s);
        QCOMPARE(judged.phase, page);
        QCOMPARE(judged.gameDamaged.value_or(QString()), damaged);
    }

    void networkComesBack()
    {
        ModelRig rig;
        // The host has no such file, so the fetch fails for certain. The variable is set before
        // makeModel() because the feed is chosen there.
        qputenv("VH_LAUNCHER_FEED", rig.host.download(u"missing.json"_s).toString().toUtf8());
        LauncherModel &model = rig.makeModel();
        model.refresh();
        QTRY_VERIFY(model.feedError());
        // The failure starts the watch that brings the next try.
        QVERIFY(model.watchingNetwork());
        // Forgets the failed try, so that the single request counted below can only come from the
        // returning network.
        rig.host.clearRequests();
        // The path has to be lost first, since it is the return from offline that brings the new
        // try.
        model.networkPathUpdate(false);
        QVERIFY(!model.online());
        model.networkPathUpdate(true);
        QVERIFY(model.online());
        QTRY_COMPARE(rig.host.requests().size(), 1);

        // With a release known and no error, a returning network fetches
        // nothing; a start whose fetch worked leaves the path unwatched.
        ModelRig healthy;
        LauncherModel &fine = healthy.makeModel();
        fine.start();
        QTRY_VERIFY(fine.latestManifest());
        QTRY_VERIFY(fine.phase().kind() != Phase::Kind::loading);
        QVERIFY(!fine.watchingNetwork());
        healthy.host.clearRequests();
        fine.networkPathUpdate(false);
        fine.networkPathUpdate(true);
        // Nothing can be waited for when nothing should happen, so a fetch started by mistake gets
        // 300 ms to reach the host.
        QTest::qWait(300);
        QVERIFY(healthy.host.requests().isEmpty());

        // The preview's offline page is a sample: a failed try leaves it offline.
        ModelRig preview;
        qputenv("VH_LAUNCHER_PREVIEW", "offline");
        qputenv("VH_LAUNCHER_FEED", preview.host.download(u"missing.json"_s).toString().toUtf8());
        LauncherModel &sample = preview.makeModel();
        sample.start();
        QVERIFY(!sample.online());
        // The sample page may already show an error of its own. Only a different text proves that
        // the real try was made and failed.
        const std::optional<QString> sampleError = sample.feedError();
        sample.refresh();
        QTRY_VERIFY(sample.feedError() && sample.feedError() != sampleError);
        QVERIFY(!sample.watchingNetwork());
        QVERIFY(!sample.online());
    }

    void aReplacedFetchNeverWrites()
    {
        ModelRig rig;
        rig.host.setFault(u"hang"_s);
        LauncherModel &model = rig.makeModel();
        model.refresh();
        // Lets the first request reach the host while it still hangs; otherwise it might get a
        // normal answer once the fault is lifted.
        QTest::qWait(200);
        rig.host.setFault({});
        // Connected before the second refresh(), so an error written by the cancelled fetch is
        // counted even if a later success clears it.
        QSignalSpy errors(&model, &LauncherModel::feedErrorChanged);
        model.refresh(); // cancels the hanging fetch
        QTRY_VERIFY(model.latestManifest());
        // The cancelled fetch may end after the new one has succeeded, so the count is taken a
        // little later.
        QTest::qWait(200);
        QCOMPARE(errors.count(), 0);
    }

    // Startup shows a page after 8 seconds even when the feed answers after
    // 9; the late answer still lands.
    void startWaitsEightSecondsForTheFeed()
    {
        ModelRig rig;
        SlowProxy proxy(quint16(rig.host.port()), std::chrono::milliseconds(9'000));
        QUrl feed = rig.host.download(u"manifest.json"_s);
        // Just the port changes. The host name stays, so the certificate still fits although the
        // connection passes through the proxy.
        feed.setPort(proxy.port());
        qputenv("VH_LAUNCHER_FEED", feed.toString().toUtf8());
        LauncherModel &model = rig.makeModel();
        QElapsedTimer clock;
        clock.start();
        model.start();
        QTRY_VERIFY_WITH_TIMEOUT(model.phase() != Phase::loading(), 12'000);
        const qint64 left = clock.elapsed();
        // The upper bound lies below the proxy's 9 seconds, so the page cannot have come from the
        // feed's answer. The lower one leaves half a second for timer slack.
        QVERIFY2(left >= 7'500 && left < 8'900, qPrintable(QString::number(left)));
        QCOMPARE(model.phase(), Phase::welcome());
        QVERIFY(!model.latestManifest());
        // The time limit ends the wait for the page and not the fetch itself, so the manifest must
        // still arrive, and without an error.
        QTRY_VERIFY_WITH_TIMEOUT(model.latestManifest(), 20'000);
        QCOMPARE(model.feedError(), std::nullopt);
    }

    // What the window binds to reads the same from QML.
    void qmlReadsTheContract()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        model.setPhase(Phase::failed(u"broken"_s));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The properties are bindings, so QML reads them through the model's meta-object. An
        // absent `installed` has to arrive as undefined, which is what the last property tests.
        component.setData("import QtQml\n"
                          "            QtObject {\n"
                          "                property var model\n"
                          "                property string kind: model.phase.kind\n"
                          "                property string text: model.phase.text\n"
                          "                property bool offer: model.upgrade.offerUpdate\n"
                          "                property int rows: model.steps.rowCount()\n"
                          "                property bool installedAbsent: model.installed === undefined\n"
                          "            }",
            QUrl(u"file:///contract.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The model is passed in at creation, so the bindings never run without it. The object is
        // declared after the engine and the model and is therefore destroyed before both.
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{u"model"_s, QVariant::fromValue(&model)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("kind").toString(), u"failed"_s);
        QCOMPARE(object->property("text").toString(), u"broken"_s);
        QCOMPARE(object->property("offer").toBool(), false);
        QCOMPARE(object->property("installedAbsent").toBool(), true);
        // No property is set on the QML object here; `kind` follows only if changing the phase
        // sends its change signal.
        model.setPhase(Phase::home());
        QCOMPARE(object->property("kind").toString(), u"home"_s);
        const QHash<int, QByteArray> roles = model.steps()->roleNames();
        // Compared as sets because a QHash has no fixed order. A role added, dropped or renamed
        // fails here, before a QML delegate would silently find undefined.
        QCOMPARE(QSet<QByteArray>(roles.cbegin(), roles.cend()),
            (QSet<QByteArray> {"id", "title", "state", "done", "total", "seconds", "typical"}));
    }
};

VH_MODEL_TEST_MAIN(ModelRulesTest)
#include "model_rules_test.moc"
