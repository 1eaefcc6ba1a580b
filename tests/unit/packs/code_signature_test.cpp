/*
 * Signs files and app bundles in a temporary folder, changes something, and checks that the
 * verdict changes with it. checkValidity returns no value when the signature holds and a readable
 * reason when it does not, so in these tests EXPECT_TRUE on its result means a refusal.
 * Requirements are written as text by Trust and compiled back before a check uses them. The later
 * tests cover bundles named by relative paths, the vhctl command, and how a running program finds
 * its own bundle and team.
 */
#include "core/feed/trust.h"
#include "pack_fixture.h"
#include "platform/bundle.h"
#include "platform/code_signature.h"
#include "platform/crypto.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace codesign = vh::platform::codesign;
using vh::test::TempDir;

namespace {

// Goes through the requirement text instead of filling in the struct, so the checks below use what
// Trust really writes. Without an identifier the requirement names the team alone.
std::optional<codesign::Requirement> requirementFor(
    const QString &team, std::optional<QString> identifier = {})
{
    return codesign::compileRequirement(vh::Trust::requirement(team, identifier));
}

// Signing again replaces the earlier signature, which the tests use to return to a valid state
// after a change.
void signDemo(const QString &path, const QString &identifier = u"org.varnhold.launcher"_s)
{
    codesign::sign(path, vh::test::demoTeam(), identifier, vh::test::demoTeamSecret());
}

} // namespace

TEST(CodeRequirement, CompilesExactlyTheTextTheLauncherWrites)
{
    // Quotes and backslashes inside a team or identifier must survive the trip into the quoted
    // text and back, so that a value cannot end its own quotes and add a clause.
    const struct {
        QString team;
        std::optional<QString> identifier;
    } cases[] = {
        {u"VHDEMO0001"_s, std::nullopt},
        {u"VHDEMO0001"_s, u"org.varnhold.launcher"_s},
        {u"TE\"AM"_s, u"with \\ backslash and \" quote"_s},
        {u""_s, u""_s},
    };
    for (const auto &c : cases) {
        const auto compiled = requirementFor(c.team, c.identifier);
        // The text is printed on failure, and the test stops because the result is dereferenced
        // next.
        ASSERT_TRUE(compiled) << vh::Trust::requirement(c.team, c.identifier).toStdString();
        EXPECT_EQ(*compiled, (codesign::Requirement {c.team, c.identifier}));
    }

    // Both clauses are present so that the replacements below, including the one on "and
    // identifier", have something to change.
    const QString good = vh::Trust::requirement(u"VHDEMO0001"_s, u"org.x"_s);
    // QString::replace edits in place, so each variant starts from its own copy. Most differ from
    // the good text in one detail, down to a single space at either end: the compiler takes one
    // exact form and not the general requirement language.
    const QString refused[] = {
        u""_s,
        u"anchor apple generic"_s,
        good + u" "_s,
        u" "_s + good,
        good + u" or anchor apple"_s,
        QString(good).replace(u"leaf[subject.OU]"_s, u"leaf[subject.CN]"_s),
        QString(good).replace(u"= \"VHDEMO0001\""_s, u"= VHDEMO0001"_s),
        QString(good).replace(u"\"VHDEMO0001\""_s, u"\"VHDEMO\\x0001\""_s),
        QString(good).replace(u"\"VHDEMO0001\""_s, u"\"VHDEMO0001"_s),
        QString(good).replace(u"and identifier"_s, u"or identifier"_s),
        u"identifier \"org.x\""_s,
    };
    for (const QString &text : refused)
        EXPECT_FALSE(codesign::compileRequirement(text)) << text.toStdString();
}

