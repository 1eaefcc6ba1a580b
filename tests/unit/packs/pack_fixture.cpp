/*
 * Builds the signed pack archives and the manifest that the pack tests install from, and
 * separately writes tar archives entry by entry. For a release, a file tree is written to a
 * temporary folder, its program is signed, the folder is packed, and the finished archive is
 * hashed for the manifest. That order matters, since the signature has to be inside the archive
 * and the checksum has to cover it. The entry-by-entry writer takes paths, modes, owners and kinds
 * as given, so it can describe archives that no ordinary folder would produce.
 */
#include "pack_fixture.h"

#include "core/packs/file_list.h"
#include "platform/archive.h"
#include "platform/code_signature.h"
#include "platform/crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

namespace vh::test {

using namespace Qt::StringLiterals;

QByteArray demoTeamSecret()
{
    QFile file(QStringLiteral(VH_DEMO_KEY_DIR "/team.secret"));
    // EXPECT and not ASSERT, because a fatal check returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QByteArray::fromBase64(file.readAll().trimmed());
}

QString demoTeam()
{
    return QStringLiteral(VH_DEMO_TEAM_ID);
}

// A failed fatal check leaves only this function; the caller carries on with whatever was written
// so far.
void writeTree(const QString &folder, const QMap<QString, QByteArray> &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(it.value());
        out.close();
        // Files are created without the execute bit, so it is added for the two programs before
        // packing; the archive carries it on to the unpacked pack.
        if (path.endsWith(u"python3"_s) || path.endsWith(u"Thornhost"_s))
            out.setPermissions(out.permissions() | QFile::ExeOwner);
    }
}

void tarFolder(const QString &folder, const QString &archive)
{
    // Names only the top level, with hidden entries included; the dot entries must stay out, or
    // the archive would take in the folder itself and its parent.
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(platform::archive::createTarGz(archive, folder, entries), 0) << archive.toStdString();
}

TarEntry fileEntry(const QByteArray &path, const QByteArray &data, int mode, qint64 owner)
{
    return {path, TarEntry::Kind::file, mode, data, {}, owner};
}

TarEntry folderEntry(const QByteArray &path, int mode)
{
    return {path, TarEntry::Kind::folder, mode, {}, {}, 0};
}

// The kind tells a symbolic link from a hard link; both keep their target in the same field and
// carry no data.
TarEntry linkEntry(const QByteArray &path, const QByteArray &target, TarEntry::Kind kind)
{
    return {path, kind, 0777, {}, target, 0};
}

TarEntry nodeEntry(const QByteArray &path, TarEntry::Kind kind)
{
    return {path, kind, 0644, {}, {}, 0};
}

void writeTarGz(const QString &archive, const QList<TarEntry> &entries)
{
    struct archive *writer = archive_write_new();
    ASSERT_NE(writer, nullptr);
    // Frees the writer on the early return of the fatal check below as well as at the end.
    const auto done = qScopeGuard([writer] { archive_write_free(writer); });
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(archive).constData()), ARCHIVE_OK);
    for (const TarEntry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_perm(entry, mode_t(e.mode));
        archive_entry_set_uid(entry, e.owner);
        archive_entry_set_gid(entry, e.owner);
        archive_entry_set_mtime(entry, 1'700'000'000, 0);
        switch (e.kind) {
        case TarEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the header, so it must be set before the header is written.
            archive_entry_set_size(entry, e.data.size());
            break;
        case TarEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.constData());
            break;
        case TarEntry::Kind::hardlink:
            // In a tar archive a hard link is a regular entry that names an earlier path, so it
            // gets a target but neither size nor data.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.constData());
            break;
        case TarEntry::Kind::characterDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 5);
            break;
        case TarEntry::Kind::blockDevice:
            archive_entry_set_filetype(entry, AE_IFBLK);
            archive_entry_set_rdevmajor(entry, 7);
            archive_entry_set_rdevminor(entry, 0);
            break;
        case TarEntry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        // Not fatal on purpose: returning here would skip the free at the end of the loop body and
        // leak the entry.
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path.constData();
        if (e.kind == TarEntry::Kind::file && !e.data.isEmpty()) {
            EXPECT_EQ(archive_write_data(writer, e.data.constData(), size_t(e.data.size())), e.data.size());
        }
        archive_entry_free(entry);
    }
    // Closed explicitly so that an error while flushing the last data is reported; the guard's
    // free ignores its result.
    EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
}

namespace {

Manifest::Asset pack(const QString &folder, const QString &name, const QMap<QString, QByteArray> &files,
    const QString &program, Signing signing, const QStringList &readOnly = {})
{
    QTemporaryDir staging;
    writeTree(staging.path(), files);
    // With Signing::none neither branch runs and the program stays unsigned. The other team gets a
    // newly generated key, so its signature differs from the demo team's in both name and key.
    const QString programPath = staging.filePath(program);
    if (signing == Signing::demoTeam)
        platform::codesign::sign(programPath, demoTeam(), QFileInfo(program).fileName(), demoTeamSecret());
    else if (signing == Signing::otherTeam)
        platform::codesign::sign(programPath, u"OTHER00001"_s, QFileInfo(program).fileName(),
            platform::ed25519::generate().secretKey);
    const QString archive = QDir(folder).filePath(name);
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Write permission is taken away only now, after the tree is written and signed, so that the
    // archive records these paths as read-only.
    for (const QString &path : readOnly)
        QFile::setPermissions(staging.filePath(path), readable);
    tarFolder(staging.path(), archive);
    // Gives the owner write permission back, without which the temporary folder could not delete
    // what lies inside these folders.
    for (const QString &path : readOnly)
        QFile::setPermissions(staging.filePath(path), readable | QFile::WriteOwner);
    return {name, std::nullopt, u"1.0"_s, files::sha256(archive), QFileInfo(archive).size()};
}

} // namespace

// The manifest names the demo team whatever files.signing says, which is how a release signed
// otherwise comes to be refused. Calling it again for the same folder replaces both archives, so
// an earlier manifest's checksums may no longer match. Both trees must contain the program paths
// given here when signing is asked for.
Manifest makeRelease(const QString &folder, const PackFiles &files)
{
    QDir().mkpath(folder);
    Manifest manifest;
    manifest.version = u"2.0.1"_s;
    manifest.build = 7;
    manifest.macosMin = u"3.0"_s;
    manifest.teamID = demoTeam();
    manifest.runtime = pack(folder, u"runtime-1.0.tar.gz"_s, files.runtime, u"host/Thornhost"_s,
        files.signing, files.readOnlyRuntimeFolders);
    manifest.tools = pack(folder, u"tools-1.0.tar.gz"_s, files.tools, u"python/bin/python3"_s, files.signing);
    return manifest;
}

} // namespace vh::test
