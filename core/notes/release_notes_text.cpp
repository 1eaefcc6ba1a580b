/*
 * Turns release notes text into escaped styled text and JSON, with helpers for entities, link
 * targets and line breaks. RichText::append is the one place that adds runs, and it keeps them
 * non-empty and merged. toStyledText wraps each run in tags, asks isOpenableLink before it writes
 * an anchor, and passes the run's text through appendEscaped. NotesBlock values come from one
 * factory per kind, and toJson reads back the fields that the kind fills. The functions share no
 * mutable state.
 */
#include "core/notes/release_notes_text.h"
#include "core/notes/release_notes.h"

#include <md4c.h>

#include <QJsonArray>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace vh {

using namespace Qt::StringLiterals;

namespace notes {

namespace {

struct NamedEntity {
    std::string_view name;
    std::u16string_view text;
};

// Every named reference of HTML5 (a few stand for two characters).
constexpr NamedEntity namedEntities[] = {
#include <vh/html_entities.inc>
};

// The binary search in namedEntity needs the table in byte order of the names, so an entry out of
// order stops the build instead of making lookups miss.
static_assert(std::is_sorted(std::begin(namedEntities), std::end(namedEntities),
    [](const NamedEntity &a, const NamedEntity &b) { return a.name < b.name; }));

// Expects the bare name without "&" and ";". The comparison is by bytes and so case-sensitive:
// "Eacute" and "eacute" are different entries.
std::optional<QString> namedEntity(QByteArrayView name)
{
    const std::string_view key(name.data(), size_t(name.size()));
    const auto found = std::lower_bound(std::begin(namedEntities), std::end(namedEntities), key,
        [](const NamedEntity &entity, std::string_view k) { return entity.name < k; });
    // lower_bound returns the first entry not less than the key, which may be the end or a
    // different name, so both are checked, the end first because it must not be dereferenced.
    if (found == std::end(namedEntities) || found->name != key)
        return std::nullopt;
    return QString::fromUtf16(found->text.data(), qsizetype(found->text.size()));
}

QString fromCodePoint(char32_t code)
{
    // NUL, surrogates and values past Unicode become the replacement character.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = QChar::ReplacementCharacter;
    return QString::fromUcs4(&code, 1);
}

} // namespace

QString decodeEntity(QByteArrayView entity)
{
    const QString written = QString::fromUtf8(entity);
    // The shortest reference has three bytes, "&", one more and ";". This leaves `body` at least
    // one byte long, which front() below relies on.
    if (entity.size() < 3 || entity.front() != '&' || entity.back() != ';')
        return written;
    const QByteArrayView body = entity.sliced(1, entity.size() - 2);
    if (body.front() == '#') {
        // For "&#x1F600;" the body is "#x1F600", so two bytes are dropped and "1F600" is read in
        // base 16. For "&#233;" one byte is dropped and "233" is read in base 10.
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const QByteArrayView digits = body.sliced(hex ? 2 : 1);
        // Eight digits fit a 32-bit uint in either base, at most FFFFFFFF. Longer numbers are not
        // parsed: 0x110000 is one past the last code point, so fromCodePoint yields the
        // replacement character. With no digits, as in "&#;", the text stays as written.
        if (digits.isEmpty() || digits.size() > 8)
            return digits.isEmpty() ? written : fromCodePoint(0x110000);
        bool ok = false;
        const uint code = digits.toByteArray().toUInt(&ok, hex ? 16 : 10);
        return ok ? fromCodePoint(code) : written;
    }
    return namedEntity(body).value_or(written);
}

QString linkTarget(const MD_ATTRIBUTE &href)
{
    QString target;
    // md4c splits the attribute into pieces, and the offset after the last piece equals the size,
    // which ends the loop. For "a&amp;b" the offsets are 0, 1, 6 and 7: the pieces "a", "&amp;"
    // and "b" give "a&b". An empty attribute gives an empty target.
    for (int i = 0; href.substr_offsets[i] < href.size; ++i) {
        const MD_OFFSET start = href.substr_offsets[i];
        const MD_OFFSET end = href.substr_offsets[i + 1];
        const QByteArrayView piece(href.text + start, end - start);
        switch (href.substr_types[i]) {
        case MD_TEXT_ENTITY:
            target += decodeEntity(piece);
            break;
        case MD_TEXT_NULLCHAR:
            target += QChar(QChar::ReplacementCharacter);
            break;
        default:
            target += QString::fromUtf8(piece);
            break;
        }
    }
    if (!target.contains(u':')) {
        if (target.startsWith(u"www."_s, Qt::CaseInsensitive))
            target.prepend(u"http://"_s);
        else if (target.contains(u'@') && !target.contains(u'/'))
            target.prepend(u"mailto:"_s);
    }
    return target;
}

QString trimLineBreaks(const QString &text)
{
    // Every kind of line break, not only LF and CR: notes pasted from other
    // editors end code blocks with U+2028 or a form feed as well.
    const auto isBreak = [](QChar c) {
        switch (c.unicode()) {
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
        }
    };
    // The first loop may run up to `end` when the text is nothing but breaks; the second then
    // stops at once and the slice is empty. Spaces are kept, so "\n  x\n" gives "  x" and the
    // indentation of a code block's first line survives.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBreak(text[start]))
        ++start;
    while (end > start && isBreak(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

bool isOpenableLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // A relative link has no scheme and is refused. A mailto URL has no host, its address is the
    // path, so that is what must be non-empty there.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto"_s)
        return !url.path().isEmpty();
    return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

} // namespace notes

namespace {

// Text content for the styled-text parser: markup characters become the
// entities it knows, line breaks become <br>, and NUL (which would end its
// parse early) the replacement character.
void appendEscaped(QString &out, const QString &text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\n':
        case u'\r':
        case 0x2028:
        case 0x2029:
            out += u"<br>"_s;
            break;
        case 0:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += c;
        }
    }
}

// An href the styled-text parser reads back unchanged: it ends a value at
// either quote and decodes no entities, so both quotes are percent-encoded.
QString anchorHref(const QString &link)
{
    QString href = QString::fromUtf8(QUrl(link, QUrl::StrictMode).toEncoded());
    href.replace(u'\'', u"%27"_s);
    href.replace(u'"', u"%22"_s);
    return href;
}

// Checks characters, not whether the colour exists: ASCII letters and digits, plus "#" in first
// place. "#1e90ff" passes, while a quote, space or ">" fails, so the value cannot end the
// attribute that toStyledText puts it in.
bool isColourName(const QString &colour)
{
    if (colour.isEmpty())
        return false;
    for (qsizetype i = 0; i < colour.size(); ++i) {
        const QChar c = colour[i];
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !(i == 0 && c == u'#'))
            return false;
    }
    return true;
}

QJsonArray plainCells(const QList<RichText> &cells)
{
    QJsonArray array;
    for (const RichText &cell : cells)
        array.append(cell.plain());
    return array;
}

// Keeps the order and number of cells, so index i here matches index i of plainCells.
QJsonArray styledCells(const QList<RichText> &cells)
{
    QJsonArray array;
    for (const RichText &cell : cells)
        array.append(cell.toStyledText());
    return array;
}

} // namespace

