// A child process running Packs::ensure is killed with SIGKILL during the
// download and during the unpack. The next ensure completes, and no pack
// folder ever holds a matching ".unpacked" over incomplete contents.

#include "packs_support.h"

#include "core/packs/file_list.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

PackFiles manyFiles()
{
    PackFiles files;
    quint32 state = 777;
    for (int i = 0; i < 400; ++i) {
        QByteArray noise(48 * 1024, Qt::Uninitialized);
        for (char &c : noise) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        files.runtime.insert(u"lib/part%1.bin"_s.arg(i), noise);
    }
    return files;
}

class Crash : public PacksTest {
protected:
    Crash()
        : PacksTest(manyFiles())
    {
        release.write(u"manifest.json"_s, manifest.encode());
        // The lists a complete unpack gives, for the invariant below.
        for (const QString &name : {u"runtime-1.0.tar.gz"_s, u"tools-1.0.tar.gz"_s}) {
            TempDir out;
            QProcess tar;
            tar.start(u"bsdtar"_s, {u"-xzf"_s, release.file(name), u"-C"_s, out.path()});
            tar.waitForFinished(-1);
            expectedLists.append(files::fileList(out.path()));
        }
    }

    void startChild(QProcess &child, const QUrl &from)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments {root.path(), release.file(u"manifest.json"_s), from.toString()};
        if (!from.isLocalFile())
            arguments.append(host.certificateFile());
        child.start(QStringLiteral(VH_PACKS_CHILD), arguments);
        ASSERT_TRUE(child.waitForStarted());
    }

    // What must hold at every moment: a pack folder whose mark names the
    // archive holds exactly that archive's files.
    void expectNoFalseMark()
    {
        const QString folders[] = {runtimeFolder(), toolsFolder()};
        const QString shas[] = {manifest.runtime.sha256, manifest.tools.sha256};
        for (int i = 0; i < 2; ++i) {
            QFile mark(folders[i] + u"/.unpacked"_s);
            if (!mark.open(QIODevice::ReadOnly) || QString::fromUtf8(mark.readAll()).trimmed() != shas[i])
                continue;
            EXPECT_EQ(files::fileList(folders[i]), expectedLists[i]) << folders[i].toStdString();
        }
    }

    void expectCompleteAfterwards()
    {
        ensure();
        expectNoFalseMark();
        EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(runtimeFolder())), true);
        EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(toolsFolder())), true);
        EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".part"_s));
    }

    QList<QByteArray> expectedLists;
};

TEST_F(Crash, KilledDuringTheDownloadResumesAndCompletes)
{
    QProcess child;
    startChild(child, manifestURL());
    // Killed as soon as the answer has arrived: its resume data is written
    // before the body, which is then still on its way.
    const QString resume = download(u"runtime-1.0.tar.gz.resume"_s);
    const QString partial = download(u"runtime-1.0.tar.gz.partial"_s);
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(resume) && !child.waitForFinished(1) && clock.elapsed() < 20000) { }
    child.kill();
    child.waitForFinished();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    expectNoFalseMark();
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u"/.unpacked"_s));

    const bool resumable = QFileInfo::exists(resume) && QFileInfo(partial).size() > 0;
    host.clearRequests();
    expectCompleteAfterwards();
    if (resumable) {
        EXPECT_FALSE(gets(u"runtime"_s).value(0).headers.value(u"range"_s).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(resume));
    EXPECT_FALSE(QFileInfo::exists(partial));
}

TEST_F(Crash, KilledDuringTheUnpackLeavesNoCompleteLookingFolder)
{
    const QUrl from = QUrl::fromLocalFile(release.file(u"manifest.json"_s));
    const QString staging = runtimeFolder() + u".part"_s;
    int killedWhileStaging = 0;
    // Kill later and later into the unpack; each round finds what the one
    // before left behind.
    for (int delay : {0, 5, 20, 60, 150}) {
        QProcess child;
        startChild(child, from);
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(staging) && !child.waitForFinished(1) && clock.elapsed() < 20000) { }
        QThread::msleep(delay);
        killedWhileStaging += QFileInfo::exists(staging) ? 1 : 0;
        child.kill();
        child.waitForFinished();
        expectNoFalseMark();
    }
    EXPECT_GT(killedWhileStaging, 0);
    expectCompleteAfterwards();
}

} // namespace
} // namespace vh::test
