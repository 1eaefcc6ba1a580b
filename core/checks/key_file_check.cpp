// The console key file check: counts and classifies "name = value" lines.
// Key values are looked at only to see whether they are hex of a usable
// length; they are never copied out of the read buffer.

#include "core/checks/game_file_check.h"
#include "platform/regular_file.h"

#include <QFile>
#include <QIODevice>
#include <QSet>
#include <QStringDecoder>

namespace vh::GameFileCheck {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 maxKeyFile = 1048576;

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Spaces, tabs and the other horizontal space characters, never line breaks.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

bool isHexDigits(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

Verdict judge(const QString &text)
{
    QSet<QString> names;
    int wrongLength = 0;

    const auto takeLine = [&](QStringView line) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return;
        // Empty parts are dropped before trimming, so "=x" and "x=" have one part.
        const QStringView namePart = line.first(equals);
        const QStringView valuePart = line.sliced(equals + 1);
        if (namePart.isEmpty() || valuePart.isEmpty())
            return;
        const QStringView name = trimmed(namePart);
        const QStringView value = trimmed(valuePart);
        if (name.isEmpty() || value.isEmpty() || !isHexDigits(value))
            return;
        names.insert(name.toString().toLower());
        if (value.size() % 32 != 0)
            ++wrongLength;
    };

    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= all.size(); ++i) {
        if (i == all.size() || isLineBreak(all[i])) {
            if (i > start)
                takeLine(all.sliced(start, i - start));
            start = i + 1;
        }
    }

    if (names.isEmpty())
        return Verdict::wrong(u"Not a key file (no \"name = value\" lines)"_s);
    const bool hasMaster = std::any_of(names.cbegin(), names.cend(), [](const QString &name) {
        return name.startsWith(u"master_key_"_s) || name.startsWith(u"key_area_key_application_"_s);
    });
    if (!names.contains(u"header_key"_s) || !hasMaster)
        return Verdict::wrong(u"This key file lacks the keys games need (header_key, master keys)"_s);

    QString summary = u"Console keys, %1 entries"_s.arg(names.size());
    if (wrongLength == 0)
        return Verdict::ok(summary);
    summary += u"; %1 line%2 of the wrong length will be skipped"_s.arg(wrongLength)
                   .arg(wrongLength == 1 ? u""_s : u"s"_s);
    return Verdict::note(summary);
}

} // namespace

Verdict keys(QIODevice &file)
{
    // One byte past the limit tells "exactly the limit" from "larger". The
    // reported size only sizes the first buffer: files that report none, or
    // the wrong one, are still read to their end or the limit.
    const qint64 cap = maxKeyFile + 1;
    const qint64 hint = file.isSequential() ? 0 : file.size() + 1;
    QByteArray bytes(qBound<qint64>(4096, hint, cap), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled == cap)
                break;
            bytes.resize(qMin(cap, filled * 2));
        }
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            return Verdict::wrong(u"Can't read this file"_s);
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxKeyFile)
        return Verdict::wrong(u"Too big to be a key file"_s);
    bytes.truncate(filled);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return Verdict::wrong(u"Can't read this file as a key file"_s);
    return judge(text);
}

Verdict keys(const QUrl &url)
{
    // A pipe or a device would be read until the size limit, or forever.
    QFile file;
    if (platform::openRegularFile(file, url.toLocalFile()) != 0)
        return Verdict::wrong(u"Can't read this file"_s);
    return keys(file);
}

} // namespace vh::GameFileCheck
