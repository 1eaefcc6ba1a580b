#include "core/checks/game_file_check.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QIODevice>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace vh {

using namespace Qt::StringLiterals;

QString PackageKind::displayName() const
{
    switch (m_value) {
    case base:
        return u"Base game"_s;
    case update:
        return u"Update"_s;
    case dlc:
        return u"Gravewind DLC"_s;
    }
    return {};
}

QString PackageKind::name() const
{
    switch (m_value) {
    case base:
        return u"base"_s;
    case update:
        return u"update"_s;
    case dlc:
        return u"dlc"_s;
    }
    return {};
}

std::optional<PackageKind> PackageKind::fromName(const QString &name)
{
    for (PackageKind kind : {PackageKind::base, PackageKind::update, PackageKind::dlc}) {
        if (kind.name() == name)
            return kind;
    }
    return std::nullopt;
}

std::optional<PackageKind> PackageKind::ofTitle(quint64 titleId)
{
    if (titleId == baseTitle)
        return PackageKind::base;
    if (titleId == updateTitle)
        return PackageKind::update;
    if (titleId >> 12 == dlcTitlePrefix)
        return PackageKind::dlc;
    return std::nullopt;
}

std::optional<PackageKind> PackageKind::guess(const QString &fileName)
{
    static const QRegularExpression dlcTitle(u"0100491837263[0-9a-f]{3}"_s);
    const QString name = fileName.toLower();
    const auto containsAny = [&](std::initializer_list<QStringView> markers) {
        for (QStringView marker : markers) {
            if (name.contains(marker))
                return true;
        }
        return false;
    };
    if (name.contains(u"0100491837262800"))
        return PackageKind::update;
    if (dlcTitle.match(name).hasMatch() || containsAny({u"dlc", u"gravewind"}))
        return PackageKind::dlc;
    if (containsAny({u"262800", u"v2228224", u"v2293760", u"update"}))
        return PackageKind::update;
    if (containsAny({u"262000", u"[v0]", u"base"}))
        return PackageKind::base;
    return std::nullopt;
}

