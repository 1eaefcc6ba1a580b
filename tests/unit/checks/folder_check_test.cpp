#include "core/checks/game_file_check.h"
#include "core/storage/errors.h"
#include "fixtures/package_writer.h"
#include "platform/crypto.h"
#include "support/temp_dir.h"
#include "unit/checks/printers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::GameFileCheck::Verdict;
namespace check = vh::GameFileCheck;

namespace {

const Verdict accepted = Verdict::ok(u"Version 1.0.35.0, extracted"_s);

// Copies the demo game's extracted files under `at` in `dir`.
void writeDemoGame(const vh::test::TempDir &dir, const QString &at, const QStringList &leaveOut = {})
{
    const QMap<QString, QByteArray> files = vh::fixtures::demoGameFiles();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!leaveOut.contains(it.key()))
            dir.write(at + it.key(), it.value());
    }
}

} // namespace

TEST(FolderCheck, FindsTheGameRootInEachPlace)
{
    const QStringList places {u""_s, u"Update/"_s, u"data/switch/3.4.95035/Update/"_s};
    for (const QString &place : places) {
        vh::test::TempDir dir;
        writeDemoGame(dir, place);
        EXPECT_EQ(check::folder(dir.url()), accepted) << qPrintable(place);
        // A folder URL without the trailing slash names the same folder.
        EXPECT_EQ(check::folder(QUrl::fromLocalFile(dir.path())), accepted) << qPrintable(place);
    }

    // The chosen folder comes first: its own damaged game is not passed over
    // for a good one in Update.
    vh::test::TempDir both;
    writeDemoGame(both, u"Update/"_s);
    both.write(u"ExeFS/main"_s, "another program");
    EXPECT_EQ(check::folder(both.url()), Verdict::wrong(u"ExeFS/sdk is missing"_s));
}

TEST(FolderCheck, MissingAndWrongFiles)
{
    const struct {
        const char *what;
        QStringList leaveOut;
        QByteArray main; // replaces ExeFS/main when not empty
        Verdict expected;
    } cases[] = {
        {"no program", {u"ExeFS/main"_s}, {},
            Verdict::wrong(u"No ExeFS/main here (choose the folder that holds ExeFS and RomFS)"_s)},
        // The missing file is reported before the digest is computed.
        {"no sdk", {u"ExeFS/sdk"_s}, "not the program", Verdict::wrong(u"ExeFS/sdk is missing"_s)},
        {"no sdk nor subsdk0", {u"ExeFS/sdk"_s, u"ExeFS/subsdk0"_s}, {},
            Verdict::wrong(u"ExeFS/sdk is missing"_s)},
        {"no subsdk0", {u"ExeFS/subsdk0"_s}, {}, Verdict::wrong(u"ExeFS/subsdk0 is missing"_s)},
        {"no build manifest", {u"RomFS/data/build_manifest.psv"_s}, "not the program",
            Verdict::wrong(u"RomFS/data/build_manifest.psv is missing"_s)},
        {"another version", {}, "not the program",
            Verdict::wrong(u"ExeFS/main is not from version 1.0.35.0"_s)},
        {"everything in place", {}, {}, accepted},
    };
    for (const auto &c : cases) {
        vh::test::TempDir dir;
        writeDemoGame(dir, {}, c.leaveOut);
        if (!c.main.isEmpty())
            dir.write(u"ExeFS/main"_s, c.main);
        EXPECT_EQ(check::folder(dir.url()), c.expected) << c.what;
    }
}

TEST(FolderCheck, ExistenceMeansAnyKindOfEntry)
{
    // Folders named like the required files count as present; a folder in
    // place of the program cannot be read.
    vh::test::TempDir dir;
    writeDemoGame(dir, {}, {u"ExeFS/sdk"_s, u"ExeFS/main"_s});
    dir.mkdir(u"ExeFS/sdk"_s);
    dir.mkdir(u"ExeFS/main"_s);
    EXPECT_EQ(check::folder(dir.url()), Verdict::wrong(u"Can't read ExeFS/main"_s));
}

TEST(FolderCheck, Sha256)
{
    vh::test::TempDir dir;
    const struct {
        QByteArray content;
        QString expected;
    } cases[] = {
        {"", u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s},
        {"abc", u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check::sha256(QUrl::fromLocalFile(dir.write(u"f"_s, c.content))), c.expected);

    // Across several 1 MiB chunks, with a partial last one.
    QByteArray large;
    for (int i = 0; i < 3 * 1048576 + 17; ++i)
        large.append(char(i * 7 + i / 1000));
    const QString expected = QString::fromLatin1(vh::platform::Sha256::hash(large).toHex());
    EXPECT_EQ(check::sha256(QUrl::fromLocalFile(dir.write(u"large"_s, large))), expected);

    try {
        check::sha256(QUrl::fromLocalFile(dir.file(u"missing"_s)));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const vh::FileError &error) {
        EXPECT_TRUE(error.isNotFound());
    }
    EXPECT_THROW(check::sha256(QUrl::fromLocalFile(dir.mkdir(u"folder"_s))), vh::FileError);
}
