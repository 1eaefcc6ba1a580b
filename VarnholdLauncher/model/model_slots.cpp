// The user's file slots: what is chosen, the background checks and their
// verdicts, and whether the chosen set is enough to install.

#include "VarnholdLauncher/model/launcher_model.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

Slot slotOf(PackageKind kind)
{
    switch (kind) {
    case PackageKind::base:
        return Slot::base;
    case PackageKind::update:
        return Slot::update;
    case PackageKind::dlc:
        return Slot::dlc;
    }
    return Slot::base;
}

GameFileCheck::Verdict runCheck(Slot slot, const QUrl &url)
{
    if (url.isLocalFile() && !Paths::hasUtf8Path(url))
        return GameFileCheck::Verdict::wrong(LauncherModel::notUtf8Text());
    switch (slot) {
    case Slot::base:
        return GameFileCheck::package(url, PackageKind::base);
    case Slot::update:
        return GameFileCheck::package(url, PackageKind::update);
    case Slot::dlc:
        return GameFileCheck::package(url, PackageKind::dlc);
    case Slot::keys:
        return GameFileCheck::keys(url);
    case Slot::folder:
        return GameFileCheck::folder(url);
    }
    return GameFileCheck::Verdict::wrong(u"unknown slot"_s);
}

} // namespace

LauncherModel::Signal LauncherModel::slotSignal(Slot slot) const
{
    switch (slot) {
    case Slot::base:
        return &LauncherModel::baseGameChanged;
    case Slot::update:
        return &LauncherModel::gameUpdateChanged;
    case Slot::dlc:
        return &LauncherModel::dlcChanged;
    case Slot::keys:
        return &LauncherModel::keysChanged;
    case Slot::folder:
        return &LauncherModel::folderChanged;
    }
    return &LauncherModel::baseGameChanged;
}

std::optional<QUrl> LauncherModel::url(Slot slot) const
{
    const auto found = m_slots.constFind(slot);
    if (found == m_slots.constEnd())
        return std::nullopt;
    return *found;
}

QUrl LauncherModel::url(const QString &slot) const
{
    const auto which = slotNamed(slot);
    return which ? url(*which).value_or(QUrl()) : QUrl();
}

void LauncherModel::set(const QString &slot, const QUrl &url)
{
    if (const auto which = slotNamed(slot))
        set(*which, url.isEmpty() ? std::nullopt : std::optional(url));
}

void LauncherModel::choose(const QString &slot, const QUrl &url)
{
    const auto which = slotNamed(slot);
    if (which && !url.isEmpty())
        choose(url, *which);
}

void LauncherModel::setVerdicts(QHash<Slot, GameFileCheck::Verdict> verdicts)
{
    store(m_verdicts, std::move(verdicts), &LauncherModel::verdictsChanged);
}

void LauncherModel::setChecking(QSet<Slot> checking)
{
    store(m_checking, std::move(checking), &LauncherModel::checkingChanged);
}

void LauncherModel::set(Slot slot, std::optional<QUrl> url)
{
    beginChanges();
    QHash<Slot, QUrl> filled = m_slots;
    if (url)
        filled.insert(slot, *url);
    else
        filled.remove(slot);
    store(m_slots, std::move(filled), slotSignal(slot));
    if (!url) {
        auto verdicts = m_verdicts;
        verdicts.remove(slot);
        setVerdicts(std::move(verdicts));
        auto checking = m_checking;
        checking.remove(slot);
        setChecking(std::move(checking));
    }
    endChanges();
}

void LauncherModel::choose(const QUrl &url, Slot slot)
{
    beginChanges();
    set(slot, url);
    auto verdicts = m_verdicts;
    verdicts.remove(slot);
    setVerdicts(std::move(verdicts));
    auto checking = m_checking;
    checking.insert(slot);
    setChecking(std::move(checking));
    // Packages with a key file, or one extracted folder: never both.
    if (slot == Slot::folder) {
        for (const Slot other : {Slot::base, Slot::update, Slot::dlc, Slot::keys})
            set(other, std::nullopt);
    } else {
        set(Slot::folder, std::nullopt);
    }
    endChanges();
    check(slot, url);
}

QCoro::Task<> LauncherModel::check(Slot slot, QUrl url)
{
    // The checks read large files: always on the thread pool. The verdict
    // comes back to the main thread, and not at all once the model is gone.
    // Awaited rather than continued with QFuture::then(this, ...), whose
    // continuation would post to the model from the pool's thread while
    // the model may be being destroyed.
    const QPointer<LauncherModel> self(this);
    QFuture<GameFileCheck::Verdict> checking = QtConcurrent::run(runCheck, slot, url);
    const GameFileCheck::Verdict verdict = co_await checking;
    if (!self)
        co_return;
    // Always through the event loop: a quick check may be over before it is
    // awaited, and would otherwise land inside choose() itself, before the
    // caller sees the slot as checking.
    QMetaObject::invokeMethod(
        this, [this, slot, url, verdict] { applyVerdict(slot, url, verdict); }, Qt::QueuedConnection);
}

