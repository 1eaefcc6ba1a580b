// ReleaseNotes::blocks on arbitrary text, and the styled text of every block:
// never crashes, and no source character reaches the markup unescaped.

#include "core/notes/release_notes.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Outside our own tags, the styled text holds no '<' or '>' and no NUL.
void checkStyled(const vh::RichText &text)
{
    for (const vh::RichRun &run : text.runs()) {
        vh::RichText single;
        vh::RichRun bare = run;
        bare.emphasis = bare.strong = bare.code = bare.strikethrough = false;
        bare.link.clear();
        single.append(bare);
        const QString html = single.toStyledText();
        const QString withoutBreaks = QString(html).remove(QStringLiteral("<br>"));
        if (withoutBreaks.contains(u'<') || withoutBreaks.contains(u'>') || withoutBreaks.contains(QChar(0)))
            std::abort();
    }
    (void)text.toStyledText(QStringLiteral("#abcdef"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<vh::NotesBlock> blocks = vh::ReleaseNotes::blocks(markdown);
    for (const vh::NotesBlock &block : blocks) {
        checkStyled(block.text());
        for (const vh::RichText &cell : block.header())
            checkStyled(cell);
        for (const QList<vh::RichText> &row : block.rows()) {
            for (const vh::RichText &cell : row)
                checkStyled(cell);
        }
        (void)block.toJson();
    }
    return 0;
}