TEST(CodeSignature, SignedProgramIsValidUntilTouched)
{
    TempDir dir;
    const QString program = dir.write(u"bin/python3"_s, "#!/bin/sh\necho hi\n");
    // With no flags and no requirement, this asks just whether there is a signature and whether it
    // holds.
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt), u"it is not signed"_s);
    EXPECT_FALSE(codesign::signingInformation(program));

    signDemo(program, u"python3"_s);
    // A single file keeps its signature beside it, under its own name with ".sig" added.
    EXPECT_TRUE(QFile::exists(program + u".sig"_s));
    EXPECT_EQ(codesign::checkValidity(
                  program, codesign::checkAllArchitectures, requirementFor(vh::test::demoTeam())),
        std::nullopt);
    EXPECT_EQ(
        codesign::signingInformation(program), (codesign::SigningInfo {vh::test::demoTeam(), u"python3"_s}));
    // The signature is intact in both of these checks. The first is refused for the team it was
    // made by, the second for its identifier, "python3".
    EXPECT_TRUE(codesign::checkValidity(program, 0, requirementFor(u"OTHER00001"_s)));
    EXPECT_TRUE(codesign::checkValidity(program, 0, requirementFor(vh::test::demoTeam(), u"other.id"_s)));

    // A signature moved to another file does not cover it.
    const QString copy = dir.write(u"bin/python3-copy"_s, "#!/bin/sh\necho hi\n");
    QFile::copy(program + u".sig"_s, copy + u".sig"_s);
    EXPECT_TRUE(codesign::checkValidity(copy, 0, std::nullopt));

    // "hi" becomes "HI": the size stays the same and the old signature is still there, so the
    // check has to notice the contents.
    dir.write(u"bin/python3"_s, "#!/bin/sh\necho HI\n");
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt), u"python3 was modified"_s);
}

TEST(CodeSignature, UntrustedOrForgedSignaturesAreRefused)
{
    TempDir dir;
    const QString program = dir.write(u"host/Thornhost"_s, "host");
    // A fresh pair that the build knows nothing about. Signing with it succeeds under any
    // well-formed team name, since it is the check that decides whether the claim holds.
    const vh::platform::Ed25519KeyPair other = vh::platform::ed25519::generate();

    // A team this build does not trust.
    codesign::sign(program, u"OTHER00001"_s, u"x"_s, other.secretKey);
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt), u"team OTHER00001 is not trusted"_s);
    // Another key claiming the trusted team.
    codesign::sign(program, vh::test::demoTeam(), u"x"_s, other.secretKey);
    // The team is known this time, so the check gets past the team and fails on the key.
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt), u"the signature does not verify"_s);
    // The same key trusted under its own team passes.
    const codesign::TeamKeys trusted {{u"OTHER00001"_s, QString::fromLatin1(other.publicKey.toBase64())}};
    // The signature on disk still claims the demo team, so the file is signed again under the
    // other key's own team.
    codesign::sign(program, u"OTHER00001"_s, u"x"_s, other.secretKey);
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt, trusted), std::nullopt);

    // An edited payload no longer verifies; a garbled file is malformed.
    signDemo(program);
    QFile sig(program + u".sig"_s);
    ASSERT_TRUE(sig.open(QIODevice::ReadOnly));
    QByteArray bytes = sig.readAll();
    sig.close();
    // One letter of the identifier changes and the length does not. The file can still be read as
    // a signature, so the failure comes from verifying it. The copy is needed because replace
    // edits in place.
    dir.write(
        u"host/Thornhost.sig"_s, QByteArray(bytes).replace("org.varnhold.launcher", "org.varnhold.launchez"));
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt), u"the signature does not verify"_s);
    // The first line is kept and the rest is not, which gives the other message: the file fails to
    // parse before any key is tried.
    dir.write(u"host/Thornhost.sig"_s, "vh-code-signature 1\nnonsense\n");
    EXPECT_EQ(codesign::checkValidity(program, 0, std::nullopt), u"the signature is malformed"_s);

    // The name has ten characters, like OTHER00001, so its lower-case letters and not its length
    // are what signing objects to. The next check passes a good team with a key of the wrong size.
    EXPECT_THROW(
        codesign::sign(program, u"lowercase1"_s, u"x"_s, vh::test::demoTeamSecret()), std::runtime_error);
    EXPECT_THROW(codesign::sign(program, vh::test::demoTeam(), u"x"_s, "short"), std::runtime_error);
}