namespace GameFileCheck {

const QString requiredUpdate = u"1.0.35.0"_s;

QString Verdict::kindName() const
{
    switch (m_kind) {
    case Kind::ok:
        return u"ok"_s;
    case Kind::note:
        return u"note"_s;
    case Kind::wrong:
        return u"wrong"_s;
    case Kind::elsewhere:
        return u"elsewhere"_s;
    }
    return {};
}

namespace {

constexpr qint64 headSize = 512;
constexpr quint32 maxEntries = 4095;
constexpr quint32 maxStringTable = 0xFFFFF;
constexpr qint64 entrySize = 24;

quint32 readU32(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Reads up to `limit` bytes, going on after short reads until the end of the
// file; nullopt when a read fails.
std::optional<QByteArray> readUpTo(QIODevice &file, qint64 limit)
{
    QByteArray bytes(limit, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < limit) {
        const qint64 got = file.read(bytes.data() + filled, limit - filled);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

QString hex16(quint64 title)
{
    return u"%1"_s.arg(title, 16, 16, QLatin1Char('0')).toUpper();
}

// Exactly 16 hex digits, nothing else (no sign, prefix or spaces).
std::optional<quint64> parseTitle(QStringView digits)
{
    if (digits.size() != 16)
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return std::nullopt;
        value = value << 4 | quint64(digit);
    }
    return value;
}

QStringList entryNames(const QByteArray &toc, quint32 count)
{
    QStringList names;
    const qint64 stringsAt = 16 + entrySize * count;
    for (quint32 i = 0; i < count; ++i) {
        const qint64 start = stringsAt + readU32(toc, 16 + entrySize * i + 16);
        if (start >= toc.size())
            continue;
        const qsizetype end = toc.indexOf('\0', start);
        if (end < 0)
            continue;
        names.append(QString::fromUtf8(toc.constData() + start, end - start));
    }
    return names;
}

} // namespace

Verdict nsp(QIODevice &file, const QByteArray &head, PackageKind expected)
{
    const quint32 count = readU32(head, 4);
    const quint32 strings = readU32(head, 8);
    if (count < 1 || count > maxEntries || strings < 1 || strings > maxStringTable)
        return Verdict::wrong(u"This package's table of contents is damaged"_s);

    const qint64 tocSize = 16 + entrySize * count + strings;
    file.seek(0);
    const std::optional<QByteArray> toc = readUpTo(file, tocSize);
    if (!toc || toc->size() != tocSize)
        return Verdict::wrong(u"This package is cut short"_s);

    const QStringList names = entryNames(*toc, count);
    QList<quint64> titles;
    for (const QString &name : names) {
        if (name.size() > 35 && name.toLower().endsWith(u".tik"_s)) {
            if (const auto title = parseTitle(QStringView(name).first(16)))
                titles.append(*title);
        }
    }

    if (titles.isEmpty()) {
        for (const QString &name : names) {
            if (name.endsWith(u".nca"_s))
                return Verdict::note(u"No ticket to read the title from; it is checked while unpacking"_s);
        }
        return Verdict::wrong(u"This package holds no game content"_s);
    }

    QList<std::optional<PackageKind>> kinds;
    for (quint64 title : titles)
        kinds.append(PackageKind::ofTitle(title));
    if (std::none_of(kinds.begin(), kinds.end(), [](const auto &kind) { return kind.has_value(); }))
        return Verdict::wrong(u"Another game (title %1)"_s.arg(hex16(titles.first())));

    const qsizetype match = kinds.indexOf(std::optional<PackageKind>(expected));
    if (match >= 0) {
        QString text = expected.displayName() + u", title "_s + hex16(titles[match]);
        QStringList others;
        for (const auto &kind : kinds) {
            if (kind && *kind != expected) {
                const QString other = kind->displayName().toLower();
                if (!others.contains(other))
                    others.append(other);
            }
        }
        if (!others.isEmpty()) {
            others.sort();
            text += u" (with the "_s + others.join(u" and "_s) + u')';
        }
        if (expected == PackageKind::update)
            text += u" \u00B7 version checked at install"_s;
        return Verdict::ok(text);
    }

    const PackageKind found = **std::find_if(kinds.begin(), kinds.end(), [](const auto &k) { return k; });
    return Verdict::elsewhere(found, u"This is the "_s + found.displayName().toLower() + u" package"_s);
}

Verdict package(QIODevice &file, const QString &fileName, PackageKind expected)
{
    const std::optional<QByteArray> head = readUpTo(file, headSize);
    if (!head || head->size() < 16)
        return Verdict::wrong(u"This file is empty or too short"_s);

    if (head->startsWith("PFS0")) {
        Verdict verdict = nsp(file, *head, expected);
        if (expected != PackageKind::update || verdict.kind() != Verdict::Kind::ok)
            return verdict;
        const QString name = fileName.toLower();
        if (name.contains(u"[v2228224]"_s) || name.contains(u"1.0.34.0"_s)) {
            return Verdict::note(u"Update labeled 1.0.34.0. This port requires 1.0.35.0. "
                                 u"Installation checks the program files."_s);
        }
        return verdict;
    }

    if (head->size() >= 260 && QByteArrayView(*head).sliced(256, 4) == "HEAD") {
        if (expected == PackageKind::dlc)
            return Verdict::note(u"A game card image; unpacking reads what it holds"_s);
        return Verdict::note(u"A game card image (.xci); its contents are checked while unpacking"_s);
    }
    return Verdict::wrong(u"Not a Switch package (.nsp or .xci)"_s);
}

Verdict package(const QUrl &url, PackageKind expected)
{
    // Unbuffered, so that a check reads exactly what it asks for and no more;
    // only a regular file, so that a pipe or a device cannot hang the check.
    QFile file;
    if (platform::openRegularFile(file, url.toLocalFile()) != 0)
        return Verdict::wrong(u"Can't read this file"_s);
    return package(file, url.fileName(), expected);
}

} // namespace GameFileCheck
} // namespace vh
