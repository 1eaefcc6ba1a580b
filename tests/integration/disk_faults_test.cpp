// A launcher root on a small file system (a tmpfs this test mounts, so it
// runs where it may mount: as root in CI). Too little room for the whole job
// is refused before anything is written, with what each phase needs; a file
// system that fills up during the unpack, or that another program fills
// while the job runs, ends the job with the disk-full text, nothing marked
// as unpacked and no empty folder left, and the next run continues.

#include "core/packs/packs.h"
#include "faults_support.h"

#include "core/packs/disk_need.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vh::test {
namespace {

class SmallDisk : public ::testing::Test {
protected:
    // Mounts a tmpfs with `options` at a folder of its own; false (with a
    // skip) where this process may not mount.
    bool mount(const QString &options)
    {
        if (!m_point.isValid())
            return false;
        QProcess mounting;
        mounting.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, m_point.path()});
        if (!mounting.waitForFinished(30'000) || mounting.exitStatus() != QProcess::NormalExit
            || mounting.exitCode() != 0)
            return false;
        m_mounted = true;
        root = m_point.path() + u"/root/"_s;
        filler = m_point.path() + u"/filler"_s;
        return QDir().mkpath(root);
    }
    // Another program takes all but `leave` bytes of the file system.
    void fill(QProcess &writer, qint64 leave)
    {
        const qint64 take = QStorageInfo(m_point.path()).bytesAvailable() - leave;
        writer.start(u"fallocate"_s, {u"-l"_s, QString::number(std::max<qint64>(take, 4096)), filler});
    }
    void TearDown() override
    {
        if (m_mounted)
            QProcess::execute(u"umount"_s, {u"-l"_s, m_point.path()});
    }
    void unmounted() { m_mounted = false; }

    QString root;
    QString filler;

private:
    QTemporaryDir m_point;
    bool m_mounted = false;
};

#define MOUNT_OR_SKIP(options)                                                                               \
    if (!mount(options))                                                                                     \
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root, as in CI)"

TEST_F(SmallDisk, TooLittleRoomIsRefusedBeforeAnythingIsWritten)
{
    MOUNT_OR_SKIP(u"size=16m"_s);
    ModelRig rig;
    qputenv("VH_LAUNCHER_ROOT", root.toUtf8());
    LauncherModel &model = rig.makeModel();
    const Phase page = installAndWait(rig);
    ASSERT_TRUE(model.latestManifest());
    const Manifest &manifest = *model.latestManifest();
    const qint64 packs = manifest.runtime.size + manifest.tools.size;
    DiskNeed need = DiskNeed::forPacks(packs);
    for (const QUrl &file : {demoBase(), demoUpdate()})
        need.engine += QFileInfo(file.toLocalFile()).size();
    const double needed = 5.0 * double(packs) / 1e9 + 0.5 + double(need.engine) / 1e9;
    const double free = double(QStorageInfo(root).bytesAvailable()) / 1e9;
    const QString where = QDir::cleanPath(root);
    EXPECT_EQ(page, Phase::failed(LauncherError::disk(needed, free, where, need.phases()).errorDescription()))
        << page.text().toStdString();
    EXPECT_TRUE(page.text().contains(u"(download 0.1 GB, unpacking 0.1 GB, the game files 0.1 GB)"_s))
        << page.text().toStdString();
    EXPECT_TRUE(snapshot(root).isEmpty()) << snapshot(root).keys().join(u' ').toStdString();
}

