#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vh {

// A stretch of characters with one set of inline styles.
struct RichRun {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    bool strikethrough = false;
    // The link destination, empty when the run is no link.
    QString link;

    bool sameStyle(const RichRun &other) const
    {
        return emphasis == other.emphasis && strong == other.strong && code == other.code
            && strikethrough == other.strikethrough && link == other.link;
    }
    bool operator==(const RichRun &other) const = default;
};

// Styled text without block structure: runs in order, neighbours of the same
// style merged. A hard line break is a "\n" inside a run.
class RichText {
public:
    RichText() = default;
    // Unstyled text.
    explicit RichText(const QString &plain);

    void append(const RichRun &run);
    const QList<RichRun> &runs() const { return m_runs; }
    bool isEmpty() const { return m_runs.isEmpty(); }
    QString plain() const;

    // The text as the styled-text subset of HTML that Qt Quick's Text renders
    // (textFormat: Text.StyledText). Every character of the source is escaped,
    // so markup in the notes shows as text; only http, https and mailto links
    // become anchors. A non-empty `codeColor` (a colour name or #hex) tints
    // inline code.
    QString toStyledText(const QString &codeColor = {}) const;

    bool operator==(const RichText &other) const = default;

private:
    QList<RichRun> m_runs;
};

// One visible block of release notes.
class NotesBlock {
public:
    enum class Kind { heading, paragraph, item, quote, code, table };

    static NotesBlock heading(RichText text);
    static NotesBlock paragraph(RichText text);
    static NotesBlock item(int depth, QString marker, RichText text);
    static NotesBlock quote(RichText text);
    static NotesBlock code(QString text);
    static NotesBlock table(QList<RichText> header, QList<QList<RichText>> rows);

    Kind kind() const { return m_kind; }
    // The text of heading, paragraph, item and quote.
    const RichText &text() const { return m_text; }
    int depth() const { return m_depth; }
    const QString &marker() const { return m_marker; }
    // The plain text of code.
    const QString &codeText() const { return m_code; }
    const QList<RichText> &header() const { return m_header; }
    const QList<QList<RichText>> &rows() const { return m_rows; }

    // "heading", "paragraph", "item", "quote", "code", "table".
    QString kindName() const;
    // The block as JSON: "kind", and by kind "text" and "html" (styled text),
    // "depth" and "marker", "code", or "header" and "rows" (cells as styled text).
    QJsonObject toJson() const;

    bool operator==(const NotesBlock &other) const = default;

private:
    explicit NotesBlock(Kind kind)
        : m_kind(kind)
    { }

    Kind m_kind;
    RichText m_text;
    int m_depth = 0;
    QString m_marker;
    QString m_code;
    QList<RichText> m_header;
    QList<QList<RichText>> m_rows;
};

namespace ReleaseNotes {
// The blocks of Markdown release notes, in text order. Never fails: text the
// parser cannot take at all comes back as one unstyled paragraph.
QList<NotesBlock> blocks(const QString &markdown);
} // namespace ReleaseNotes

} // namespace vh