// Goes through append, so an empty string gives no runs and isEmpty() holds.
RichText::RichText(const QString &plain)
{
    RichRun run;
    run.text = plain;
    append(run);
}

// Keeps two rules: no run is empty, and no two neighbours have the same style. Appending strong
// "a" and then strong "b" leaves one run "ab", so equal text compares equal however it was cut up
// when it was added.
void RichText::append(const RichRun &run)
{
    if (run.text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.last().sameStyle(run))
        m_runs.last().text += run.text;
    else
        m_runs.append(run);
}

QString RichText::plain() const
{
    QString text;
    for (const RichRun &run : m_runs)
        text += run.text;
    return text;
}

QString RichText::toStyledText(const QString &codeColor) const
{
    const bool tintCode = isColourName(codeColor);
    QString out;
    for (const RichRun &run : m_runs) {
        // Collects the closing tags. Each is put in front of the earlier ones, so they close in
        // reverse order: a strong and emphasised "x" gives "<b><i>x</i></b>".
        QString close;
        // A link that may not be opened loses only its anchor; the text and its other styles still
        // appear.
        if (!run.link.isEmpty() && notes::isOpenableLink(run.link)) {
            out += u"<a href=\""_s + anchorHref(run.link) + u"\">"_s;
            close.prepend(u"</a>"_s);
        }
        const auto wrap = [&](bool on, const QString &tag) {
            if (on) {
                out += u'<' + tag + u'>';
                close.prepend(u"</"_s + tag + u'>');
            }
        };
        wrap(run.strong, u"b"_s);
        wrap(run.emphasis, u"i"_s);
        wrap(run.strikethrough, u"s"_s);
        // Code gets no tag of its own, so without a usable colour it looks like the text around
        // it.
        if (run.code && tintCode) {
            out += u"<font color=\""_s + codeColor + u"\">"_s;
            close.prepend(u"</font>"_s);
        }
        appendEscaped(out, run.text);
        out += close;
    }
    return out;
}

