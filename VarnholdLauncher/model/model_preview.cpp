// Preview mode: the window shows one of a fixed set of sample states, for
// screenshots and for the window's own tests. Nothing here reads or writes
// the disk or asks the feed; the properties are set directly.

#include "VarnholdLauncher/model/launcher_model.h"
#include "core/storage/errors.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace vh {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The system minimum is one every machine meets: the system version here is
// the kernel's release, which a Mac's version number would never match.
const char sampleReleaseText[] = R"json({
  "schema": 1,
  "version": "2.0.1",
  "build": 800,
  "commit": "abc1234",
  "date": "2026-11-06",
  "macos_min": "1.0",
  "chain": "",
  "product": "",
  "runtime": {"name": "r", "version": "2.0.1", "sha256": "", "size": 0},
  "tools": {"name": "t", "version": "1", "sha256": "", "size": 0},
  "notes": "This release makes the first start faster and the shaders sharper on every computer.\n\n## What's new\n\n- **Faster first start:** the shaders are translated once, in the background.\n- **Sharper water:** reflections keep their detail at every window size.\n- **Steadier saves:** a save that is interrupted no longer loses the slot."
})json";

QList<StepRow> sampleSteps()
{
    QList<StepRow> rows = Steps::downloadAndEngine();
    const std::pair<const char16_t *, double> finished[]
        = {{u"download", 14}, {u"unpack", 160}, {u"product", 13}, {u"packs", 21}};
    for (auto &row : rows) {
        for (const auto &[id, seconds] : finished)
            if (row.id == QStringView(id)) {
                row.state = StepRow::State::done;
                row.seconds = seconds;
            }
        if (row.id == u"shaders"_s) {
            row.state = StepRow::State::running;
            row.done = 4224;
            row.total = 6927;
        }
    }
    return rows;
}

// Gives the first visible window of the application `size` and centres it
// on its screen.
void resizeFirstWindow(QSizeF size)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        QRect frame(QPoint(), size.toSize());
        if (QScreen *screen = window->screen())
            frame.moveCenter(screen->availableGeometry().center());
        window->setGeometry(frame);
        window->requestActivate();
        return;
    }
}

} // namespace

std::optional<Manifest> LauncherModel::sampleRelease()
{
    try {
        return Manifest::decode(QByteArray(sampleReleaseText));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QSizeF> LauncherModel::previewSize(const QString &value)
{
    QList<double> numbers;
    for (const QString &piece : value.split(u'x', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    return QSizeF(numbers[0], numbers[1]);
}

void LauncherModel::showPreview(const QString &state)
{
    const std::optional<Manifest> sample = sampleRelease();

    if (m_env.contains(u"VH_LAUNCHER_PREVIEW_SIZE"_s)) {
        if (const auto size = previewSize(m_env.value(u"VH_LAUNCHER_PREVIEW_SIZE"_s))) {
            // Late enough for the window to have been shown and placed.
            QTimer::singleShot(300ms, this, [size = *size] { resizeFirstWindow(size); });
        }
    }

    beginChanges();
    const auto installAt = [this](QString version, int build) {
        store(m_installed, std::optional(InstalledGame {std::move(version), build}),
            &LauncherModel::installedChanged);
    };
    const auto knowSample = [&] { store(m_latest, sample, &LauncherModel::latestChanged); };
    const auto runSampleJob = [this](bool stopping) {
        store(m_working, u"Installing"_s, &LauncherModel::workingChanged);
        setStopping(stopping);
        m_steps->setRows(sampleSteps());
        // A job that has already ended yet stays recorded: the window treats
        // it as running, and no job body ever runs.
        setJob(TaskHandle<>::start([](std::stop_token) -> QCoro::Task<> { co_return; }), Job::install);
        setPhase(Phase::working());
    };

    if (state == u"working"_s || state == u"stopping"_s) {
        runSampleJob(state == u"stopping"_s);
    } else if (state == u"home"_s || state == u"current"_s || state == u"reverted"_s || state == u"game"_s) {
        if (state == u"current"_s)
            installAt(u"2.0.1"_s, 800);
        else
            installAt(u"2.0.0"_s, 765);
        knowSample();
        store(m_canRevert, true, &LauncherModel::canRevertChanged);
        if (state == u"reverted"_s)
            store(m_revertedFrom, std::optional(800), &LauncherModel::revertedFromChanged);
        if (state == u"game"_s)
            setQuitGamePrompt(true);
        setPhase(Phase::home());
    } else if (state == u"empty"_s) {
        knowSample();
        setPhase(Phase::welcome());
    } else if (state == u"offline"_s) {
        store(m_feedError, std::optional(LauncherError::offline().errorDescription()),
            &LauncherModel::feedErrorChanged);
        store(m_online, false, &LauncherModel::onlineChanged);
        setPhase(Phase::welcome());
    } else if (state == u"continue"_s || state == u"damaged"_s) {
        knowSample();
        store(m_hasGameFiles, true, &LauncherModel::hasGameFilesChanged);
        if (state == u"damaged"_s)
            store(m_gameDamaged,
                std::optional(u"RomFS/data/04-00000002.data is damaged (1,000 bytes instead of 8,915,855)"_s),
                &LauncherModel::gameDamagedChanged);
        setPhase(Phase::welcome());
    } else if (state == u"failed"_s) {
        setPhase(Phase::failed(u"The game files in the folder you chose are not from version 1.0.35.0 "
                               u"(ExeFS/main does not match). Choose the files of the 1.0.35.0 update."_s));
    } else {
        knowSample();
        // Set, not chosen: no file is opened or checked.
        set(Slot::base, QUrl::fromLocalFile(u"/Volumes/Games/Thornkeep [0100491837262000][v0].nsp"_s));
        set(Slot::update,
            QUrl::fromLocalFile(u"/Volumes/Games/Thornkeep [0100491837262800][v2228224].nsp"_s));
        set(Slot::keys, QUrl::fromLocalFile(u"/Users/player/.switch/prod.keys"_s));
        setVerdicts({
            {Slot::base, GameFileCheck::Verdict::ok(u"Base game, title 0100491837262000"_s)},
            {Slot::update,
                GameFileCheck::Verdict::ok(u"Update, title 0100491837262800 · version checked at install"_s)},
            {Slot::keys,
                GameFileCheck::Verdict::note(
                    u"Console keys, 412 entries; 2 lines of the wrong length will be skipped"_s)},
        });
        setPhase(Phase::welcome());
    }
    endChanges();
}

} // namespace vh
