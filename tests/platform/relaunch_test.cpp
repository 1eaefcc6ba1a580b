/*
 * Runs the helper program as a real process, lets it end, and reads the record that the restarted
 * bundle leaves behind. Test and bundle meet only through files in one temporary folder: old.pid
 * goes in, record comes out, and VH_TEST_DIR tells the script where to look. A second test covers
 * the error for a bundle without an Info.plist.
 */
#include "platform/property_list.h"
#include "platform/relaunch.h"
#include "support/coro_test.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A launcher bundle whose program records, when it starts, whether the old
// launcher (whose identifier the test leaves in "old.pid") still exists, and
// the VH_* environment it got. Its names hold quotes, "$(...)" and spaces:
// they reach the shell as parameters, so none of it may be run.
QString makeRecordingBundle(const vh::test::TempDir &dir)
{
    const QString relative = u"Varnhold Launcher $(touch pwned) \"'`.app"_s;
    const QString program = u"Varnhold; touch pwned"_s;
    dir.mkdir(relative + u"/Contents/MacOS"_s);
    vh::platform::writePropertyList(dir.file(relative + u"/Contents/Info.plist"_s),
        {{u"CFBundleIdentifier"_s, u"org.example.launcher"_s}, {u"CFBundleExecutable"_s, program}});
    // kill -0 sends no signal and only tells whether the process exists. Sorting in the C locale
    // gives the variables a fixed order for the comparison. The record is renamed into place when
    // complete, so the waiting test never reads half of it.
    const QString path = dir.write(relative + u"/Contents/MacOS/"_s + program,
        "#!/bin/sh\n"
        "old=$(cat \"$VH_TEST_DIR/old.pid\")\n"
        "if /bin/kill -0 \"$old\" 2>/dev/null; then state=running; else state=ended; fi\n"
        "{ echo \"old=$state\"; env | grep '^VH_' | LC_ALL=C sort; } > \"$VH_TEST_DIR/record.part\"\n"
        "mv \"$VH_TEST_DIR/record.part\" \"$VH_TEST_DIR/record\"\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return dir.file(relative);
}

TEST(Relaunch, StartsTheBundleAgainOnlyAfterTheOldProcessEnded)
{
    vh::test::TempDir dir;
    const QString bundle = makeRecordingBundle(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VH_TEST_DIR"_s, dir.path());
    environment.insert(u"VH_LAUNCHER_ROOT"_s, dir.file(u"root"_s));
    // This variable and the next are missing from the expected record below: the relaunch must
    // drop them but pass on VH_LAUNCHER_ROOT.
    environment.insert(u"VH_LAUNCHER_AUTORUN"_s, u"selfupdate"_s);
    environment.insert(u"VH_LAUNCHER_PREVIEW"_s, u"home"_s);

    QProcess old;
    old.setProcessEnvironment(environment);
    old.setWorkingDirectory(dir.path());
    old.start(QStringLiteral(VH_PLATFORM_HELPER), {u"relaunch"_s, bundle});
    ASSERT_TRUE(old.waitForStarted(10000));
    // The identifier is known only after the start, and the script needs it only once the helper
    // has ended.
    dir.write(u"old.pid"_s, QByteArray::number(old.processId()));
    ASSERT_TRUE(old.waitForReadyRead(10000));
    EXPECT_EQ(old.readAllStandardOutput(), "relaunching\n");
    // This also reaps the helper; an ended but unreaped process would still exist for kill -0.
    ASSERT_TRUE(old.waitForFinished(10000));
    EXPECT_EQ(old.exitCode(), 0) << old.readAllStandardError().toStdString();

    // The test did not start the new program itself and has no process object to wait on, so it
    // polls for the finished record.
    QDeadlineTimer deadline(10s);
    while (!QFileInfo::exists(dir.file(u"record"_s)) && !deadline.hasExpired())
        vh::test::spin(50ms);
    QFile record(dir.file(u"record"_s));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << "the relaunched program did not run";
    const QStringList lines = QString::fromUtf8(record.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
        QStringList(
            {u"old=ended"_s, u"VH_LAUNCHER_ROOT="_s + dir.file(u"root"_s), u"VH_TEST_DIR="_s + dir.path()}));
    // A shell that evaluated either name would have run touch and left this file in its working
    // folder.
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"pwned"_s)));
    EXPECT_FALSE(QFileInfo::exists(bundle + u"/Contents/MacOS/pwned"_s));
}

TEST(Relaunch, ReportsABundleWithoutAProgram)
{
    vh::test::TempDir dir;
    // Contents exists but is empty, so Info.plist is what is missing. The path() call below strips
    // the last part and passes Broken.app itself.
    const QString bundle = dir.mkdir(u"Broken.app/Contents"_s);
    const auto error = vh::test::runTask(
        vh::platform::startRelaunch(QFileInfo(bundle).path(), QProcessEnvironment::systemEnvironment()));
    EXPECT_EQ(error.value_or(QString()), u"the app has no readable Contents/Info.plist"_s);
}

} // namespace
