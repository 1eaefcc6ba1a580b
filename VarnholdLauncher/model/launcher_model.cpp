#include "VarnholdLauncher/model/launcher_model.h"

#include "VarnholdLauncher/model/network_watch.h"
#include "platform/bundle.h"
#include "platform/property_list.h"
#include "platform/regular_file.h"
#include "platform/user_defaults.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>

#include <vh/build_settings.h>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

bool exists(const QUrl &location)
{
    // Something at the path, a dangling link included.
    const QFileInfo info(QDir::cleanPath(location.toLocalFile()));
    return info.exists() || info.isSymLink();
}

std::optional<QVariantMap> ownBundleInfo()
{
    const auto bundle = platform::mainBundlePath();
    if (!bundle)
        return std::nullopt;
    return platform::readPropertyList(*bundle + u"/Contents/Info.plist"_s);
}

// What under the root counts as the game's data.
const QString gameDataEntries[] = {u"data"_s, u"build"_s, u"Game.noindex"_s};

QString standardisedFolder(const QUrl &location)
{
    return QDir::cleanPath(location.toLocalFile());
}

// A feed override is an address with a scheme, or an absolute path, which
// names a manifest on disk. Anything else is refused with the reason.
std::optional<QUrl> feedAddress(const QString &text, QString *refusal = nullptr)
{
    if (QDir::isAbsolutePath(text))
        return QUrl::fromLocalFile(QDir::cleanPath(text));
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    if (refusal)
        *refusal = u"\""_s + text + u"\" is neither an address nor an absolute path"_s;
    return std::nullopt;
}

} // namespace

LauncherModel::LauncherModel(QObject *parent)
    : LauncherModel(Options {}, parent)
{ }

LauncherModel::LauncherModel(Options options, QObject *parent)
    : QObject(parent)
    , m_paths(makePaths())
    , m_trust(options.trust.value_or(Trust::current()))
    , m_defaults(options.defaults ? options.defaults : std::make_shared<platform::UserDefaults>())
    , m_env(QProcessEnvironment::systemEnvironment())
    , m_steps(new StepsModel(this))
    , m_installedBundleID(settings::gameBundleId())
    , m_ownBundle(options.ownBundle ? options.ownBundle : platform::mainBundlePath())
    , m_stopGrace(options.stopGrace)
    , m_gamePoll(options.gamePoll)
    , m_gamePolls(options.gamePolls)
    , m_gameScanLimit(options.gameScanLimit)
    , m_beforeGameScan(options.beforeGameScan)
    , m_stateReadLimit(options.stateReadLimit)
    , m_beforeDiskLook(options.beforeDiskLook)
    , m_session(new QNetworkAccessManager(this))
    , m_releaseHost(options.releaseHost)
    , m_transferIdleLimit(options.transferIdleLimit)
{
    const auto info = options.ownInfo ? options.ownInfo : ownBundleInfo();
    if (info) {
        const QVariant build = info->value(u"CFBundleVersion"_s);
        if (build.typeId() == QMetaType::QString)
            m_ownBuild = AppInfo::parseInteger(build.toString()).value_or(0);
    }
    // Keys of earlier versions; a release build also never keeps a feed override.
    m_defaults->remove(u"AppFolder"_s);
    m_defaults->remove(u"Channel"_s);
    if (m_trust.team())
        m_defaults->remove(u"VHLauncherFeed"_s);
    // An override that cannot be used is said once, where the person who set
    // it looks; the feed then asks the release host as if none were set.
    if (m_env.contains(u"VH_LAUNCHER_FEED"_s)) {
        QString refusal;
        if (!feedAddress(m_env.value(u"VH_LAUNCHER_FEED"_s), &refusal))
            qWarning().noquote() << u"Varnhold Launcher: VH_LAUNCHER_FEED is not used:"_s << refusal;
    }
    connect(m_steps, &StepsModel::rowsChanged, this, &LauncherModel::inputsChanged);
    connect(m_steps, &StepsModel::clockTicked, this, &LauncherModel::inputsChanged);
}

LauncherModel::~LauncherModel()
{
    if (m_refreshTask)
        m_refreshTask->cancel();
    if (m_job)
        m_job->cancel();
    if (m_engineRun)
        m_engineRun->terminate();
}

QString LauncherModel::notUtf8Text()
{
    return u"The name of this file or of a folder above it is not valid UTF-8, so it cannot be passed on "
           u"unchanged. Rename it, then choose it again"_s;
}

