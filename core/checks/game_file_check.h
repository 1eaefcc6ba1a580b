#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

class QIODevice;

namespace vh {

// The three kinds of game package. A value type that behaves like its enum
// (PackageKind::base, switch, ==) and also carries the kind's operations.
class PackageKind {
public:
    enum Value : quint8 { base, update, dlc };

    static constexpr quint64 baseTitle = 0x0100491837262000ULL;
    static constexpr quint64 updateTitle = 0x0100491837262800ULL;
    // Every title whose upper 52 bits are these belongs to the expansion.
    static constexpr quint64 dlcTitlePrefix = 0x0100491837263ULL;

    constexpr PackageKind(Value value)
        : m_value(value)
    { }
    constexpr operator Value() const { return m_value; }

    // "Base game", "Update", "Gravewind DLC".
    QString displayName() const;
    // "base", "update", "dlc": the names vhctl and logs use.
    QString name() const;
    static std::optional<PackageKind> fromName(const QString &name);

    // The kind of a title ID; nothing for another game's titles.
    static std::optional<PackageKind> ofTitle(quint64 titleId);
    // The kind a file name suggests (for sorting dropped files into slots).
    static std::optional<PackageKind> guess(const QString &fileName);

private:
    Value m_value;
};

inline size_t qHash(PackageKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<quint8>(PackageKind::Value(kind)), seed);
}

namespace GameFileCheck {

// The game version the port needs.
extern const QString requiredUpdate;

// The judgement of one chosen file. ok and note accept it; wrong and
// elsewhere reject it. Only elsewhere carries a package kind.
class Verdict {
public:
    enum class Kind { ok, note, wrong, elsewhere };

    static Verdict ok(QString text) { return Verdict(Kind::ok, std::move(text)); }
    static Verdict note(QString text) { return Verdict(Kind::note, std::move(text)); }
    static Verdict wrong(QString text) { return Verdict(Kind::wrong, std::move(text)); }
    static Verdict elsewhere(PackageKind kind, QString text)
    {
        Verdict verdict(Kind::elsewhere, std::move(text));
        verdict.m_packageKind = kind;
        return verdict;
    }

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    // The kind of package found, for elsewhere only.
    std::optional<PackageKind> packageKind() const { return m_packageKind; }
    bool accepts() const { return m_kind == Kind::ok || m_kind == Kind::note; }
    // "ok", "note", "wrong", "elsewhere".
    QString kindName() const;

    bool operator==(const Verdict &other) const = default;

private:
    Verdict(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    { }

    Kind m_kind;
    QString m_text;
    std::optional<PackageKind> m_packageKind;
};

// Judges a package file for the slot that expects `expected`, from its first
// bytes and its table of contents only. Never throws.
Verdict package(const QUrl &url, PackageKind expected);
// The same for an open device; `fileName` is the name the user chose.
Verdict package(QIODevice &file, const QString &fileName, PackageKind expected);
// Judges a PFS0 package whose first bytes `head` (at least 16) are already read.
Verdict nsp(QIODevice &file, const QByteArray &head, PackageKind expected);

// Judges a console key file by counting and classifying its lines; key values
// are never kept. Never throws.
Verdict keys(const QUrl &url);
Verdict keys(QIODevice &file);

// Judges an extracted game folder by its files and the digest of ExeFS/main.
// Never throws.
Verdict folder(const QUrl &url);

// The SHA-256 of a file as 64 lower-case hex digits, read in 1 MiB chunks.
// Throws FileError when the file cannot be opened or read, or is no regular
// file (a folder, pipe or device: EISDIR or EINVAL).
QString sha256(const QUrl &url);

} // namespace GameFileCheck

} // namespace vh
