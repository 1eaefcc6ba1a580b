// Pack work in real child processes: two processes on one launcher root, and
// an ordinary user replacing packs whose folders it cannot simply delete.

#include "packs_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

constexpr QFile::Permissions openFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

using SharedRoot = PacksTest;

TEST_F(SharedRoot, ASecondProcessGetsTheBusyTextWhileTheFirstWorks)
{
    release.write(u"manifest.json"_s, manifest.encode());
    // The first process holds the root while its download hangs half-way.
    host.setFault(u"stall"_s, u"runtime"_s);
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(VH_PACKS_CHILD),
        {root.path(), release.file(u"manifest.json"_s), manifestURL().toString(), host.certificateFile()});
    ASSERT_TRUE(first.waitForStarted());
    const QString resume = download(u"runtime-1.0.tar.gz.resume"_s);
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(resume) && first.state() == QProcess::Running && clock.elapsed() < 20000)
        first.waitForFinished(5);
    ASSERT_TRUE(QFileInfo::exists(resume));
    ASSERT_EQ(first.state(), QProcess::Running);

    // Were the second not refused, it would now fetch and install everything.
    host.setFault({});
    host.clearRequests();
    EXPECT_EQ(ensureError(), LauncherError::engine(Packs::busyText));
    EXPECT_TRUE(gets().isEmpty());

    // The lock goes with the process, however it ends.
    first.kill();
    first.waitForFinished();
    ensure();
    EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(runtimeFolder())), true);
}

PackFiles withReadOnlyFolder(const QByteArray &content)
{
    PackFiles files;
    files.runtime.insert(u"lib/ro/libhost.so"_s, content);
    files.readOnlyRuntimeFolders = {u"lib/ro"_s};
    return files;
}

class AsUser : public PacksTest {
protected:
    AsUser()
        : PacksTest(withReadOnlyFolder("first"))
    {
        asRoot = QFileInfo(root.path()).ownerId() == 0;
        // The child runs from a copy that any user can reach, whatever the
        // build tree's folders allow.
        QFile::setPermissions(programs.path(), openFolder);
        QFile::copy(QStringLiteral(VH_PACKS_CHILD), child());
        QFile::setPermissions(child(), openFolder);
        QFile::setPermissions(release.path(), openFolder);
    }
    ~AsUser() override
    {
        // Let the fixture remove what an ordinary user left read-only.
        QFile::setPermissions(runtimeFolder() + u"/lib/ro"_s, openFolder);
    }
    QString child() const { return programs.file(u"packs_ensure_child"_s); }

    // Hands the root to the user the child runs as.
    void giveRoot()
    {
        if (asRoot) {
            ASSERT_EQ(QProcess::execute(u"chown"_s, {u"-R"_s, u"65534:65534"_s, root.path()}), 0);
        }
    }

    // Runs Packs::ensure in a child process as an ordinary user: as nobody
    // when this test runs as root, as the same user otherwise.
    void ensureAsUser()
    {
        release.write(u"manifest.json"_s, manifest.encode());
        QFile::setPermissions(release.file(u"manifest.json"_s), QFile::ReadOwner | QFile::ReadOther);
        giveRoot();
        const QStringList arguments {root.path(), release.file(u"manifest.json"_s),
            QUrl::fromLocalFile(release.file(u"manifest.json"_s)).toString()};
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (asRoot) {
            process.start(u"setpriv"_s,
                QStringList {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, child()}
                    + arguments);
        } else {
            process.start(child(), arguments);
        }
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(process.exitCode(), 0);
    }

    bool asRoot = false;
    TempDir programs;
};

TEST_F(AsUser, ReplacesAPackWithAReadOnlyFolderAndAStagingFolderItCannotEnter)
{
    ensureAsUser();
    const QString library = runtimeFolder() + u"/lib/ro/libhost.so"_s;
    ASSERT_EQ(readFile(library), "first");
    EXPECT_FALSE(QFileInfo(runtimeFolder() + u"/lib/ro"_s).permissions() & QFile::WriteOwner);
    if (asRoot) {
        EXPECT_EQ(QFileInfo(library).ownerId(), 65534u);
    }

    // The same version published again, and a staging folder that an
    // interrupted attempt left with a folder nobody may enter.
    manifest = makeRelease(release.path(), withReadOnlyFolder("second"));
    root.write(QDir(root.path()).relativeFilePath(runtimeFolder() + u".part/blocked/file"_s), "stale");
    QFile::setPermissions(runtimeFolder() + u".part/blocked"_s, {});

    ensureAsUser();
    EXPECT_EQ(readFile(library), "second");
    EXPECT_EQ(readFile(runtimeFolder() + u"/.unpacked"_s), manifest.runtime.sha256.toUtf8());
    EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(runtimeFolder())), true);
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".part"_s));
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".old"_s));
}

} // namespace
} // namespace vh::test
