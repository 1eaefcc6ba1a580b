/*
 * Exercises the two gates a downloaded launcher passes: SelfUpdate::build, which turns a bundle's
 * version text into a number, and SelfUpdate::check, which throws a LauncherError for a bundle it
 * refuses. The tests write bundles into a temporary folder, sign them where the case needs it, and
 * compare the whole error text, so a change of wording in the launcher shows up here. Signing has
 * to follow the last write to a bundle, because a later change makes the signature invalid.
 */
#include "core/selfupdate/self_update.h"
#include "core/storage/errors.h"
#include "launcher_fixture.h"
#include "platform/crypto.h"
#include "platform/property_list.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::LauncherError;
using vh::SelfUpdate;

using vh::test::at;
using vh::test::failure;

namespace {
// The default Trust accepts the demo team's signature and refuses a stranger's, as the last cases
// of RefusesEverySignatureFault show.
SelfUpdate selfUpdate(const vh::test::TempDir &root)
{
    return SelfUpdate(vh::Paths(root.url()), vh::Trust());
}

// A prefix: refusals over identifier or build append their reason to it, while the signature
// refusal below is a whole sentence.
const QString notUsed = u"The downloaded launcher was not used: "_s;
const QString notSigned = u"Varnhold Launcher.app is not signed by the project; it was not used."_s;
} // namespace

TEST(SelfUpdateBuild, ReadsCFBundleVersionAsADecimalInteger)
{
    // A sign and leading zeros are accepted, and 007 is decimal 7. Text that is not wholly a
    // number gives 0, and so does 99999999999, which is larger than an int can hold.
    const struct {
        std::optional<QString> version;
        int build;
    } cases[] = {
        {u"42"_s, 42},
        {u"+42"_s, 42},
        {u"-3"_s, -3},
        {u"007"_s, 7},
        {u"42b"_s, 0},
        {u" 42"_s, 0},
        {u"4 2"_s, 0},
        {u"+"_s, 0},
        {u""_s, 0},
        {u"99999999999"_s, 0},
        {std::nullopt, 0},
    };
    vh::test::TempDir dir;
    for (const auto &c : cases) {
        const QString app = vh::test::makeLauncher(dir.file(u"A.app"_s), vh::test::launcherSpec(c.version));
        EXPECT_EQ(SelfUpdate::build(at(app)), c.build) << c.version.value_or(u"<none>"_s).toStdString();
        // After the last case this also leaves A.app without a plist, which the next check needs.
        QFile::remove(app + u"/Contents/Info.plist"_s);
    }
    // No Info.plist at all, or one whose version is not text.
    EXPECT_EQ(SelfUpdate::build(at(dir.file(u"A.app"_s))), 0);
    vh::platform::writePropertyList(dir.file(u"A.app/Contents/Info.plist"_s), {{u"CFBundleVersion"_s, 42}});
    EXPECT_EQ(SelfUpdate::build(at(dir.file(u"A.app"_s))), 0);
}

TEST(SelfUpdateCheck, IdentifierAndBuildComeFirst)
{
    vh::test::TempDir root;
    const SelfUpdate update = selfUpdate(root);
    const QString app = root.file(u"stage/Varnhold Launcher.app"_s);

    vh::test::makeLauncher(app, vh::test::launcherSpec(u"42"_s));
    vh::test::signLauncher(app);
    // The baseline: identifier, build and signature all fit.
    EXPECT_NO_THROW(update.check(at(app), 42, vh::test::demoTeam()));

    EXPECT_EQ(failure([&] { update.check(at(app), 43, vh::test::demoTeam()); }),
        notUsed + u"it is build 42, the release names 43."_s);

    // The rewritten plist needs a new signature. 42b reads as build 0, yet the message shows the
    // raw text.
    vh::test::makeLauncher(app, vh::test::launcherSpec(u"42b"_s));
    vh::test::signLauncher(app);
    EXPECT_EQ(failure([&] { update.check(at(app), 42, vh::test::demoTeam()); }),
        notUsed + u"it is build 42b, the release names 42."_s);

    // Not signed again: the build is refused before the outdated signature matters. A missing
    // version is shown as a question mark.
    vh::test::makeLauncher(app, vh::test::launcherSpec(std::nullopt));
    EXPECT_EQ(
        failure([&] { update.check(at(app), 42, {}); }), notUsed + u"it is build ?, the release names 42."_s);

    // The identifier is tested before the build and before the signature.
    vh::test::makeLauncher(app, vh::test::launcherSpec(u"7"_s, {}, u"org.example.other"_s));
    EXPECT_EQ(failure([&] { update.check(at(app), 42, vh::test::demoTeam()); }),
        notUsed + u"it is not Varnhold Launcher."_s);
    QFile::remove(app + u"/Contents/Info.plist"_s);
    EXPECT_EQ(failure([&] { update.check(at(app), 42, {}); }), notUsed + u"it is not Varnhold Launcher."_s);
}

