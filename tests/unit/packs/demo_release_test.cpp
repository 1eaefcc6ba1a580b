// The build's demo release and the vhctl commands that made it.

#include "packs_support.h"

#include "core/feed/trust.h"
#include "core/packs/file_list.h"
#include "platform/code_signature.h"

#include <QProcess>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

// Checks a finished demo release and the vhctl program by running real child processes and
// comparing what they print and return. The release tests share one folder under the build
// directory: its manifest is decoded and handed to Packs, which installs into a temporary root,
// once from the local folder and once through a loopback host. The vhctl tests make their own
// files and hold the command's output against the library functions or against signatures made
// moments earlier.
const QString demoRelease = QStringLiteral(VH_BINARY_DIR "/demo-release");

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for at most 60 seconds. A crash is reported as -1, since
// exitCode() is only meaningful after a normal exit.
Outcome run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError()};
}

Outcome vhctl(const QStringList &arguments)
{
    return run(QStringLiteral(VH_VHCTL), arguments);
}

Manifest demoManifest()
{
    QFile file(demoRelease + u"/manifest.json"_s);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Manifest::decode(file.readAll());
}

TEST(DemoRelease, IsSignedAndInstallsFromItsFolderWithWorkingPrograms)
{
    QFile manifestFile(demoRelease + u"/manifest.json"_s);
    QFile signature(demoRelease + u"/manifest.json.sig"_s);
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(signature.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ManifestSignature::isValid(
        signature.readAll(), manifestFile.readAll(), ManifestSignature::publicKeys()));

    // The signature check has read manifestFile to its end, so the manifest is decoded from a
    // second open of the same path.
    const Manifest manifest = demoManifest();
    EXPECT_TRUE(manifest.runsOnThisMac());
    EXPECT_EQ(manifest.teamID, demoTeam());
    TempDir root;
    const Packs packs(Paths(root.url()), Trust());
    const auto folders
        = runTask(packs.ensure(manifest, QUrl::fromLocalFile(manifestFile.fileName()), true, nullptr, {}));

    // The paths are joined without a separator, so the folder URLs must end in a slash.
    const QString python = folders.tools.toLocalFile() + u"python/bin/python3"_s;
    const Outcome hello = run(python, {u"-c"_s, u"print(6 * 7)"_s});
    EXPECT_EQ(hello.status, 0);
    // The product shows that the installed interpreter really evaluates code, not just that it
    // starts.
    EXPECT_EQ(hello.out, "42\n");
    const Outcome host = run(folders.runtime.toLocalFile() + u"host/Thornhost"_s, {u"--version"_s});
    EXPECT_EQ(host.status, 0);
    EXPECT_TRUE(host.out.contains("\"build\":" + QByteArray::number(manifest.build)))
        << host.out.toStdString();
    EXPECT_TRUE(QFile::exists(folders.runtime.toLocalFile() + u"repo/vh/tools/install.py"_s));
    EXPECT_TRUE(QFile::exists(demoRelease + u"/game/prod.keys"_s));
}

TEST(DemoRelease, InstallsFromTheLoopbackHost)
{
    ReleaseHost host(demoRelease);
    TempDir root;
    const Packs packs(Paths(root.url()), Trust(demoTeam()));
    const auto folders
        = runTask(packs.ensure(demoManifest(), host.download(u"manifest.json"_s), false, host.session(), {}));
    EXPECT_EQ(Packs::contentsIntact(folders.runtime), true);
    EXPECT_EQ(Packs::contentsIntact(folders.tools), true);
}

TEST(Vhctl, HashAndFileListPrintWhatTheLauncherComputes)
{
    TempDir dir;
    dir.write(u"pack/a"_s, "alpha");
    // The subfolder makes the file list descend a level.
    dir.write(u"pack/sub/b"_s, QByteArray(3'000'000, 'b'));
    const Outcome hash = vhctl({u"hash"_s, dir.file(u"pack/sub/b"_s)});
    EXPECT_EQ(hash.status, 0);
    EXPECT_EQ(hash.out, files::sha256(dir.file(u"pack/sub/b"_s)).toLatin1() + "\n");
    const Outcome list = vhctl({u"filelist"_s, dir.file(u"pack"_s)});
    EXPECT_EQ(list.status, 0);
    // The list must match byte for byte, whereas the hash is followed by one newline.
    EXPECT_EQ(list.out, files::fileList(dir.file(u"pack"_s)));
    EXPECT_NE(vhctl({u"hash"_s, dir.file(u"missing"_s)}).status, 0);
    EXPECT_NE(vhctl({u"filelist"_s, dir.file(u"missing"_s)}).status, 0);
}

TEST(Vhctl, CodesignSignsAndVerifiesFilesAndBundles)
{
    TempDir dir;
    const QString program = dir.write(u"tool"_s, "#!/bin/sh\n");
    dir.write(u"X.app/Contents/MacOS/x"_s, "x");
    const QString key = QStringLiteral(VH_DEMO_KEY_DIR "/team.secret");
    // Verification has to fail before signing, or the success below would prove nothing.
    EXPECT_NE(vhctl({u"codesign"_s, u"--verify"_s, program}).status, 0);
    EXPECT_EQ(vhctl({u"codesign"_s, u"--team"_s, demoTeam(), u"--key"_s, key, program}).status, 0);
    const Outcome verified = vhctl({u"codesign"_s, u"--verify"_s, u"--team"_s, demoTeam(), program});
    EXPECT_EQ(verified.status, 0) << verified.err.toStdString();
    // No --identifier was given when signing, so the identifier is the file's name.
    EXPECT_TRUE(verified.out.contains("team " VH_DEMO_TEAM_ID ", identifier tool"));
    EXPECT_NE(vhctl({u"codesign"_s, u"--verify"_s, u"--team"_s, u"OTHER00001"_s, program}).status, 0);

    const QString app = dir.file(u"X.app"_s);
    EXPECT_EQ(
        vhctl({u"codesign"_s, u"--team"_s, demoTeam(), u"--key"_s, key, u"--identifier"_s, u"org.x"_s, app})
            .status,
        0);
    // Added after signing, so the signature doesn't cover it: plain verification still passes and
    // only --strict refuses the bundle.
    dir.write(u"X.app/Contents/extra"_s, "e");
    EXPECT_EQ(
        vhctl({u"codesign"_s, u"--verify"_s, u"--identifier"_s, u"org.x"_s, u"--team"_s, demoTeam(), app})
            .status,
        0);
    EXPECT_NE(vhctl({u"codesign"_s, u"--verify"_s, u"--strict"_s, app}).status, 0);
}

} // namespace
} // namespace vh::test
