// Packs::ensure against the loopback HTTPS release host and real archives.

#include "packs_support.h"

#include "core/packs/file_list.h"
#include "platform/code_signature.h"

#include <QFileInfo>

namespace vh::test {
namespace {

using namespace Qt::StringLiterals;

using Ensure = PacksTest;

// The second call's counts in later tests depend on what this first install leaves: marks in both
// pack folders, no staging folder and an empty downloads folder.
TEST_F(Ensure, FreshInstallUnpacksBothPacksWithMarksAndProgress)
{
    const Packs::Folders folders = ensure();
    EXPECT_EQ(folders.runtime, packs.paths().runtime(u"1.0"_s));
    EXPECT_EQ(folders.tools, packs.paths().tools(u"1.0"_s));
    EXPECT_EQ(readFile(runtimeFolder() + u"/host/Thornhost"_s), "#!/bin/sh\necho host\n");
    EXPECT_TRUE(QFileInfo(toolsFolder() + u"/python/bin/python3"_s).isExecutable());
    for (const auto &[folder, sha] : {std::pair {runtimeFolder(), manifest.runtime.sha256},
             std::pair {toolsFolder(), manifest.tools.sha256}}) {
        // The marker holds the manifest's checksum text byte for byte, with no line break added.
        EXPECT_EQ(readFile(folder + u"/.unpacked"_s), sha.toUtf8());
        // The stored list can be compared with one computed now because the list leaves out the
        // pack's own top-level marks; otherwise writing them would change it.
        EXPECT_EQ(readFile(folder + u"/.files"_s), files::fileList(folder));
        EXPECT_FALSE(QFileInfo::exists(folder + u".part"_s));
    }
    // Archives and resume data are gone; the packs were fetched in order.
    EXPECT_EQ(QDir(root.file(u"downloads"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
    const auto seen = gets();
    // A fatal check, since the two lines below index into the list.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].path.endsWith(u"/runtime-1.0.tar.gz"_s));
    EXPECT_TRUE(seen[1].path.endsWith(u"/tools-1.0.tar.gz"_s));

    // The total covers both packs from the first report on, so a bar drawn from these pairs
    // neither jumps back nor changes scale when the second download starts.
    const qint64 total = manifest.runtime.size + manifest.tools.size;
    ASSERT_FALSE(progress.isEmpty());
    for (qsizetype i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, total);
        if (i > 0) {
            EXPECT_GE(progress[i].first, progress[i - 1].first);
        }
    }
    EXPECT_EQ(progress.last().first, total);
}

TEST_F(Ensure, PackInPlaceIsNotFetchedAgain)
{
    ensure();
    // Forgets the first install's requests and reports, so that what is checked below belongs to
    // the second run alone.
    host.clearRequests();
    progress.clear();
    // A marker with a trailing line break still names the archive.
    root.write(QDir(root.path()).relativeFilePath(runtimeFolder() + u"/.unpacked"_s),
        manifest.runtime.sha256.toUtf8() + "\n");
    ensure();
    EXPECT_TRUE(gets().isEmpty());
    EXPECT_TRUE(progress.isEmpty());

    // Without its marker a folder counts as missing, whatever it holds.
    QFile::remove(toolsFolder() + u"/.unpacked"_s);
    // Only the tools pack lost its marker, so one request is expected; the runtime pack is judged
    // on its own and stays.
    ensure();
    QStringList fetched;
    for (const auto &request : gets())
        fetched << request.path;
    // Stops here when the count is wrong, before first() is called on a list that may be empty;
    // the joined paths tell which pack was fetched.
    ASSERT_EQ(gets().size(), 1) << fetched.join(u", "_s).toStdString();
    EXPECT_TRUE(gets().first().path.endsWith(u"/tools-1.0.tar.gz"_s));
}

TEST_F(Ensure, VerifyRefetchesChangedOrAddedFilesButIgnoresLinks)
{
    ensure();
    const QString engine = runtimeFolder() + u"/repo/vh/tools/install.py"_s;
    const QByteArray original = readFile(engine);
    QByteArray changed = original;
    // Replaces a single byte, so the file keeps its length and only its digest can give the change
    // away.
    changed[0] = 'P';
    root.write(QDir(root.path()).relativeFilePath(engine), changed);
    // Here no listed file changes; the pack fails because the folder now yields one line more than
    // its stored list.
    root.write(QDir(root.path()).relativeFilePath(toolsFolder() + u"/python/extra.py"_s), "extra");
    QFile::link(u"host/Thornhost"_s, runtimeFolder() + u"/link"_s);

    host.clearRequests();
    ensure(false); // without verify the marks are trusted
    EXPECT_TRUE(gets().isEmpty());

    // Runtime fails on the edited file and tools on the added one, hence two requests. A refetched
    // pack replaces its whole folder, which is why the extra file is gone afterwards.
    ensure(true);
    EXPECT_EQ(gets().size(), 2);
    EXPECT_EQ(readFile(engine), original);
    EXPECT_FALSE(QFileInfo::exists(toolsFolder() + u"/python/extra.py"_s));

    // A symbolic link is not part of the file list.
    QFile::link(u"repo"_s, runtimeFolder() + u"/link"_s);
    QFile::remove(runtimeFolder() + u"/link"_s);
    QFile::link(u"manifest.json"_s, runtimeFolder() + u"/link"_s);
    host.clearRequests();
    // The link was added after the runtime pack was unpacked, yet verifying still matches the
    // stored list, so nothing is fetched.
    ensure(true);
    EXPECT_TRUE(gets().isEmpty());
}

TEST_F(Ensure, SpaceCheckCountsFiveTimesTheDownloadsPlusAMargin)
{
    // The downloads add up to 2 GB, five times that is 10 GB, and the margin of 0.5 GB makes 10.5
    // GB. The 10.4 GB reported as free falls just short.
    manifest.runtime.size = 1'500'000'000;
    manifest.tools.size = 500'000'000;
    packs.freeBytes = [] { return qint64(10'400'000'000); };
    // The error carries the needed and the free space in units of 1,000,000,000 bytes, in that
    // order.
    EXPECT_EQ(ensureError(), LauncherError::disk(10.5, 10.4));
    EXPECT_TRUE(gets().isEmpty());
    // The refusal comes before any folder is created, so a run that cannot fit leaves the root as
    // it was.
    EXPECT_FALSE(QFileInfo::exists(root.file(u"downloads"_s)));
    EXPECT_FALSE(QFileInfo::exists(root.file(u"releases"_s)));

    // Exactly the needed amount is enough; the comparison is inclusive.
    packs.freeBytes = [] { return qint64(10'500'000'000); };
    ensure();

    // With nothing to fetch the margin is still needed.
    packs.freeBytes = [] { return qint64(400'000'000); };
    // Both packs are in place, so the sum is 5 * 0 + 0.5 GB, and 0.4 GB is refused while 0.5 GB
    // passes below.
    EXPECT_EQ(ensureError(), LauncherError::disk(0.5, 0.4));
    packs.freeBytes = [] { return qint64(500'000'000); };
    ensure();
}

TEST_F(Ensure, UpperCaseChecksumIsAcceptedAndMarkedAsWritten)
{
    // The digest computed from a file is in lower case, so this install succeeds only if the
    // comparison ignores case.
    manifest.runtime.sha256 = manifest.runtime.sha256.toUpper();
    ensure();
    // The marker keeps the manifest's spelling instead of the computed one, and the second run has
    // to accept it as the same archive.
    EXPECT_EQ(readFile(runtimeFolder() + u"/.unpacked"_s), manifest.runtime.sha256.toUtf8());
    host.clearRequests();
    ensure();
    EXPECT_TRUE(gets().isEmpty());
}

TEST_F(Ensure, BadAnswersAndBadArchives)
{
    // Has the 64 digits of a SHA-256 digest, so the case fails on the mismatch and not on the
    // length.
    const QString otherSha = QString(64, u'0');
    // A row changes the manifest, or the host through the fixture, and names the exact error
    // expected, including the values inside it.
    struct Case {
        const char *what;
        std::function<void(Manifest &, Ensure &)> arrange;
        LauncherError error;
    };
    // Taken in its encoded form because the 404 error is compared together with the address it
    // carries.
    const QString runtimeAddress = host.download(u"runtime-1.0.tar.gz"_s).toString(QUrl::FullyEncoded);
    const Case cases[] = {
        {"wrong checksum", [&](Manifest &m, Ensure &) { m.tools.sha256 = otherSha; },
            LauncherError::checksum(u"tools-1.0.tar.gz"_s)},
        {"missing asset", [](Manifest &, Ensure &t) { t.host.setFault(u"404"_s, u"runtime"_s); },
            LauncherError::http(runtimeAddress, 404)},
        {"plain http",
            [](Manifest &m, Ensure &t) {
                QUrl url = t.host.download(u"runtime-1.0.tar.gz"_s);
                url.setScheme(u"http"_s);
                m.runtime.url = url.toString();
            },
            LauncherError::badManifest(u"runtime-1.0.tar.gz is not served over https"_s)},
        {"unsafe name", [](Manifest &m, Ensure &) { m.runtime.name = u"../runtime.tar.gz"_s; },
            LauncherError::badManifest(u"unsafe runtime name \"../runtime.tar.gz\""_s)},
        {"newer schema", [](Manifest &m, Ensure &) { m.schema = 2; }, LauncherError::newerFormat()},
    };
    for (const Case &c : cases) {
        QDir(root.path()).removeRecursively(); // each case starts from an empty root
        // A row edits the fixture's own manifest, so a copy is kept and put back; together with
        // the cleared fault below, this keeps one row from affecting the next.
        Manifest saved = manifest;
        c.arrange(manifest, *this);
        EXPECT_EQ(ensureError(), c.error) << c.what;
        host.setFault({});
        manifest = saved;
        // Nothing half-done stays behind.
        EXPECT_EQ(QDir(root.file(u"downloads"_s)).entryList(QDir::Files | QDir::Hidden), QStringList())
            << c.what;
        // The tools pack is the one to look at: the checksum row spoils only the tools archive, so
        // the runtime pack may already be installed by then.
        EXPECT_FALSE(QFileInfo::exists(toolsFolder() + u"/.unpacked"_s)) << c.what;
    }
    EXPECT_TRUE(gets(u"http:"_s).isEmpty());
}

TEST_F(Ensure, BrokenArchiveFailsToUnpackAndLeavesNoStaging)
{
    // The checksum and size are recomputed for the replaced file, so the download passes its check
    // and the failure can only come from unpacking.
    release.write(u"runtime-1.0.tar.gz"_s, QByteArray("this is not gzip").repeated(100));
    manifest.runtime.sha256 = files::sha256(release.file(u"runtime-1.0.tar.gz"_s));
    manifest.runtime.size = QFileInfo(release.file(u"runtime-1.0.tar.gz"_s)).size();
    EXPECT_EQ(ensureError(), LauncherError::unpack(u"runtime-1.0.tar.gz"_s));
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".part"_s));
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder()));
    // The archive matched its checksum but is still removed, otherwise the next run would find it
    // and fail on it again.
    EXPECT_FALSE(QFileInfo::exists(download(u"runtime-1.0.tar.gz"_s)));
}

TEST_F(Ensure, FileFeedInstallsWithoutNetworkOrProgress)
{
    // The manifest is written next to the archives, so a file address for it is enough to find
    // them; neither the host nor the progress callback is used.
    release.write(u"manifest.json"_s, manifest.encode());
    ensure(false, QUrl::fromLocalFile(release.file(u"manifest.json"_s)));
    EXPECT_EQ(readFile(toolsFolder() + u"/.unpacked"_s), manifest.tools.sha256.toUtf8());
    EXPECT_TRUE(host.requests().isEmpty());
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(Ensure, ProgramsMustBeSignedByTheSigningTeam)
{
    ensure();
    // The check runs even when nothing is fetched: a tampered interpreter fails.
    const QString python = toolsFolder() + u"/python/bin/python3"_s;
    // Overwriting the program leaves the marks untouched, so the pack still counts as in place and
    // only the signature check can notice.
    root.write(QDir(root.path()).relativeFilePath(python), "#!/bin/sh\necho tampered\n");
    EXPECT_EQ(ensureError(), LauncherError::signature(u"python3"_s));

    // A launcher with its own team holds every pack to that team.
    packs = Packs(packs.paths(), Trust(u"OTHER00001"_s));
    // The python3 changed above is still there, but the error names Thornhost: the runtime pack is
    // checked first, and its demo team signature does not match the launcher's team.
    EXPECT_EQ(ensureError(), LauncherError::signature(u"Thornhost"_s));

    // Without any team, nothing is checked.
    packs = Packs(packs.paths(), Trust());
    // Either the launcher's own team or the manifest's turns the check on, so both have to be
    // absent. The changed python3 is then accepted.
    manifest.teamID.reset();
    ensure();
}

TEST_F(Ensure, RepublishedPackWithAnUnsignedProgramLeavesTheGoodOneInPlace)
{
    ensure();
    const QByteArray goodMark = readFile(runtimeFolder() + u"/.unpacked"_s);
    PackFiles republished;
    republished.signing = Signing::none;
    // Replaces the default manifest.json so that the archive's bytes, and with them its checksum,
    // differ from the installed pack.
    republished.runtime.insert(u"manifest.json"_s, "{\"build\":8}\n");
    manifest = makeRelease(release.path(), republished);
    // With an equal checksum the installed pack would count as current and the republished one
    // would never be tried.
    ASSERT_NE(manifest.runtime.sha256.toUtf8(), goodMark);

    EXPECT_EQ(ensureError(), LauncherError::signature(u"Thornhost"_s));
    EXPECT_EQ(readFile(runtimeFolder() + u"/.unpacked"_s), goodMark);
    // Intact means the files still match the list stored at the first install, so the failed
    // replacement did not touch the folder.
    EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(runtimeFolder())), true);
    EXPECT_EQ(readFile(runtimeFolder() + u"/manifest.json"_s), "{\"build\":7}\n");
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".part"_s));
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".old"_s));
}