std::optional<QString> LauncherModel::unusableRoot()
{
    // The root comes from the first of these that is set; Qt would turn the
    // bytes of a name that is not UTF-8 into U+FFFD and work in a folder of
    // another name.
    for (const char *name : {"VH_LAUNCHER_ROOT", "XDG_DATA_HOME", "HOME"}) {
        const QByteArray value = qgetenv(name);
        if (value.isEmpty())
            continue;
        if (Paths::isUtf8(value))
            return std::nullopt;
        return QString::fromLatin1(name) + u" names the folder "_s + QString::fromUtf8(value)
            + u", which is not valid UTF-8; the launcher would work in a folder of another name. Name a "
              u"folder whose path is valid UTF-8"_s;
    }
    return std::nullopt;
}

Paths LauncherModel::makePaths()
{
    // An empty value counts as none: made into a folder it would be "/", and
    // the launcher would download into, and remove game data from, the top
    // of the file system. A relative one is taken from the working folder.
    const QString root = qEnvironmentVariable("VH_LAUNCHER_ROOT");
    if (root.isEmpty())
        return Paths();
    QString path = QDir(root).absolutePath();
    if (!path.endsWith(u'/'))
        path += u'/';
    return Paths(QUrl::fromLocalFile(path));
}

// --- Change announcements ----------------------------------------------

void LauncherModel::inputsChanged()
{
    if (m_changeDepth > 0) {
        m_derivedDirty = true;
        return;
    }
    emit derivedChanged();
}

void LauncherModel::beginChanges()
{
    ++m_changeDepth;
    m_steps->beginBatch();
}

void LauncherModel::endChanges()
{
    m_steps->endBatch();
    if (--m_changeDepth > 0)
        return;
    if (std::exchange(m_derivedDirty, false))
        emit derivedChanged();
}

void LauncherModel::setPhase(Phase phase)
{
    store(m_phase, std::move(phase), &LauncherModel::phaseChanged);
}

void LauncherModel::setQuitGamePrompt(bool shown)
{
    store(m_quitGamePrompt, shown, &LauncherModel::quitGamePromptChanged);
}

void LauncherModel::setStopping(bool stopping)
{
    store(m_stopping, stopping, &LauncherModel::stoppingChanged);
}

void LauncherModel::setJob(std::optional<TaskHandle<>> job, std::optional<Job> kind)
{
    const bool changed = m_job.has_value() != job.has_value() || m_jobKind != kind;
    m_job = std::move(job);
    m_jobKind = kind;
    if (changed) {
        emit jobChanged();
        inputsChanged();
    }
}

// --- Startup ------------------------------------------------------------

void LauncherModel::start()
{
    // The task runs on by itself; its frame goes when it ends.
    startTask();
}

QCoro::Task<> LauncherModel::startTask()
{
    if (m_env.contains(u"VH_LAUNCHER_PREVIEW"_s)) {
        showPreview(m_env.value(u"VH_LAUNCHER_PREVIEW"_s));
        co_return;
    }
    // Startup waits for the feed and for jobs; a model that is gone by then
    // (a window closed during startup) must not be touched again.
    const QPointer<LauncherModel> self(this);
    notePutBack();
    {
        // A walk of a whole app folder: on the pool, never in the window's way.
        QFuture<void> tidied = QtConcurrent::run(&LauncherModel::tidyPrevious, m_paths);
        co_await tidied;
        if (!self)
            co_return;
    }
    co_await readState();
    if (!self)
        co_return;
    if (appNeedsMove()) {
        relocate();
        co_await jobEnded();
        if (!self)
            co_return;
    }

    const std::optional<QString> autorunJob = m_env.contains(u"VH_LAUNCHER_AUTORUN"_s)
        ? std::optional(m_env.value(u"VH_LAUNCHER_AUTORUN"_s))
        : std::nullopt;
    if (autorunJob)
        co_await refreshFeed(std::nullopt);
    else
        co_await refreshFeed(startFeedLimit);
    if (!self)
        co_return;

    if (!autorunJob || *autorunJob == u"selfupdate"_s) {
        const bool handedOver = co_await startSelfUpdate(autorunJob);
        if (handedOver || !self)
            co_return;
    }

    if (m_phase == Phase::loading())
        setPhase(m_installed ? Phase::home() : Phase::welcome());

    if (autorunJob && *autorunJob != u"selfupdate"_s)
        co_await autorun(*autorunJob);
}