TEST(CodeSignature, BundlesAreCoveredWholeUnderStrictChecks)
{
    TempDir dir;
    const QString app = dir.mkdir(u"Varnhold Launcher.app"_s);
    dir.write(u"Varnhold Launcher.app/Contents/Info.plist"_s, "<plist/>");
    dir.write(u"Varnhold Launcher.app/Contents/MacOS/launcher"_s, "binary");
    dir.write(u"Varnhold Launcher.app/Contents/Resources/theme.qml"_s, "qml");
    // The target is relative to the folder holding the link, so it leads to
    // Contents/MacOS/launcher.
    QFile::link(u"MacOS/launcher"_s, dir.file(u"Varnhold Launcher.app/Contents/current"_s));
    signDemo(app);
    // A bundle keeps its signature inside Contents, unlike a single file.
    EXPECT_TRUE(QFile::exists(app + u"/Contents/CodeSignature"_s));

    // The three flags are used together, so these checks do not show which of them catches the
    // added file.
    const unsigned strict
        = codesign::checkAllArchitectures | codesign::checkNestedCode | codesign::strictValidate;
    const auto requirement = requirementFor(vh::test::demoTeam(), u"org.varnhold.launcher"_s);
    EXPECT_EQ(codesign::checkValidity(app, strict, requirement), std::nullopt);
    EXPECT_EQ(codesign::signingInformation(app),
        (codesign::SigningInfo {vh::test::demoTeam(), u"org.varnhold.launcher"_s}));

    // An added file is only an offence under the strict checks.
    dir.write(u"Varnhold Launcher.app/Contents/Resources/added.txt"_s, "new");
    EXPECT_EQ(codesign::checkValidity(app, codesign::checkAllArchitectures, requirement), std::nullopt);
    EXPECT_EQ(codesign::checkValidity(app, strict, requirement),
        u"Contents/Resources/added.txt is not covered by the signature"_s);
    // Removing the extra file brings the bundle back to its signed state before the next change.
    QFile::remove(dir.file(u"Varnhold Launcher.app/Contents/Resources/added.txt"_s));

    // A retargeted link and a removed file fail every check.
    QFile::remove(dir.file(u"Varnhold Launcher.app/Contents/current"_s));
    // QFile::link does not replace an existing file, hence the removal above. The new target
    // exists too, so the failure comes from the changed target and not from a dangling link.
    QFile::link(u"Resources/theme.qml"_s, dir.file(u"Varnhold Launcher.app/Contents/current"_s));
    EXPECT_EQ(codesign::checkValidity(app, 0, std::nullopt), u"Contents/current was modified"_s);
    // Signing again accepts the new link target, which leaves the missing Info.plist as the one
    // thing wrong in the next check.
    signDemo(app);
    QFile::remove(dir.file(u"Varnhold Launcher.app/Contents/Info.plist"_s));
    EXPECT_EQ(codesign::checkValidity(app, 0, std::nullopt), u"Contents/Info.plist is missing"_s);
}

// A bundle named relative to the working folder, with or without a trailing
// "/", gets the same signature as one named by its absolute path, and both
// names check it; `vhctl codesign` run from the bundle's parent folder too.
TEST(CodeSignature, RelativeBundlePathsSignAndCheckTheSameFiles)
{
    TempDir dir;
    const QString app = dir.mkdir(u"A.app"_s);
    dir.write(u"A.app/Contents/Info.plist"_s, "<plist/>");
    dir.write(u"A.app/Contents/MacOS/launcher"_s, "binary");
    const unsigned strict
        = codesign::checkAllArchitectures | codesign::checkNestedCode | codesign::strictValidate;
    const auto requirement = requirementFor(vh::test::demoTeam(), u"org.varnhold.launcher"_s);

    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The working folder belongs to the whole process, so it has to be restored even if an ASSERT
    // leaves the test early. The guard is declared after the TempDir and therefore runs first,
    // before the folder is deleted.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
    for (const QString &relative : {u"A.app"_s, u"A.app/"_s, u"./A.app"_s}) {
        // Without this, a relative path that signed the wrong place could pass on the signature
        // left by the previous round.
        QFile::remove(app + u"/Contents/CodeSignature"_s);
        EXPECT_NO_THROW(signDemo(relative)) << relative.toStdString();
        EXPECT_EQ(codesign::checkValidity(app, strict, requirement), std::nullopt) << relative.toStdString();
        // Signed and checked by the same relative name; the line above checks the absolute one,
        // which shows that both lead to the same files.
        EXPECT_EQ(codesign::checkValidity(relative, strict, requirement), std::nullopt)
            << relative.toStdString();
    }

    QFile::remove(app + u"/Contents/CodeSignature"_s);
    // The key lies beside the bundle and not inside it, where the strict checks would report it as
    // not covered. The commands below name it relative to the child's working folder.
    QFile secret(dir.file(u"team.secret"_s));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(vh::test::demoTeamSecret().toBase64());
    secret.close();
    // Returns the exit code together with standard error, so the first call can also require that
    // nothing was printed there.
    const auto vhctl = [&](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VH_VHCTL), arguments);
        process.waitForFinished(60'000);
        return std::pair(process.exitCode(), QString::fromUtf8(process.readAllStandardError()));
    };
    EXPECT_EQ(vhctl({u"codesign"_s, u"--team"_s, vh::test::demoTeam(), u"--key"_s, u"team.secret"_s,
                  u"--identifier"_s, u"org.varnhold.launcher"_s, u"A.app/"_s}),
        std::pair(0, QString()));
    EXPECT_EQ(codesign::checkValidity(app, strict, requirement), std::nullopt);
    EXPECT_EQ(
        vhctl({u"codesign"_s, u"--verify"_s, u"--strict"_s, u"--team"_s, vh::test::demoTeam(), u"A.app"_s})
            .first,
        0);
    // Without --identifier the bundle's folder name is used, trailing "/" or not.
    EXPECT_EQ(
        vhctl({u"codesign"_s, u"--team"_s, vh::test::demoTeam(), u"--key"_s, u"team.secret"_s, u"A.app/"_s})
            .first,
        0);
    // The argument was "A.app/". Taking the text after the last "/" would have given an empty
    // identifier.
    EXPECT_EQ(codesign::signingInformation(app), (codesign::SigningInfo {vh::test::demoTeam(), u"A.app"_s}));
}