TEST_F(Ensure, VerifiedArchiveLeftInDownloadsIsUnpackedWithoutFetchingIt)
{
    const QString kept = download(u"runtime-1.0.tar.gz"_s);
    // Builds the state an interrupted run leaves: wiping the root also removes installed packs, so
    // the archive in downloads is all there is to start from. Requests and progress are cleared so
    // that the checks count one run.
    const auto keep = [&](const QByteArray &bytes, bool withResumeData) {
        QDir(root.path()).removeRecursively();
        root.write(u"downloads/runtime-1.0.tar.gz"_s, bytes);
        if (withResumeData)
            root.write(u"downloads/runtime-1.0.tar.gz.resume"_s, "{}");
        host.clearRequests();
        progress.clear();
    };
    const QByteArray archive = readFile(release.file(u"runtime-1.0.tar.gz"_s));

    // As a run killed during the unpack leaves it: the whole, verified archive.
    keep(archive, false);
    // The kept archive has the manifest's checksum and no resume file beside it, which is what
    // lets ensure skip the runtime download; the tools pack is fetched as usual.
    ensure();
    EXPECT_TRUE(gets(u"runtime"_s).isEmpty());
    EXPECT_EQ(gets(u"tools"_s).size(), 1);
    EXPECT_EQ(readFile(runtimeFolder() + u"/.unpacked"_s), manifest.runtime.sha256.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(kept));
    ASSERT_FALSE(progress.isEmpty());
    // Progress still ends at the sum of both sizes, so the archive that was not fetched counts as
    // done.
    EXPECT_EQ(progress.last().first, manifest.runtime.size + manifest.tools.size);

    // A damaged archive, or one with resume data beside it, is not trusted.
    QByteArray damaged = archive;
    // Flips one bit in the middle, which leaves the size right and the checksum wrong.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 1);
    for (const auto &[bytes, resume] : {std::pair {damaged, false}, std::pair {archive, true}}) {
        keep(bytes, resume);
        ensure();
        // In both rows the runtime archive is fetched once more: the first has the wrong bytes,
        // the second the right bytes but a resume file that marks it as unfinished.
        EXPECT_EQ(gets(u"runtime"_s).size(), 1) << "resume data: " << resume;
        EXPECT_EQ(Packs::contentsIntact(QUrl::fromLocalFile(runtimeFolder())), true);
    }
}

