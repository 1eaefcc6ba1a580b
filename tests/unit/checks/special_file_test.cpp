// The checks read regular files only: a named pipe, a device or a folder in
// the place of a package, key file or program gets the check's "unreadable"
// verdict at once, where reading it would block or never end.

#include "core/checks/game_file_check.h"
#include "core/storage/errors.h"
#include "fixtures/package_writer.h"
#include "support/temp_dir.h"
#include "unit/checks/printers.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::PackageKind;
using vh::GameFileCheck::Verdict;
namespace check = vh::GameFileCheck;

namespace {

QString makeFifo(const vh::test::TempDir &dir, const QString &relative)
{
    const QString path = dir.file(relative);
    EXPECT_EQ(QProcess::execute(u"mkfifo"_s, {path}), 0) << "mkfifo " << path.toStdString();
    return path;
}

} // namespace

TEST(SpecialFiles, PackageAndKeyChecksReadNothingButRegularFiles)
{
    vh::test::TempDir dir;
    const QString fifo = makeFifo(dir, u"pipe.nsp"_s);
    const QString folder = dir.mkdir(u"folder.nsp"_s);
    const QString fifoLink = dir.file(u"link.nsp"_s);
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    const Verdict unreadable = Verdict::wrong(u"Can't read this file"_s);

    for (const QString &path : {fifo, folder, fifoLink, u"/dev/zero"_s, u"/dev/null"_s}) {
        const QUrl url = QUrl::fromLocalFile(path);
        EXPECT_EQ(check::package(url, PackageKind::base), unreadable) << path.toStdString();
        EXPECT_EQ(check::keys(url), unreadable) << path.toStdString();
    }

    // A symbolic link to a regular file is that file.
    const QString package = dir.file(u"base.nsp"_s);
    vh::fixtures::writePfs0(package, {{vh::fixtures::ticketName(vh::fixtures::baseTitle), "t", -1}});
    const QString packageLink = dir.file(u"base-link.nsp"_s);
    ASSERT_TRUE(QFile::link(package, packageLink));
    EXPECT_EQ(check::package(QUrl::fromLocalFile(packageLink), PackageKind::base).kind(), Verdict::Kind::ok);
}

TEST(SpecialFiles, FolderCheckDoesNotHashAPipeOrADevice)
{
    const auto writeGame = [](const vh::test::TempDir &dir) {
        const QMap<QString, QByteArray> files = vh::fixtures::demoGameFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it.key() != u"ExeFS/main"_s)
                dir.write(it.key(), it.value());
        }
    };
    const Verdict unreadable = Verdict::wrong(u"Can't read ExeFS/main"_s);

    vh::test::TempDir fifoGame;
    writeGame(fifoGame);
    makeFifo(fifoGame, u"ExeFS/main"_s);
    EXPECT_EQ(check::folder(fifoGame.url()), unreadable);

    vh::test::TempDir zeroGame;
    writeGame(zeroGame);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zeroGame.file(u"ExeFS/main"_s)));
    EXPECT_EQ(check::folder(zeroGame.url()), unreadable);

    vh::test::TempDir folderGame;
    writeGame(folderGame);
    folderGame.mkdir(u"ExeFS/main"_s);
    EXPECT_EQ(check::folder(folderGame.url()), unreadable);

    // The digest itself refuses them with the errno condition of the refusal.
    try {
        check::sha256(QUrl::fromLocalFile(fifoGame.file(u"ExeFS/main"_s)));
        ADD_FAILURE() << "a FIFO was hashed";
    } catch (const vh::FileError &error) {
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
    }
    try {
        check::sha256(QUrl::fromLocalFile(folderGame.file(u"ExeFS/main"_s)));
        ADD_FAILURE() << "a folder was hashed";
    } catch (const vh::FileError &error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
}
