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

// Task-list markers would vanish from the text, and raw HTML must stay text;
// everything else is the GitHub dialect.
constexpr unsigned parserFlags = (MD_DIALECT_GITHUB & ~unsigned(MD_FLAG_TASKLISTS)) | MD_FLAG_NOHTML;

// The containers that enclose the text being read, outermost first, as md4c
// opens and closes them.
class BlockChain {
public:
    // Opens the container of a block. The document and a table's head and
    // body are no containers of their own; the head only marks its rows.
    void enter(MD_BLOCKTYPE type, const void *detail)
    {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_TBODY:
            return;
        case MD_BLOCK_THEAD:
            m_inTableHead = true;
            return;
        case MD_BLOCK_OL:
            push(Container::orderedList).ordinal
                = int(static_cast<const MD_BLOCK_OL_DETAIL *>(detail)->start);
            return;
        case MD_BLOCK_UL:
            push(Container::unorderedList);
            return;
        case MD_BLOCK_LI: {
            // The list counts its items; an item takes the next number.
            const int ordinal = m_chain.isEmpty() ? 1 : m_chain.last().ordinal++;
            push(Container::listItem).ordinal = ordinal;
            return;
        }
        case MD_BLOCK_TR:
            enterRow();
            return;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            push(Container::tableCell);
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

    const Open *innermost(Container kind) const
    {
        for (qsizetype i = m_chain.size() - 1; i >= 0; --i) {
            if (m_chain[i].kind == kind)
                return &m_chain[i];
        }
        return nullptr;
    }
    bool has(Container kind) const { return innermost(kind) != nullptr; }
    // The kind of the innermost container; other outside every container.
    Container inner() const { return m_chain.isEmpty() ? Container::other : m_chain.last().kind; }
    // The container just outside `open`, or nullptr.
    const Open *outside(const Open *open) const
    {
        const qsizetype at = open - m_chain.constData();
        return at > 0 ? &m_chain[at - 1] : nullptr;
    }
    int count(Container kind) const
    {
        return int(std::count_if(
            m_chain.begin(), m_chain.end(), [kind](const Open &open) { return open.kind == kind; }));
    }

private:
    Open &push(Container kind)
    {
        m_chain.append(Open {kind, m_nextIdentity++});
        return m_chain.last();
    }

    // A header row, or a body row numbered by its table.
    void enterRow()
    {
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
    }

    QList<Open> m_chain;
    quint64 m_nextIdentity = 1;
    bool m_inTableHead = false;
};

// The inline styles open at the current point, and the runs they make.
class InlineStyle {
public:
    void span(MD_SPANTYPE type, const void *detail, bool entering)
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
                m_links.append(notes::linkTarget(static_cast<const MD_SPAN_A_DETAIL *>(detail)->href));
            else if (!m_links.isEmpty())
                m_links.removeLast();
            break;
        default:
            break;
        }
    }

    // The run of one piece of text in the current styles; its text is empty
    // when the piece shows nothing.
    RichRun run(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size) const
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
        run.emphasis = m_emphasis > 0;
        run.strong = m_strong > 0;
        run.code = m_code > 0;
        run.strikethrough = m_strikethrough > 0;
        if (!m_links.isEmpty())
            run.link = m_links.last();
        return run;
    }

private:
    int m_emphasis = 0;
    int m_strong = 0;
    int m_code = 0;
    int m_strikethrough = 0;
    QStringList m_links;
};

// Table cells, gathered into the rows of the table being read until a
// stretch outside it (or another table) finishes it.
class TableGatherer {
public:
    void take(const BlockChain &chain, RichText cell, QList<NotesBlock> &blocks)
    {
        const Open *table = chain.innermost(Container::table);
        if (!table)
            return;
        if (!m_table || m_table->identity != table->identity) {
            finish(blocks);
            m_table = Pending {table->identity, {}, {}};
        }
        if (chain.has(Container::tableHeaderRow)) {
            m_table->header.append(std::move(cell));
        } else if (const Open *row = chain.innermost(Container::tableRow)) {
            m_table->rows[row->rowIndex].append(std::move(cell));
        }
    }