// A release whose pack programs are signed as `signing` says.
template<Signing signing> class ReleaseSignedAs : public PacksTest {
protected:
    // Static because its result is passed to the base class constructor, when no member of this
    // class exists yet.
    static PackFiles files()
    {
        PackFiles files;
        files.signing = signing;
        return files;
    }
    ReleaseSignedAs()
        : PacksTest(files())
    { }
};
using UnsignedRelease = ReleaseSignedAs<Signing::none>;
using OtherTeamRelease = ReleaseSignedAs<Signing::otherTeam>;

TEST_F(UnsignedRelease, IsRefusedBeforeAnyPackIsMovedIn)
{
    EXPECT_EQ(ensureError(), LauncherError::signature(u"Thornhost"_s));
    // The program is checked in the staging folder: nothing counts as in
    // place and nothing half-done stays. The tools pack's fetch runs beside
    // that unpack (how far it got before it was stopped depends on the
    // machine), but it is never unpacked.
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder()));
    EXPECT_FALSE(QFileInfo::exists(runtimeFolder() + u".part"_s));
    // The runtime pack is refused first, which ends the run before the tools pack reaches its
    // unpack.
    EXPECT_FALSE(QFileInfo::exists(toolsFolder()));
    EXPECT_FALSE(QFileInfo::exists(toolsFolder() + u".part"_s));
}

TEST_F(OtherTeamRelease, IsRefused)
{
    // The program does carry a signature, made with a freshly generated key for another team, so a
    // check for the mere presence of a signature would let it through.
    EXPECT_EQ(ensureError(), LauncherError::signature(u"Thornhost"_s));
    // A folder that does not exist is an error too, not a pack with nothing to check.
    EXPECT_THROW(
        Packs::verifySigned(QUrl::fromLocalFile(release.file(u"missing"_s)), demoTeam()), LauncherError);
}

} // namespace
} // namespace vh::test
