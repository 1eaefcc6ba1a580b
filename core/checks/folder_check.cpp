// The extracted-folder check and the file digest it rests on.

#include "core/checks/game_file_check.h"
#include "core/storage/errors.h"
#include "platform/crypto.h"
#include "platform/regular_file.h"

#include <vh/build_settings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vh::GameFileCheck {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 chunkSize = 1048576;

// Where an extracted game may sit below the folder the user chose.
const QStringList rootCandidates {u""_s, u"Update/"_s, u"data/switch/3.4.95035/Update/"_s};

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

FileError fileError(const QFile &file, const QString &path, const QString &operation)
{
    // The path is looked at again after the failure, so a file that vanished during reading is
    // reported as missing rather than as a general read error.
    if (!QFileInfo::exists(path))
        return FileError(std::errc::no_such_file_or_directory, path, operation);
    if (file.error() == QFileDevice::PermissionsError)
        return FileError(std::errc::permission_denied, path, operation);
    if (QFileInfo(path).isDir())
        return FileError(std::errc::is_a_directory, path, operation);
    return FileError(std::errc::io_error, path, operation);
}

} // namespace

// Hashes the file piece by piece, so memory use stays at one chunk whatever its size, and returns
// lower-case hex. It blocks the calling thread and throws FileError when opening or reading fails.
QString sha256(const QUrl &url)
{
    const QString path = url.toLocalFile();
    // ExeFS/main as a FIFO or /dev/zero would never end.
    QFile file;
    if (const int error = platform::openRegularFile(file, path); error != 0)
        throw FileError(error, path, u"open"_s);
    platform::Sha256 digest;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        // A file of 2500000 bytes is read as 1048576, 1048576 and 402848 bytes, then 0 ends the
        // loop. Only the bytes actually read are hashed.
        const qint64 got = file.read(chunk.data(), chunkSize);
        if (got < 0)
            throw fileError(file, path, u"read"_s);
        if (got == 0)
            break;
        digest.update(chunk.constData(), got);
    }
    return QString::fromLatin1(digest.finish().toHex());
}

// The cheap existence tests come first and the first failure gives the verdict; only ExeFS/main is
// read and compared.
Verdict folder(const QUrl &url)
{
    QString chosen = url.toLocalFile();
    if (!chosen.endsWith(u'/'))
        chosen += u'/';

    QString root;
    for (const QString &candidate : rootCandidates) {
        if (exists(chosen + candidate + u"ExeFS/main"_s)) {
            root = chosen + candidate;
            break;
        }
    }
    // A match always holds at least the slash added above, so an empty root means that no
    // candidate matched.
    if (root.isEmpty())
        return Verdict::wrong(u"No ExeFS/main here (choose the folder that holds ExeFS and RomFS)"_s);

    for (const QString &name : {u"sdk"_s, u"subsdk0"_s}) {
        if (!exists(root + u"ExeFS/"_s + name))
            return Verdict::wrong(u"ExeFS/"_s + name + u" is missing"_s);
    }
    if (!exists(root + u"RomFS/data/build_manifest.psv"_s))
        return Verdict::wrong(u"RomFS/data/build_manifest.psv is missing"_s);

    QString digest;
    // A read failure becomes a verdict for the user instead of an exception for the caller.
    try {
        digest = sha256(QUrl::fromLocalFile(root + u"ExeFS/main"_s));
    } catch (const std::exception &) {
        return Verdict::wrong(u"Can't read ExeFS/main"_s);
    }
    // The comparison is case-sensitive, so the expected digest must be lower-case hex too.
    if (digest != settings::expectedMainSha256())
        return Verdict::wrong(u"ExeFS/main is not from version "_s + requiredUpdate);
    return Verdict::ok(u"Version "_s + requiredUpdate + u", extracted"_s);
}

} // namespace vh::GameFileCheck
