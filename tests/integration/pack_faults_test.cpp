// A damaged pack on its way to an update: the download whose checksum does not
// match and the archive that does not unpack end on their failure page, with
// nothing of the new release installed and the installed game untouched.

#include "core/packs/packs.h"
#include "faults_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vh::test {
namespace {

void flipByte(const QString &path, qint64 at)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(at);
    char byte = 0;
    file.getChar(&byte);
    file.seek(at);
    file.putChar(char(byte ^ 0x5a));
}

TEST(PackFaults, ADamagedPackLeavesTheInstalledGameAsItWas)
{
    struct Row {
        const char *name;
        bool broken; // the manifest vouches for an archive that is no gzip tar
        QString text;
    };
    const QString archive = u"runtime-2.0.2.tar.gz"_s;
    const Row rows[] = {
        {"checksum mismatch", false, LauncherError::checksum(archive).errorDescription()},
        {"broken archive", true, LauncherError::unpack(archive).errorDescription()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir releases;
        makeRelease(releases.path(), {});
        ModelRig rig(releases.path());
        rig.makeModel();
        ASSERT_EQ(installAndWait(rig), Phase::home());

        // The next release, with its runtime pack damaged.
        makeRelease(releases.path(), {.version = u"2.0.2"_s, .build = 2});
        const QString path = releases.filePath(archive);
        if (row.broken) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("\x1f\x8b this is not what a pack is made of\n").repeated(64));
            file.close();
            editManifest(releases.path(), [&](Manifest &manifest) {
                manifest.runtime.sha256 = Packs::sha256(QUrl::fromLocalFile(path));
                manifest.runtime.size = QFileInfo(path).size();
            });
        } else {
            flipByte(path, QFileInfo(path).size() / 2);
        }
        QSignalSpy latest(rig.model.get(), &LauncherModel::latestChanged);
        rig.model->refresh();
        ASSERT_TRUE(latest.wait(30'000));
        ASSERT_TRUE(rig.model->updateAvailable());

        const QStringList skip {u"downloads"_s, u"logs"_s};
        const QMap<QString, QString> before = snapshot(rig.rootPath(), skip);
        rig.model->update();
        ASSERT_TRUE(rig.jobStarted());
        ASSERT_TRUE(rig.waitForJob());
        EXPECT_EQ(rig.model->phase(), Phase::failed(row.text)) << rig.model->phase().text().toStdString();
        // The unpack leaves the new version's folder behind, empty; it holds
        // nothing that could pass for the pack.
        const QString version = rig.rootPath() + u"releases/2.0.2"_s;
        if (QFileInfo(version).isDir()) {
            EXPECT_TRUE(QDir(version).isEmpty());
            QDir().rmdir(version);
        }
        const QStringList changed = differences(before, snapshot(rig.rootPath(), skip));
        EXPECT_TRUE(changed.isEmpty()) << changed.join(u' ').toStdString();
        ASSERT_TRUE(rig.model->installed());
        EXPECT_EQ(rig.model->installed()->build, 1);
        EXPECT_TRUE(marksOverIncomplete(rig.rootPath()).isEmpty());
        // A pack that failed its check is not kept for the next attempt.
        EXPECT_FALSE(QFileInfo::exists(rig.rootPath() + u"downloads/"_s + archive));
    }
}

} // namespace
} // namespace vh::test
