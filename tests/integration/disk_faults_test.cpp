// A launcher root on a small file system (a tmpfs this test mounts, so it
// runs where it may mount: as root in CI). Too little room is refused before
// anything is written; a file system that fills up during the unpack ends in
// a failure with nothing marked as unpacked.

#include "core/packs/packs.h"
#include "faults_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>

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
        return QDir().mkpath(root);
    }
    void TearDown() override
    {
        if (m_mounted)
            QProcess::execute(u"umount"_s, {u"-l"_s, m_point.path()});
    }

    QString root;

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
    const double needed = 5.0 * double(manifest.runtime.size + manifest.tools.size) / 1e9 + 0.5;
    const double free = double(QStorageInfo(root).bytesAvailable()) / 1e9;
    EXPECT_EQ(page, Phase::failed(LauncherError::disk(needed, free).errorDescription()))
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
    EXPECT_EQ(page, Phase::failed(LauncherError::unpack(u"runtime-2.0.1.tar.gz"_s).errorDescription()))
        << page.text().toStdString();
    EXPECT_TRUE(marks(root).isEmpty()) << marks(root).join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + u"releases/2.0.1/runtime"_s));
    EXPECT_FALSE(QFileInfo::exists(root + u"releases/2.0.1/runtime.part"_s));
    for (const StepRow &row : model.stepRows())
        EXPECT_NE(row.state, StepRow::State::done) << row.id.toStdString();
    EXPECT_FALSE(model.installed());
}

} // namespace
} // namespace vh::test
