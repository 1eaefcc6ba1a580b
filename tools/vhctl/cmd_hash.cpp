/*
 * Prints the SHA-256 of one file or the pack file list of one folder, with the work done by
 * vh::files. The two commands are independent and share only their conventions: exactly one
 * argument, exit code 2 for a wrong count and 1 for a failure, with the exception turned into text
 * by vh::describe.
 */
#include "command.h"

#include "core/packs/file_list.h"
#include "core/storage/errors.h"

#include <QFileInfo>

#include <cstdio>

namespace vhctl {
namespace {

using namespace Qt::StringLiterals;

int hash(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        err(u"usage: vhctl hash FILE"_s);
        return 2;
    }
    try {
        out(vh::files::sha256(arguments.first()));
        return 0;
    } catch (const std::exception &) {
        err(u"vhctl hash: "_s + vh::describe(std::current_exception()));
        return 1;
    }
}

int filelist(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        err(u"usage: vhctl filelist DIR"_s);
        return 2;
    }
    // Checked ahead of the listing, so a missing path or a plain file gets its own message.
    if (!QFileInfo(arguments.first()).isDir()) {
        err(u"vhctl filelist: not a folder: "_s + arguments.first());
        return 1;
    }
    try {
        const QByteArray list = vh::files::fileList(arguments.first());
        // The list is printed byte for byte: it already ends in a line feed.
        std::fwrite(list.constData(), 1, size_t(list.size()), stdout);
        // Pushes the bytes out of the C library's buffer before the command reports success.
        std::fflush(stdout);
        return 0;
    } catch (const std::exception &) {
        err(u"vhctl filelist: "_s + vh::describe(std::current_exception()));
        return 1;
    }
}

const Registration hashCommand {
    {u"hash"_s, u"hash FILE    print the file's SHA-256 as the launcher computes it"_s, hash}};
const Registration filelistCommand {
    {u"filelist"_s, u"filelist DIR    print the folder's pack file list"_s, filelist}};

} // namespace
} // namespace vhctl