TEST(MainBundle, FoundFromTheExecutableInsideItsBundle)
{
    // A bundle is recognised by the shape of the path: a folder ending in ".app", then Contents,
    // then MacOS, then the program. The second case passes through "MacOS/../MacOS" and still
    // gives the same bundle. The refused ones each break the shape, with "bin" for MacOS, a folder
    // without ".app", or no folder above Contents.
    const struct {
        QString executable;
        std::optional<QString> bundle;
    } cases[] = {
        {u"/Applications/Varnhold Launcher.app/Contents/MacOS/VarnholdLauncher"_s,
            u"/Applications/Varnhold Launcher.app"_s},
        {u"/opt/x/Y.app/Contents/MacOS/../MacOS/run"_s, u"/opt/x/Y.app"_s},
        {u"/work/build/VarnholdLauncher/VarnholdLauncher"_s, std::nullopt},
        {u"/opt/Y.app/Contents/bin/run"_s, std::nullopt},
        {u"/opt/Y/Contents/MacOS/run"_s, std::nullopt},
        {u"/Contents/MacOS/run"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vh::platform::bundleOfExecutable(c.executable), c.bundle) << c.executable.toStdString();
    // The test program itself runs from the build tree.
    EXPECT_EQ(vh::platform::mainBundlePath(), std::nullopt);
}

TEST(MainBundle, OwnTeamIsTheTeamOfTheRunningBundlesSignature)
{
    TempDir dir;
    const QString app = dir.mkdir(u"Varnhold Launcher.app"_s);
    const QString executable = dir.file(u"Varnhold Launcher.app/Contents/MacOS/launcher"_s);
    // QFile::copy does not create folders, so the path has to exist first.
    dir.mkdir(u"Varnhold Launcher.app/Contents/MacOS"_s);
    // The helper program is copied into the bundle because the answer depends on where the running
    // executable lies. This test program runs outside any bundle and could not ask for itself.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VH_PACKS_CHILD), executable));
    // Starts a new process on each call, so each answer reflects the signature on disk at that
    // moment.
    const auto ownTeam = [&] {
        QProcess process;
        process.start(executable, {u"--own-team"_s});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(ownTeam(), u"none"_s);
    signDemo(app);
    EXPECT_EQ(ownTeam(), vh::test::demoTeam());
    // A signature by a team this build does not trust gives no team.
    codesign::sign(app, u"OTHER00001"_s, u"x"_s, vh::platform::ed25519::generate().secretKey);
    // The output is the same as for the unsigned bundle, so a caller cannot tell the two cases
    // apart by the team.
    EXPECT_EQ(ownTeam(), u"none"_s);
}
