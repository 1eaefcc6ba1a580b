/*
 * GoogleTest finds these overloads by argument-dependent lookup, so each sits in the namespace of
 * the type it prints, and a test that includes this header gets text in a failed comparison.
 */
#pragma once

// Readable failure messages for the value types these tests compare.

#include "core/checks/game_file_check.h"
#include "core/notes/release_notes.h"

#include <QString>

#include <ostream>

// A Qt built with its own namespace keeps QString there; otherwise the macro expands to nothing.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace vh {
inline void PrintTo(PackageKind kind, std::ostream *out)
{
    *out << kind.name().toStdString();
}

namespace GameFileCheck {
inline void PrintTo(const Verdict &verdict, std::ostream *out)
{
    *out << verdict.kindName().toStdString();
    if (verdict.packageKind())
        *out << '(' << verdict.packageKind()->name().toStdString() << ')';
    *out << ": " << verdict.text().toStdString();
}
} // namespace GameFileCheck

inline void PrintTo(const RichText &text, std::ostream *out)
{
    *out << text.toStyledText().toStdString();
}

// A table prints only its column and row counts, so tables of equal size with different cells look
// the same in a failure message.
inline void PrintTo(const NotesBlock &block, std::ostream *out)
{
    *out << block.kindName().toStdString() << ' ';
    if (block.kind() == NotesBlock::Kind::item)
        *out << block.depth() << " '" << block.marker().toStdString() << "' ";
    if (block.kind() == NotesBlock::Kind::code)
        *out << block.codeText().toStdString();
    else if (block.kind() == NotesBlock::Kind::table)
        *out << block.header().size() << " columns, " << block.rows().size() << " rows";
    else
        *out << block.text().toStyledText().toStdString();
}
} // namespace vh
