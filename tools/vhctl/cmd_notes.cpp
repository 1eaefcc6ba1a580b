#include "command.h"

#include "core/notes/release_notes.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

// Prints the blocks of a Markdown notes file ("-" for standard input), one
// JSON object per line, as the release card would lay them out.
int notes(const QStringList &arguments)
{
    const QStringList rest = positional(arguments, {});
    if (rest.size() != 1) {
        err(u"usage: vhctl notes FILE"_s);
        return 2;
    }
    QFile file;
    const bool opened = rest[0] == u"-"_s ? file.open(stdin, QIODevice::ReadOnly)
                                          : (file.setFileName(rest[0]), file.open(QIODevice::ReadOnly));
    if (!opened) {
        err(u"vhctl notes: cannot read "_s + rest[0] + u": "_s + file.errorString());
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    for (const vh::NotesBlock &block : vh::ReleaseNotes::blocks(text))
        out(QString::fromUtf8(QJsonDocument(block.toJson()).toJson(QJsonDocument::Compact)));
    return 0;
}

const Registration registration {
    {u"notes"_s, u"notes FILE    print the blocks of release notes as JSON lines"_s, notes}};

} // namespace
} // namespace vhctl
