// Flattens Markdown release notes into blocks. md4c reports blocks through
// enter/leave callbacks; we keep the chain of open containers, cut the text
// into stretches wherever that chain changes, and judge each stretch by its
// chain, from the innermost container outwards.

#include "core/notes/release_notes.h"
#include "core/notes/release_notes_text.h"

#include <md4c.h>

#include <QMap>

#include <optional>

namespace vh {

using namespace Qt::StringLiterals;

namespace {

enum class Container {
    paragraph,
    header,
    codeBlock,
    blockQuote,
    orderedList,
    unorderedList,
    listItem,
    table,
    tableHeaderRow,
    tableRow,
    tableCell,
    other,
};

struct Open {
    Container kind;
    quint64 identity = 0;
    int ordinal = 0;  // listItem: its number; lists: the next item's number
    int rowIndex = 0; // tableRow: its index; table: the last body row's index
};

struct PendingTable {
    quint64 identity = 0;
    QList<RichText> header;
    QMap<int, QList<RichText>> rows;
};

// Task-list markers would vanish from the text, and raw HTML must stay text;
// everything else is the GitHub dialect.
constexpr unsigned parserFlags = (MD_DIALECT_GITHUB & ~unsigned(MD_FLAG_TASKLISTS)) | MD_FLAG_NOHTML;

class Flattener {
public:
    explicit Flattener(const QByteArray &utf8)
        : m_utf8(utf8)
    { }

    bool run()
    {
        MD_PARSER parser {};
        parser.abi_version = 0;
        parser.flags = parserFlags;
        parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
            static_cast<Flattener *>(self)->enter(type, detail);
            return 0;
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
            static_cast<Flattener *>(self)->leave(type);
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
            static_cast<Flattener *>(self)->span(type, detail, true);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
            static_cast<Flattener *>(self)->span(type, nullptr, false);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
            static_cast<Flattener *>(self)->text(type, text, size);
            return 0;
        };
        if (md_parse(m_utf8.constData(), MD_SIZE(m_utf8.size()), &parser, this) != 0)
            return false;
        flush();
        endTable();
        return true;
    }

    QList<NotesBlock> takeBlocks() { return std::move(m_blocks); }

private:
    void enter(MD_BLOCKTYPE type, void *detail)
    {
        flush();
        switch (type) {
        case MD_BLOCK_DOC:
            return;
        case MD_BLOCK_THEAD:
            m_inTableHead = true;
            return;
        case MD_BLOCK_TBODY:
            return;
        case MD_BLOCK_OL:
            push(Container::orderedList).ordinal = int(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start);
            return;
        case MD_BLOCK_UL:
            push(Container::unorderedList);
            return;
        case MD_BLOCK_LI: {
            int ordinal = 1;
            if (!m_chain.isEmpty())
                ordinal = m_chain.last().ordinal++;
            push(Container::listItem).ordinal = ordinal;
            return;
        }
        case MD_BLOCK_TR: {
            if (m_inTableHead) {
                push(Container::tableHeaderRow);
                return;
            }
            int rowIndex = 0;
            for (qsizetype i = m_chain.size() - 1; i >= 0; --i) {
                if (m_chain[i].kind == Container::table) {
                    rowIndex = ++m_chain[i].rowIndex;
                    break;
                }
            }
            push(Container::tableRow).rowIndex = rowIndex;
            return;
        }
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            push(Container::tableCell);
            m_cellHasText = false;
            return;
        case MD_BLOCK_QUOTE:
            push(Container::blockQuote);
            return;
        case MD_BLOCK_H:
            push(Container::header);
            return;
        case MD_BLOCK_CODE:
            push(Container::codeBlock);
            return;
        case MD_BLOCK_P:
            push(Container::paragraph);
            return;
        case MD_BLOCK_TABLE:
            push(Container::table);
            return;
        case MD_BLOCK_HR:
        case MD_BLOCK_HTML:
            push(Container::other);
            return;
        }
    }

    void leave(MD_BLOCKTYPE type)
    {
        if ((type == MD_BLOCK_TH || type == MD_BLOCK_TD) && m_stretch.isEmpty() && !m_cellHasText) {
            // An empty cell still holds its column, so later cells stay in place.
            takeCell(RichText());
        }
        flush();
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_TBODY:
            return;
        case MD_BLOCK_THEAD:
            m_inTableHead = false;
            return;
        default:
            if (!m_chain.isEmpty())
                m_chain.removeLast();
        }
    }

    void span(MD_SPANTYPE type, void *detail, bool entering)
    {
        const int step = entering ? 1 : -1;
        switch (type) {
        case MD_SPAN_EM:
            m_emphasis += step;
            break;
        case MD_SPAN_STRONG:
            m_strong += step;
            break;
        case MD_SPAN_CODE:
            m_code += step;
            break;
        case MD_SPAN_DEL:
            m_strikethrough += step;
            break;
        case MD_SPAN_A:
            if (entering)
                m_links.append(notes::linkTarget(static_cast<MD_SPAN_A_DETAIL *>(detail)->href));
            else if (!m_links.isEmpty())
                m_links.removeLast();
            break;
        default:
            break;
        }
    }

