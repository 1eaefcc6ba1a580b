/*
 * Runs the zip, unzip and copy commands for real and inspects what they leave on disk.
 * makeBundle() builds a sample tree, run() executes a command and reduces its outcome to one
 * number, and expectSameBundle() checks the result for modes, the link and file contents. Failure
 * cases look for a nonzero result, and the escaping archive also for the absence of the stray
 * file.
 */
#include "platform/ditto.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::platform::ToolCommand;

namespace {
// Returns the exit code, or -1 if the program did not start, crashed or took longer than 60
// seconds. Only a normal exit with code 0 therefore yields 0. After a timeout the QProcess
// destructor kills the program.
int run(const ToolCommand &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.program, command.arguments);
    if (!process.waitForFinished(60'000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A small bundle with an executable, a plain file and a relative link, under
// a name with a space.
QString makeBundle(const vh::test::TempDir &dir, const QString &relative)
{
    const QString program = dir.write(relative + u"/Contents/MacOS/run"_s, "#!/bin/sh\n");
    QFile::setPermissions(program,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    dir.write(relative + u"/Contents/Resources/data.txt"_s, "data");
    // The target is relative to the link's own folder, so Contents/Resources/../MacOS/run stays
    // inside whichever copy of the bundle holds it.
    QFile::link(u"../MacOS/run"_s, dir.file(relative + u"/Contents/Resources/run-link"_s));
    return dir.file(relative);
}

// The ASSERT in here ends only this helper, not the test that called it.
void expectSameBundle(const QString &copy)
{
    const QFileInfo program(copy + u"/Contents/MacOS/run"_s);
    EXPECT_TRUE(program.isFile());
    EXPECT_TRUE(program.permissions() & QFile::ExeOwner);
    EXPECT_TRUE(program.permissions() & QFile::ExeOther);
    const QFileInfo link(copy + u"/Contents/Resources/run-link"_s);
    EXPECT_TRUE(link.isSymLink());
    // symLinkTarget() gives an absolute path, so this fails if the copied link still points into
    // the source bundle.
    EXPECT_EQ(link.symLinkTarget(), program.absoluteFilePath());
    QFile data(copy + u"/Contents/Resources/data.txt"_s);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), "data");
}
} // namespace

TEST(Ditto, ZipAndUnzipKeepModesAndLinks)
{
    vh::test::TempDir dir;
    const QString bundle = makeBundle(dir, u"src/My App.app"_s);
    const QString archive = dir.file(u"my app.zip"_s);
    ASSERT_EQ(run(vh::platform::zipCommand(bundle, archive)), 0);
    const QString out = dir.mkdir(u"out"_s);
    ASSERT_EQ(run(vh::platform::unzipCommand(archive, out)), 0);
    // The bundle itself is the archive's top-level entry.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {u"My App.app"_s});
    expectSameBundle(out + u"/My App.app"_s);
}

TEST(Ditto, UnzipRefusesEntriesOutsideTheFolderAndFailsOnGarbage)
{
    vh::test::TempDir dir;
    const QString archive = dir.file(u"evil.zip"_s);
    const QString script = u"import zipfile,sys\n"
                           u"with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                           u"    z.writestr('../escaped.txt','x')\n"
                           u"    z.writestr('ok.txt','ok')\n"_s;
    ASSERT_EQ(QProcess::execute(u"python3"_s, {u"-c"_s, script, archive}), 0);
    // With "deep/out" as the destination, the entry "../escaped.txt" would land in
    // "deep/escaped.txt", still within the temporary folder, where the check below looks for it.
    const QString out = dir.mkdir(u"deep/out"_s);
    EXPECT_NE(run(vh::platform::unzipCommand(archive, out)), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"deep/escaped.txt"_s)));

    const QString garbage = dir.write(u"garbage.zip"_s, "this is not a zip archive");
    EXPECT_NE(run(vh::platform::unzipCommand(garbage, out)), 0);
}

TEST(Ditto, CopyTreeKeepsModesAndLinksAcrossVolumes)
{
    vh::test::TempDir dir;
    const QString bundle = makeBundle(dir, u"A.app"_s);
    // On Linux /dev/shm is normally a tmpfs of its own, so the copy cannot be made by renaming or
    // hard linking.
    QTemporaryDir shm(u"/dev/shm/vh-ditto-XXXXXX"_s);
    ASSERT_TRUE(shm.isValid());
    const QString target = shm.filePath(u"Copy of A.app"_s);
    ASSERT_EQ(run(vh::platform::copyTreeCommand(bundle, target)), 0);
    expectSameBundle(target);
    // The copy is the tree itself, not a folder holding it.
    EXPECT_FALSE(QFileInfo::exists(target + u"/A.app"_s));

    // A missing source has to show in the exit code.
    EXPECT_NE(run(vh::platform::copyTreeCommand(dir.file(u"missing.app"_s), shm.filePath(u"x"_s))), 0);
}