    void finish(QList<NotesBlock> &blocks)
    {
        if (!m_table)
            return;
        blocks.append(NotesBlock::table(std::move(m_table->header), m_table->rows.values()));
        m_table.reset();
    }

private:
    struct Pending {
        quint64 identity = 0;
        QList<RichText> header;
        QMap<int, QList<RichText>> rows; // by row index
    };
    std::optional<Pending> m_table;
};

// List items: depth and marker, where only an item's first block shows the
// marker.
class ListItems {
public:
    NotesBlock take(const BlockChain &chain, const Open &item, RichText text)
    {
        const int depth = chain.count(Container::listItem) - 1;
        const Open *list = chain.outside(&item);
        const bool ordered = list && list->kind == Container::orderedList;
        QString marker;
        if (m_previousWasNoItem || !m_lastItem || *m_lastItem != item.identity) {
            if (ordered)
                marker = QString::number(item.ordinal) + u'.';
            else
                marker = depth == 0 ? u"\u2022"_s : u"\u25E6"_s;
        }
        m_lastItem = item.identity;
        m_previousWasNoItem = false;
        return NotesBlock::item(depth, marker, std::move(text));
    }

    // A block that is no list item came between.
    void interrupt()
    {
        m_lastItem.reset();
        m_previousWasNoItem = true;
    }

private:
    std::optional<quint64> m_lastItem;
    bool m_previousWasNoItem = true;
};

// A block outside lists and tables, by its innermost container.
NotesBlock plainBlock(const BlockChain &chain, RichText text)
{
    switch (chain.inner()) {
    case Container::header:
        return NotesBlock::heading(std::move(text));
    case Container::codeBlock:
        return NotesBlock::code(notes::trimLineBreaks(text.plain()));
    default:
        if (chain.has(Container::blockQuote))
            return NotesBlock::quote(std::move(text));
        return NotesBlock::paragraph(std::move(text));
    }
}

// Runs md4c over the notes and cuts its text into stretches wherever the
// chain of containers changes; each stretch becomes a block, by kind.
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
            static_cast<Flattener *>(self)->m_style.span(type, detail, true);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
            static_cast<Flattener *>(self)->m_style.span(type, nullptr, false);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
            auto *flattener = static_cast<Flattener *>(self);
            flattener->m_stretch.append(flattener->m_style.run(type, text, size));
            return 0;
        };
        if (md_parse(m_utf8.constData(), MD_SIZE(m_utf8.size()), &parser, this) != 0)
            return false;
        flush();
        m_tables.finish(m_blocks);
        return true;
    }

    QList<NotesBlock> takeBlocks() { return std::move(m_blocks); }

private:
    void enter(MD_BLOCKTYPE type, const void *detail)
    {
        flush();
        if (type == MD_BLOCK_TH || type == MD_BLOCK_TD)
            m_cellHasText = false;
        m_chain.enter(type, detail);
    }

    void leave(MD_BLOCKTYPE type)
    {
        if ((type == MD_BLOCK_TH || type == MD_BLOCK_TD) && m_stretch.isEmpty() && !m_cellHasText) {
            // An empty cell still holds its column, so later cells stay in place.
            m_tables.take(m_chain, RichText(), m_blocks);
        }
        flush();
        m_chain.leave(type);
    }

    // Ends the current stretch: the text gathered since the chain last changed.
    void flush()
    {
        if (m_stretch.isEmpty())
            return;
        RichText stretch = std::exchange(m_stretch, RichText());
        if (m_chain.has(Container::table)) {
            m_cellHasText = true;
            m_tables.take(m_chain, std::move(stretch), m_blocks);
            return;
        }
        m_tables.finish(m_blocks);
        if (const Open *item = m_chain.innermost(Container::listItem)) {
            m_blocks.append(m_items.take(m_chain, *item, std::move(stretch)));
            return;
        }
        m_blocks.append(plainBlock(m_chain, std::move(stretch)));
        m_items.interrupt();
    }

    const QByteArray &m_utf8;
    BlockChain m_chain;
    InlineStyle m_style;
    TableGatherer m_tables;
    ListItems m_items;
    RichText m_stretch;
    bool m_cellHasText = false;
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
