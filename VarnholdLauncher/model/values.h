#pragma once

// The small value types of the workflow model: the page the window shows,
// the update plan as the window reads it, the kinds of job and the file slots.

#include "core/feed/manifest.h"

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// Which main page the window shows; a failure carries the message to show.
class Phase {
    Q_GADGET
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
public:
    enum class Kind { failed, loading, welcome, working, home };

    Phase() = default;
    static Phase failed(QString text) { return Phase(Kind::failed, std::move(text)); }
    static Phase loading() { return Phase(Kind::loading); }
    static Phase welcome() { return Phase(Kind::welcome); }
    static Phase working() { return Phase(Kind::working); }
    static Phase home() { return Phase(Kind::home); }

    Kind kind() const { return m_kind; }
    // "failed", "loading", "welcome", "working", "home".
    QString kindName() const;
    // The failure text; empty for every other page.
    const QString &text() const { return m_text; }
    bool isFailed() const { return m_kind == Kind::failed; }

    bool operator==(const Phase &) const = default;

private:
    explicit Phase(Kind kind, QString text = {})
        : m_kind(kind)
        , m_text(std::move(text))
    { }

    Kind m_kind = Kind::loading;
    QString m_text;
};

// UpgradePlan as the window reads it.
class UpgradePlanValue {
    Q_GADGET
    Q_PROPERTY(bool offerUpdate MEMBER offerUpdate CONSTANT)
    Q_PROPERTY(bool needsFiles MEMBER needsFiles CONSTANT)
public:
    UpgradePlanValue() = default;
    explicit UpgradePlanValue(const UpgradePlan &plan)
        : offerUpdate(plan.offerUpdate)
        , needsFiles(plan.needsFiles)
    { }
    bool offerUpdate = false;
    bool needsFiles = false;
    bool operator==(const UpgradePlanValue &) const = default;
};

// What the running job is.
enum class Job { install, update, repair, revert, relocate, launcherUpdate };
// "install", "update", "repair", "revert", "relocate", "launcherUpdate".
QString jobName(Job job);

// The user's file slots, in their display order.
enum class Slot { base, update, dlc, keys, folder };
inline constexpr Slot allSlots[] = {Slot::base, Slot::update, Slot::dlc, Slot::keys, Slot::folder};
// The name the window uses for a slot: "baseGame", "gameUpdate", "dlc",
// "keys", "folder" (the names of the slot properties).
QString slotName(Slot slot);
inline size_t qHash(Slot slot, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(slot), seed);
}
std::optional<Slot> slotNamed(const QString &name);

// Where an engine job takes its packs from.
struct PackSource {
    enum class Kind { feed, installed };
    Kind kind = Kind::feed;
    QUrl runtime; // installed only
    QUrl tools;

    static PackSource feed() { return {}; }
    static PackSource installed(QUrl runtime, QUrl tools) { return {Kind::installed, runtime, tools}; }
};

} // namespace vh

Q_DECLARE_METATYPE(vh::Phase)
Q_DECLARE_METATYPE(vh::UpgradePlanValue)