TEST(SelfUpdateCheck, RefusesEverySignatureFault)
{
    vh::test::TempDir root;
    const SelfUpdate update = selfUpdate(root);
    const QString team = vh::test::demoTeam();
    // Each case gets a folder of its own, so no files or signatures carry over, while the bundle
    // keeps the name that the error text mentions.
    const auto fresh = [&](const QString &name) {
        const QString app = root.file(name + u"/Varnhold Launcher.app"_s);
        vh::test::makeLauncher(app, vh::test::launcherSpec(u"42"_s));
        return app;
    };

    const QString unsignedApp = fresh(u"unsigned"_s);
    EXPECT_EQ(failure([&] { update.check(at(unsignedApp), 42, team); }), notSigned);
    // Without a team any valid signature passes, but there must be one.
    EXPECT_EQ(failure([&] { update.check(at(unsignedApp), 42, {}); }), notSigned);

    const QString tampered = fresh(u"tampered"_s);
    vh::test::signLauncher(tampered);
    // The plist keeps build 42, so the build test still passes and only the changed program can
    // cause the refusal.
    vh::test::makeLauncher(tampered, vh::test::launcherSpec(u"42"_s, "#!/bin/sh\necho changed\n"));
    EXPECT_EQ(failure([&] { update.check(at(tampered), 42, team); }), notSigned);

    const QString extra = fresh(u"extra"_s);
    vh::test::signLauncher(extra);
    // The signed files stay as they were; one added file is enough.
    root.write(u"extra/Varnhold Launcher.app/Contents/MacOS/helper"_s, "#!/bin/sh\n");
    EXPECT_EQ(failure([&] { update.check(at(extra), 42, team); }), notSigned);

    // Signed by a team this build does not trust.
    const QString stranger = fresh(u"stranger"_s);
    vh::test::signLauncher(stranger, u"OTHERTEAM1"_s, vh::platform::ed25519::generate().secretKey);
    EXPECT_EQ(failure([&] { update.check(at(stranger), 42, team); }), notSigned);
    // An empty team drops the comparison with the release's team, but the signer must still be a
    // trusted one.
    EXPECT_EQ(failure([&] { update.check(at(stranger), 42, {}); }), notSigned);

    // Signed by our trusted team, but the release asks for another one, or for
    // a team text that tries to close the requirement's quotation early.
    const QString ours = fresh(u"ours"_s);
    vh::test::signLauncher(ours);
    EXPECT_NO_THROW(update.check(at(ours), 42, {}));
    EXPECT_EQ(failure([&] { update.check(at(ours), 42, u"OTHERTEAM1"_s); }), notSigned);
    // Pasted in unescaped, this text would end the first string early and add an "or" clause that
    // the demo team fulfils.
    const QString quoted = team + u"\" or certificate leaf[subject.OU] = \""_s + team;
    EXPECT_EQ(failure([&] { update.check(at(ours), 42, quoted); }), notSigned);
    EXPECT_EQ(failure([&] { update.check(at(ours), 42, team + u'"'); }), notSigned);
}

TEST(SelfUpdateCheck, RequirementEscapesAQuotedTeam)
{
    const QString requirement = vh::Trust::requirement(u"AB\"CD"_s, SelfUpdate::bundleID());
    EXPECT_TRUE(requirement.endsWith(u" and certificate leaf[subject.OU] = \"AB\\\"CD\""_s))
        << requirement.toStdString();
    EXPECT_TRUE(requirement.contains(u" and identifier \""_s + SelfUpdate::bundleID() + u'"'));
}