TEST_F(SmallDisk, FillingUpDuringTheUnpackMarksNothing)
{
    // Room enough by bytes, but too few files: the pack's files run the file
    // system out of space half-way through the unpack.
    MOUNT_OR_SKIP(u"size=1g,nr_inodes=48"_s);
    QTemporaryDir releases;
    makeRelease(releases.path(), {});
    // The runtime pack again, with a few hundred small files more.
    const QString archive = releases.filePath(u"runtime-2.0.1.tar.gz"_s);
    QTemporaryDir content;
    ASSERT_EQ(QProcess::execute(u"bsdtar"_s, {u"-xzf"_s, archive, u"-C"_s, content.path()}), 0);
    QDir().mkpath(content.path() + u"/many"_s);
    for (int i = 0; i < 300; ++i) {
        QFile file(content.path() + u"/many/part-%1.txt"_s.arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(i));
    }
    QFile::remove(archive);
    ASSERT_EQ(QProcess::execute(u"bsdtar"_s, {u"-czf"_s, archive, u"-C"_s, content.path(), u"."_s}), 0);
    editManifest(releases.path(), [&](Manifest &manifest) {
        manifest.runtime.sha256 = Packs::sha256(QUrl::fromLocalFile(archive));
        manifest.runtime.size = QFileInfo(archive).size();
    });
    ModelRig rig(releases.path());
    qputenv("VH_LAUNCHER_ROOT", root.toUtf8());
    LauncherModel &model = rig.makeModel();
    const Phase page = installAndWait(rig);
    // Out of files, not of bytes: the disk is full all the same.
    EXPECT_TRUE(page.text().startsWith(
        u"The disk is full: "_s + QDir::cleanPath(root) + u" can hold no more files"_s))
        << page.text().toStdString();
    EXPECT_TRUE(marks(root).isEmpty()) << marks(root).join(u' ').toStdString();
    // Not even the new version's folder is left, empty.
    EXPECT_FALSE(QFileInfo::exists(root + u"releases/2.0.1"_s));
    for (const StepRow &row : model.stepRows())
        EXPECT_NE(row.state, StepRow::State::done) << row.id.toStdString();
    EXPECT_FALSE(model.installed());
}

// Another program fills the file system when a phase begins: the download,
// the engine's unpack, a later engine step. Each ends with a disk text, the
// engine (if it ran) stopped at a step as on Stop; once room is made, the
// next run completes, keeping what the first finished.
TEST_F(SmallDisk, AnotherProgramFillingTheDiskEndsTheJobAtAStep)
{
    for (const QString &phase : QStringList {u"download"_s, u"unpack"_s, u"packs"_s}) {
        SCOPED_TRACE(phase.toStdString());
        if (!mount(u"size=600m"_s))
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root, as in CI)";
        {
            // Slow enough that the other program has filled the disk well
            // before the engine could end, however loaded the machine.
            ModelRig rig(demoRelease, 0.5);
            qputenv("VH_LAUNCHER_ROOT", root.toUtf8());
            LauncherModel &model = rig.makeModel();
            ASSERT_TRUE(chooseDemoFiles(model));
            QProcess writer;
            const auto connection = QObject::connect(&model, &LauncherModel::derivedChanged, [&] {
                const auto step = model.runningStep();
                if (writer.state() == QProcess::NotRunning && !QFileInfo::exists(filler) && step
                    && step->id == phase) {
                    // The disk is full before the job takes its next step
                    // from this thread: on a loaded machine the filling
                    // could otherwise end after the whole job.
                    fill(writer, 4 << 20);
                    writer.waitForFinished(30'000);
                }
            });
            model.install();
            ASSERT_TRUE(rig.waitForJob());
            QObject::disconnect(connection);
            writer.waitForFinished(30'000);
            ASSERT_TRUE(QFileInfo::exists(filler));
            const QString text = model.phase().text();
            const QString where = QDir::cleanPath(root);
            EXPECT_TRUE(text.startsWith(u"The disk is full: "_s + where + u" has "_s)
                || text.startsWith(u"Not enough free space on "_s + where + u": "_s))
                << model.phase().kindName().toStdString() << ": " << text.toStdString();
            for (const StepRow &row : model.stepRows())
                EXPECT_NE(row.state, StepRow::State::failed) << row.id.toStdString();
            if (phase == u"packs"_s) {
                // Stopped after the unpack (at whichever later step the watch
                // caught it): the unpack stays done for the next run.
                EXPECT_EQ(model.stepRows()[1].state, StepRow::State::done);
            }
            EXPECT_TRUE(marksOverIncomplete(root).isEmpty());

            QFile::remove(filler);
            model.install();
            ASSERT_TRUE(rig.waitForJob());
            EXPECT_EQ(model.phase(), Phase::home()) << model.phase().text().toStdString();
            if (phase == u"packs"_s) {
                EXPECT_EQ(model.stepRows()[1].state, StepRow::State::kept);
            }
        }
        TearDown();
        unmounted();
    }
}

} // namespace
} // namespace vh::test
