#include "model_fixture.h"

#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

namespace vh::test {

using namespace Qt::StringLiterals;

QUrl demoFile(const QString &name)
{
    return QUrl::fromLocalFile(demoGame + name);
}
QUrl demoBase()
{
    return demoFile(u"Thornkeep [0100491837262000][v0].nsp"_s);
}
QUrl demoUpdate()
{
    return demoFile(u"Thornkeep [0100491837262800][v2293760].nsp"_s);
}
QUrl demoDlc()
{
    return demoFile(u"Thornkeep Gravewind [0100491837263001].nsp"_s);
}
QUrl demoKeys()
{
    return demoFile(u"prod.keys"_s);
}

QByteArray vhctl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VH_VHCTL), arguments);
    if (!process.waitForFinished(300'000) || process.exitCode() != 0)
        qFatal("vhctl %s failed: %s", qPrintable(arguments.join(u' ')),
            process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

namespace {
const QString keyDir = QStringLiteral(VH_DEMO_KEY_DIR);

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry :
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}
} // namespace

void makeRelease(const QString &folder, const ReleaseOptions &release)
{
    QDir().mkpath(folder);
    QString engine = release.engineDir;
    QTemporaryDir scratch;
    if (release.bulk > 0) {
        engine = scratch.path() + u"/engine"_s;
        copyTree(release.engineDir, engine);
        QFile bulk(engine + u"/filler.py"_s);
        if (!bulk.open(QIODevice::WriteOnly))
            qFatal("cannot write the filler");
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < release.bulk; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(
                reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            bulk.write(chunk);
        }
    }
    const QString runtime = folder + u"/runtime-"_s + release.version + u".tar.gz"_s;
    const QString tools = folder + u"/tools-"_s + release.version + u".tar.gz"_s;
    QStringList signing;
    if (release.signedPacks)
        signing = {u"--team"_s, QStringLiteral(VH_DEMO_TEAM_ID), u"--key"_s, keyDir + u"/team.secret"_s};
    vhctl(QStringList {u"pack"_s, u"runtime"_s, u"--version"_s, release.version, u"--build"_s,
              QString::number(release.build), u"--engine"_s, engine, u"--out"_s, runtime}
        + signing);
    vhctl(QStringList {u"pack"_s, u"tools"_s, u"--version"_s, release.version, u"--out"_s, tools} + signing);
    QStringList manifest {u"manifest"_s, u"--version"_s, release.version, u"--build"_s,
        QString::number(release.build), u"--runtime"_s, runtime, u"--runtime-version"_s, release.version,
        u"--tools"_s, tools, u"--tools-version"_s, release.version, u"--macos-min"_s, u"3.0"_s,
        u"--product"_s, u"Varnhold"_s, u"--out"_s, folder + u"/manifest.json"_s};
    if (release.signedPacks)
        manifest += {u"--team-id"_s, QStringLiteral(VH_DEMO_TEAM_ID)};
    vhctl(manifest);
    editManifest(
        folder, release.edit ? release.edit : [](Manifest &) {});
}

void editManifest(const QString &folder, const std::function<void(Manifest &)> &edit)
{
    const QString path = folder + u"/manifest.json"_s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no manifest in %s", qPrintable(folder));
    Manifest manifest = Manifest::decode(file.readAll());
    file.close();
    edit(manifest);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(manifest.encode(true));
    file.close();
    vhctl({u"sign-manifest"_s, path, u"--key"_s, keyDir + u"/manifest.secret"_s});
}

void trustHost(const ReleaseHost &host)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(host.certificateFile());
    QSslConfiguration::setDefaultConfiguration(config);
}

ModelRig::ModelRig(const QString &releaseFolder, double stepDelay)
    : host(releaseFolder)
{
    trustHost(host);
    qputenv("VH_LAUNCHER_ROOT", m_root.path().toUtf8());
    qputenv("VH_LAUNCHER_FEED", host.download(u"manifest.json"_s).toString().toUtf8());
    qputenv("VH_ENGINE_STEP_DELAY", QByteArray::number(stepDelay));
    qunsetenv("VH_LAUNCHER_AUTORUN");
    qunsetenv("VH_LAUNCHER_PREVIEW");
    qunsetenv("VH_LAUNCHER_BUNDLE_ID");
}

ModelRig::~ModelRig()
{
    if (model && model->jobRunning()) {
        model->cancel();
        waitForJob(30'000);
    }
    model.reset();
}

LauncherModel &ModelRig::makeModel(LauncherModel::Options options)
{
    if (!options.defaults)
        options.defaults = std::make_shared<platform::UserDefaults>(m_settings.filePath(u"defaults.ini"_s));
    model = std::make_unique<LauncherModel>(std::move(options));
    return *model;
}

bool ModelRig::waitForJob(int milliseconds)
{
    return QTest::qWaitFor([this] { return !model->lookingForGame() && !model->jobRunning(); }, milliseconds);
}

bool ModelRig::jobStarted(int milliseconds)
{
    (void)QTest::qWaitFor([this] { return !model->lookingForGame(); }, milliseconds);
    return model->jobRunning();
}

Paths ModelRig::paths() const
{
    return Paths(QUrl::fromLocalFile(rootPath()));
}

bool chooseDemoFiles(LauncherModel &model)
{
    model.choose(demoBase(), Slot::base);
    model.choose(demoUpdate(), Slot::update);
    model.choose(demoKeys(), Slot::keys);
    return QTest::qWaitFor([&] { return !model.isCheckingAny(); }, 30'000) && model.gameInputReady();
}

Phase installAndWait(ModelRig &rig)
{
    if (!chooseDemoFiles(*rig.model))
        return Phase::failed(u"the demo files were not accepted"_s);
    rig.model->install();
    if (!rig.jobStarted() || !rig.waitForJob())
        return Phase::failed(u"no job ran"_s);
    return rig.model->phase();
}

} // namespace vh::test