void LauncherModel::applyVerdict(Slot slot, const QUrl &url, const GameFileCheck::Verdict &verdict)
{
    // A verdict for a file that is no longer in its slot is dropped.
    if (this->url(slot) != url)
        return;
    beginChanges();
    auto checking = m_checking;
    checking.remove(slot);
    setChecking(std::move(checking));
    if (verdict.kind() == GameFileCheck::Verdict::Kind::elsewhere && verdict.packageKind()) {
        const Slot target = slotOf(*verdict.packageKind());
        if (!this->url(target)) {
            set(slot, std::nullopt);
            choose(url, target);
        } else {
            auto verdicts = m_verdicts;
            verdicts.insert(slot,
                GameFileCheck::Verdict::wrong(verdict.text() + u", and that selector already has a file"_s));
            setVerdicts(std::move(verdicts));
        }
    } else {
        auto verdicts = m_verdicts;
        verdicts.insert(slot, verdict);
        setVerdicts(std::move(verdicts));
    }
    endChanges();
}

std::optional<GameFileCheck::Verdict> LauncherModel::verdict(Slot slot) const
{
    const auto found = m_verdicts.constFind(slot);
    if (found == m_verdicts.constEnd())
        return std::nullopt;
    return *found;
}

QList<QUrl> LauncherModel::packages() const
{
    QList<QUrl> list;
    for (const Slot slot : {Slot::base, Slot::update, Slot::dlc}) {
        if (const auto chosen = url(slot))
            list.append(*chosen);
    }
    return list;
}

Engine::Input LauncherModel::gameInput() const
{
    if (const auto chosen = url(Slot::folder))
        return Engine::Input::fromFolder(*chosen);
    const QList<QUrl> list = packages();
    if (const auto keyFile = url(Slot::keys); keyFile && !list.isEmpty())
        return Engine::Input::fromPackages(list, *keyFile);
    return Engine::Input::nothing();
}

bool LauncherModel::gameInputReady() const
{
    if (!m_checking.isEmpty())
        return false;
    const auto acceptable = [this](Slot slot) {
        const auto found = verdict(slot);
        return found && found->accepts();
    };
    if (url(Slot::folder))
        return acceptable(Slot::folder);
    const auto base = url(Slot::base);
    if (!base || !acceptable(Slot::base))
        return false;
    if (!url(Slot::keys) || !acceptable(Slot::keys))
        return false;
    if (url(Slot::update)) {
        if (!acceptable(Slot::update))
            return false;
    } else if (QFileInfo(base->path()).suffix().compare(u"xci"_s, Qt::CaseInsensitive) != 0) {
        // Only a cartridge image may stand without the update package.
        return false;
    }
    if (url(Slot::dlc) && !acceptable(Slot::dlc))
        return false;
    return true;
}

bool LauncherModel::nothingChosen() const
{
    return packages().isEmpty() && !url(Slot::keys) && !url(Slot::folder);
}

bool LauncherModel::dropNeedsKind(const QUrl &url)
{
    const QString extension = QFileInfo(QFileInfo(url.path()).fileName()).suffix().toLower();
    return url.isLocalFile() && extension != u"keys"_s && extension != u"nsp"_s && extension != u"xci"_s;
}

std::optional<Slot> LauncherModel::slotForDrop(const QUrl &url, bool isFolder) const
{
    const QString name = QFileInfo(url.path()).fileName();
    const QString extension = QFileInfo(name).suffix().toLower();
    if (extension == u"keys"_s)
        return Slot::keys;
    if (extension != u"nsp"_s && extension != u"xci"_s) {
        if (url.isLocalFile() && isFolder)
            return Slot::folder;
        return std::nullopt;
    }
    if (const auto kind = PackageKind::guess(name))
        return slotOf(*kind);
    if (!this->url(Slot::base))
        return Slot::base;
    if (!this->url(Slot::update))
        return Slot::update;
    return Slot::dlc;
}

void LauncherModel::drop(const QList<QUrl> &urls)
{
    // The task runs on by itself; its frame goes when it ends.
    dropTask(urls);
}

QCoro::Task<> LauncherModel::dropTask(QList<QUrl> urls)
{
    // Whether a dropped path is a folder is a stat of a user path, which a
    // mount that stopped answering would hold: asked on a thread of its
    // own, and a path that does not answer in time is ignored.
    QStringList asked;
    for (const QUrl &dropped : urls) {
        if (dropNeedsKind(dropped))
            asked.append(dropped.toLocalFile());
    }
    QSet<QString> folders;
    if (!asked.isEmpty()) {
        const QPointer<LauncherModel> self(this);
        auto look = [asked, hook = m_beforeDiskLook] {
            if (hook)
                hook();
            QSet<QString> found;
            for (const QString &path : asked) {
                if (QFileInfo(path).isDir())
                    found.insert(path);
            }
            return found;
        };
        const std::optional<QSet<QString>> found = co_await runBounded(std::move(look), dropLookLimit);
        if (!self)
            co_return;
        folders = found.value_or(QSet<QString>());
    }
    for (const QUrl &dropped : urls) {
        const bool isFolder = dropNeedsKind(dropped) && folders.contains(dropped.toLocalFile());
        if (const auto slot = slotForDrop(dropped, isFolder))
            choose(dropped, *slot);
    }
}

QVariantMap LauncherModel::verdictsValue() const
{
    QVariantMap map;
    for (auto it = m_verdicts.cbegin(); it != m_verdicts.cend(); ++it) {
        QVariantMap entry {{u"kind"_s, it->kindName()}, {u"text"_s, it->text()}};
        if (it->packageKind())
            entry.insert(u"elsewhere"_s, it->packageKind()->name());
        map.insert(slotName(it.key()), entry);
    }
    return map;
}

QStringList LauncherModel::checkingValue() const
{
    QStringList names;
    for (const Slot slot : allSlots) {
        if (m_checking.contains(slot))
            names.append(slotName(slot));
    }
    return names;
}

} // namespace vh