void LauncherModel::tidyPrevious(const Paths &paths)
{
    // Best effort throughout: a failure leaves the old place as it was.
    const QString legacy = QDir::cleanPath(paths.legacyPreviousApp().toLocalFile());
    const QString current = QDir::cleanPath(paths.previousApp().toLocalFile());
    if (!exists(paths.legacyPreviousApp()))
        return;
    if (exists(paths.previousApp())) {
        QFileInfo(legacy).isDir() && !QFileInfo(legacy).isSymLink() ? (void)QDir(legacy).removeRecursively()
                                                                    : (void)QFile::remove(legacy);
    } else {
        QDir().mkpath(QFileInfo(current).path());
        QDir().rename(legacy, current);
    }
    const QString oldFolder = QFileInfo(legacy).path();
    QDir folder(oldFolder);
    if (folder.exists()
        && folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        QDir().rmdir(oldFolder);
}

// --- Reading the installed state ---------------------------------------

QUrl LauncherModel::defaultAppLocation() const
{
    return Paths::append(m_paths.gameApps(), u"Varnhold.app"_s);
}

QUrl LauncherModel::currentAppLocation() const
{
    return m_appPath.value_or(defaultAppLocation());
}

bool LauncherModel::managed(const QUrl &app)
{
    return AppInfo::isManaged(AppInfo::read(app));
}

LauncherModel::StateRead LauncherModel::gatherState(const Paths &paths)
{
    StateRead read;
    read.state = StateFile::read(paths.state());
    const QUrl fallback = Paths::append(paths.gameApps(), u"Varnhold.app"_s);
    read.app = read.state ? read.state->app : std::nullopt;
    if (read.app && !exists(*read.app) && managed(fallback))
        read.app = fallback;
    read.info = AppInfo::read(read.app.value_or(fallback));
    read.managedApp = AppInfo::isManaged(read.info);
    // Only a folder can be gone back to: a file or a dangling link where the
    // previous app belongs is no previous copy.
    const auto usable = [](const QUrl &app) { return QFileInfo(QDir::cleanPath(app.toLocalFile())).isDir(); };
    read.canRevert = usable(paths.previousApp()) || usable(paths.legacyPreviousApp());
    read.hasGameFiles = paths.hasGameFiles();
    read.hasGameData = std::any_of(std::begin(gameDataEntries), std::end(gameDataEntries),
        [&](const QString &entry) { return exists(Paths::append(paths.root(), entry)); });
    read.hasLogs = QFileInfo(paths.logs().toLocalFile()).isDir();
    return read;
}

QCoro::Task<> LauncherModel::readState()
{
    const QPointer<LauncherModel> self(this);
    // The app and the game files may lie on a mount that stops answering:
    // the read runs on a thread of its own, and one that does not end in
    // time counts as a state that cannot be read.
    // Named, not a temporary of the co_await: GCC 12 may destroy those twice.
    auto gather = [paths = m_paths, hook = m_beforeDiskLook] {
        if (hook)
            hook();
        return gatherState(paths);
    };
    std::optional<StateRead> read = co_await runBounded(std::move(gather), m_stateReadLimit);
    if (!self)
        co_return;
    if (!read)
        qWarning().noquote() << u"Varnhold Launcher: the installed state could not be read within"_s
                             << m_stateReadLimit.count() << u"ms"_s;
    applyState(read.value_or(StateRead {}));
}

void LauncherModel::applyState(const StateRead &read)
{
    beginChanges();
    const std::optional<StateFile> &state = read.state;
    store(m_appPath, read.app, &LauncherModel::inputsChanged);
    store(m_installed, AppInfo::installed(read.info), &LauncherModel::installedChanged);
    store(m_packs, state ? state->packs : std::nullopt, &LauncherModel::packsChanged);

    QString bundle = settings::gameBundleId();
    const QVariant own = read.info ? read.info->value(u"CFBundleIdentifier"_s) : QVariant();
    if (own.typeId() == QMetaType::QString)
        bundle = own.toString();
    else if (const auto fromEnv = bundleID())
        bundle = *fromEnv;
    else if (state && state->bundleID)
        bundle = *state->bundleID;
    store(m_installedBundleID, bundle, &LauncherModel::inputsChanged);

    store(m_revertedFrom, state ? state->revertedFrom : std::nullopt, &LauncherModel::revertedFromChanged);
    store(m_canRevert, read.canRevert, &LauncherModel::canRevertChanged);
    store(m_hasGameFiles, read.hasGameFiles, &LauncherModel::hasGameFilesChanged);
    m_managedApp = read.managedApp;
    m_hasGameData = read.hasGameData;
    m_hasLogs = read.hasLogs;
    // The disk answers (managedApp, hasGameData, canShowLog) may have changed too.
    inputsChanged();
    endChanges();
}

std::optional<int> LauncherModel::packBuild(const QUrl &folder)
{
    const platform::FileContents contents = platform::readRegularFile(
        Paths::append(folder, u"manifest.json"_s).toLocalFile(), platform::fileLimit::manifest);
    if (!contents.ok())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(contents.bytes);
    const QJsonValue build = document.object().value(u"build"_s);
    if (!document.isObject() || !build.isDouble())
        return std::nullopt;
    const double number = build.toDouble();
    if (number != double(qint64(number)))
        return std::nullopt;
    return int(number);
}

// --- Derived answers -----------------------------------------------------

std::optional<QUrl> LauncherModel::feedOverride() const
{
    if (m_env.contains(u"VH_LAUNCHER_FEED"_s))
        return feedAddress(m_env.value(u"VH_LAUNCHER_FEED"_s));
    if (!m_trust.team()) {
        if (const auto stored = m_defaults->string(u"VHLauncherFeed"_s))
            return feedAddress(*stored);
    }
    return std::nullopt;
}

std::optional<QString> LauncherModel::bundleID() const
{
    if (!m_env.contains(u"VH_LAUNCHER_BUNDLE_ID"_s))
        return std::nullopt;
    return m_env.value(u"VH_LAUNCHER_BUNDLE_ID"_s);
}

bool LauncherModel::updateAvailable() const
{
    return m_latest && m_installed && m_latest->installable() && m_latest->runsOnThisMac()
        && m_installed->build < m_latest->build;
}

UpgradePlan LauncherModel::upgrade() const
{
    return UpgradePlan(updateAvailable(), m_latest ? std::optional(m_latest->build) : std::nullopt,
        m_revertedFrom, m_hasGameFiles, m_gameDamaged.has_value());
}

std::optional<Manifest::LauncherAsset> LauncherModel::launcherUpdateFor(
    int ownBuild, const std::optional<Manifest> &latest, int putBackBuild)
{
    if (ownBuild < 1 || !latest || !latest->launcher)
        return std::nullopt;
    if (ownBuild < latest->launcher->build && putBackBuild < latest->launcher->build)
        return latest->launcher;
    return std::nullopt;
}

std::optional<Manifest::LauncherAsset> LauncherModel::launcherUpdate() const
{
    return launcherUpdateFor(m_ownBuild, m_latest, m_putBackBuild);
}

bool LauncherModel::managedApp() const
{
    return m_managedApp;
}

bool LauncherModel::appNeedsMove() const
{
    if (!m_installed || !managedApp())
        return false;
    const QString holder = QFileInfo(standardisedFolder(currentAppLocation())).path();
    return holder != standardisedFolder(m_paths.gameApps());
}

bool LauncherModel::hasGameData() const
{
    return m_hasGameData;
}

// --- QML forms -------------------------------------------------------------

QVariant LauncherModel::installedValue() const
{
    if (!m_installed)
        return {};
    return QVariantMap {{u"version"_s, m_installed->version}, {u"build"_s, m_installed->build}};
}

QVariant LauncherModel::latestValue() const
{
    if (!m_latest)
        return {};
    QVariantMap map {{u"version"_s, m_latest->version}, {u"build"_s, m_latest->build},
        {u"notes"_s, m_latest->notes}, {u"date"_s, m_latest->date}, {u"commit"_s, m_latest->commit},
        {u"macosMin"_s, m_latest->macosMin}, {u"runtimeSize"_s, m_latest->runtime.size},
        {u"toolsSize"_s, m_latest->tools.size}};
    if (m_latest->launcher)
        map.insert(u"minLauncherBuild"_s, m_latest->launcher->minBuild);
    return map;
}

QVariant LauncherModel::latestURLValue() const
{
    return m_latestURL ? QVariant(*m_latestURL) : QVariant();
}

QVariant LauncherModel::packsValue() const
{
    if (!m_packs)
        return {};
    return QVariantMap {{u"runtime"_s, m_packs->runtime}, {u"tools"_s, m_packs->tools}};
}

QVariant LauncherModel::revertedFromValue() const
{
    return m_revertedFrom ? QVariant(*m_revertedFrom) : QVariant();
}

QVariant LauncherModel::launcherUpdateValue() const
{
    const auto entry = launcherUpdate();
    if (!entry)
        return {};
    return QVariantMap {{u"version"_s, entry->version}, {u"build"_s, entry->build}, {u"name"_s, entry->name},
        {u"minBuild"_s, entry->minBuild}};
}

QVariant LauncherModel::runningStepValue() const
{
    const auto step = runningStep();
    return step ? QVariant(step->id) : QVariant();
}

} // namespace vh