// The constructor is private, so blocks are made by these factories. Fields the kind does not use
// keep their defaults, which matters because operator== compares all of them.
NotesBlock NotesBlock::heading(RichText text)
{
    NotesBlock block(Kind::heading);
    block.m_text = std::move(text);
    return block;
}

NotesBlock NotesBlock::paragraph(RichText text)
{
    NotesBlock block(Kind::paragraph);
    block.m_text = std::move(text);
    return block;
}

NotesBlock NotesBlock::item(int depth, QString marker, RichText text)
{
    NotesBlock block(Kind::item);
    block.m_depth = depth;
    block.m_marker = std::move(marker);
    block.m_text = std::move(text);
    return block;
}

NotesBlock NotesBlock::quote(RichText text)
{
    NotesBlock block(Kind::quote);
    block.m_text = std::move(text);
    return block;
}

NotesBlock NotesBlock::code(QString text)
{
    NotesBlock block(Kind::code);
    block.m_code = std::move(text);
    return block;
}

NotesBlock NotesBlock::table(QList<RichText> header, QList<QList<RichText>> rows)
{
    NotesBlock block(Kind::table);
    block.m_header = std::move(header);
    block.m_rows = std::move(rows);
    return block;
}

QString NotesBlock::kindName() const
{
    // Without a default label, compilers that check enum switches can point out a kind added later
    // and not handled here.
    switch (m_kind) {
    case Kind::heading:
        return u"heading"_s;
    case Kind::paragraph:
        return u"paragraph"_s;
    case Kind::item:
        return u"item"_s;
    case Kind::quote:
        return u"quote"_s;
    case Kind::code:
        return u"code"_s;
    case Kind::table:
        return u"table"_s;
    }
    return {};
}

// Styled text is made without a colour here, so inline code is untinted in the JSON.
QJsonObject NotesBlock::toJson() const
{
    QJsonObject object {{u"kind"_s, kindName()}};
    switch (m_kind) {
    case Kind::item:
        object.insert(u"depth"_s, m_depth);
        object.insert(u"marker"_s, m_marker);
        // An item also carries the "text" and "html" of the kinds below.
        [[fallthrough]];
    case Kind::heading:
    case Kind::paragraph:
    case Kind::quote:
        object.insert(u"text"_s, m_text.plain());
        object.insert(u"html"_s, m_text.toStyledText());
        break;
    case Kind::code:
        object.insert(u"code"_s, m_code);
        break;
    // Cells go out twice: "header" and "rows" hold plain text, "header_html" and "rows_html" the
    // styled text, with matching row and cell positions.
    case Kind::table: {
        QJsonArray rows;
        QJsonArray styledRows;
        for (const QList<RichText> &row : m_rows) {
            rows.append(plainCells(row));
            styledRows.append(styledCells(row));
        }
        object.insert(u"header"_s, plainCells(m_header));
        object.insert(u"rows"_s, rows);
        object.insert(u"header_html"_s, styledCells(m_header));
        object.insert(u"rows_html"_s, styledRows);
        break;
    }
    }
    return object;
}

} // namespace vh