    void text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        RichRun run;
        switch (type) {
        case MD_TEXT_NULLCHAR:
            run.text = QString(QChar::ReplacementCharacter);
            break;
        case MD_TEXT_BR:
            run.text = u"\n"_s;
            break;
        case MD_TEXT_SOFTBR:
            run.text = u" "_s;
            break;
        case MD_TEXT_ENTITY:
            run.text = notes::decodeEntity(QByteArrayView(text, size));
            break;
        default:
            run.text = QString::fromUtf8(text, size);
            break;
        }
        if (run.text.isEmpty())
            return;
        run.emphasis = m_emphasis > 0;
        run.strong = m_strong > 0;
        run.code = m_code > 0;
        run.strikethrough = m_strikethrough > 0;
        if (!m_links.isEmpty())
            run.link = m_links.last();
        m_stretch.append(run);
    }

    Open &push(Container kind)
    {
        m_chain.append(Open {kind, m_nextIdentity++});
        return m_chain.last();
    }

    const Open *innermost(Container kind) const
    {
        for (qsizetype i = m_chain.size() - 1; i >= 0; --i) {
            if (m_chain[i].kind == kind)
                return &m_chain[i];
        }
        return nullptr;
    }

    bool has(Container kind) const { return innermost(kind) != nullptr; }

    // Ends the current stretch: the text gathered since the chain last changed.
    void flush()
    {
        if (m_stretch.isEmpty())
            return;
        RichText stretch = std::move(m_stretch);
        m_stretch = RichText();
        if (has(Container::table)) {
            m_cellHasText = true;
            takeCell(std::move(stretch));
            return;
        }
        endTable();

        if (const Open *item = innermost(Container::listItem)) {
            const int depth = int(std::count_if(m_chain.begin(), m_chain.end(), [](const Open &open) {
                return open.kind == Container::listItem;
            })) - 1;
            const qsizetype at = item - m_chain.constData();
            const bool ordered = at > 0 && m_chain[at - 1].kind == Container::orderedList;
            QString marker;
            if (m_previousWasNoItem || !m_lastItem || *m_lastItem != item->identity) {
                if (ordered)
                    marker = QString::number(item->ordinal) + u'.';
                else
                    marker = depth == 0 ? u"\u2022"_s : u"\u25E6"_s;
            }
            m_blocks.append(NotesBlock::item(depth, marker, std::move(stretch)));
            m_lastItem = item->identity;
            m_previousWasNoItem = false;
            return;
        }

        const Container inner = m_chain.isEmpty() ? Container::other : m_chain.last().kind;
        if (inner == Container::header) {
            m_blocks.append(NotesBlock::heading(std::move(stretch)));
        } else if (inner == Container::codeBlock) {
            m_blocks.append(NotesBlock::code(notes::trimLineBreaks(stretch.plain())));
        } else if (has(Container::blockQuote)) {
            m_blocks.append(NotesBlock::quote(std::move(stretch)));
        } else {
            m_blocks.append(NotesBlock::paragraph(std::move(stretch)));
        }
        m_lastItem.reset();
        m_previousWasNoItem = true;
    }

    void takeCell(RichText cell)
    {
        const Open *table = innermost(Container::table);
        if (!table)
            return;
        if (!m_table || m_table->identity != table->identity) {
            endTable();
            m_table = PendingTable {table->identity, {}, {}};
        }
        if (has(Container::tableHeaderRow)) {
            m_table->header.append(std::move(cell));
        } else if (const Open *row = innermost(Container::tableRow)) {
            m_table->rows[row->rowIndex].append(std::move(cell));
        }
    }

    void endTable()
    {
        if (!m_table)
            return;
        m_blocks.append(NotesBlock::table(std::move(m_table->header), m_table->rows.values()));
        m_table.reset();
    }

    const QByteArray &m_utf8;
    QList<Open> m_chain;
    quint64 m_nextIdentity = 1;
    RichText m_stretch;
    bool m_inTableHead = false;
    bool m_cellHasText = false;

    int m_emphasis = 0;
    int m_strong = 0;
    int m_code = 0;
    int m_strikethrough = 0;
    QStringList m_links;

    std::optional<PendingTable> m_table;
    std::optional<quint64> m_lastItem;
    bool m_previousWasNoItem = true;
    QList<NotesBlock> m_blocks;
};

} // namespace

namespace ReleaseNotes {

QList<NotesBlock> blocks(const QString &markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    Flattener flattener(utf8);
    if (flattener.run())
        return flattener.takeBlocks();
    if (markdown.isEmpty())
        return {};
    return {NotesBlock::paragraph(RichText(markdown))};
}

} // namespace ReleaseNotes
} // namespace vh
