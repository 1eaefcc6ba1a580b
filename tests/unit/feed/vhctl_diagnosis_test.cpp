// vhctl as a diagnosis tool: help for every command, and failures that show
// what lies under the launcher's text.

#include "feed_support.h"
#include "support/vhctl_run.h"

#include "core/storage/errors.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;
using test::vhctl;
using test::VhctlOutcome;

TEST(VhctlHelp, EveryWayOfAskingPrintsUsageOnStandardOutput)
{
    // Filled anew on each pass and used after the loop, so the command list comes from the last
    // listing, the one printed by "help".
    QStringList names;
    for (const QString &ask : {u"--help"_s, u"-h"_s, u"help"_s}) {
        const VhctlOutcome help = vhctl({ask});
        EXPECT_EQ(help.status, 0) << ask.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        ASSERT_FALSE(help.lines().isEmpty());
        EXPECT_TRUE(help.lines().first().startsWith(u"usage: vhctl COMMAND"_s));
        names.clear();
        for (const QString &line : help.lines().mid(1)) {
            // Command lines are indented by exactly two spaces; deeper lines continue a
            // description. From "  feed ..." the text up to the next space gives "feed".
            if (line.startsWith(u"  "_s) && !line.startsWith(u"   "_s))
                names.append(line.mid(2).section(u' ', 0, 0));
        }
    }
    names.removeDuplicates();
    // Guards the loop below: if the layout changed and no names were found, it would pass without
    // testing anything.
    EXPECT_TRUE(names.contains(u"check"_s) && names.contains(u"feed"_s)) << names.join(u' ').toStdString();

    // Each command's own help, asked either way, runs nothing.
    for (const QString &name : names) {
        // In the last form --help comes after another argument, so it has to be noticed before the
        // command acts on "latest".
        for (const QStringList &ask : {QStringList {name, u"--help"_s}, QStringList {name, u"-h"_s},
                 QStringList {u"help"_s, name}, QStringList {name, u"latest"_s, u"--help"_s}}) {
            const VhctlOutcome help = vhctl(ask);
            EXPECT_EQ(help.status, 0) << ask.join(u' ').toStdString();
            EXPECT_TRUE(help.err.isEmpty()) << ask.join(u' ').toStdString() << ": " << help.err.toStdString();
            EXPECT_TRUE(!help.lines().isEmpty() && help.lines().first().startsWith(u"usage: vhctl "_s + name))
                << ask.join(u' ').toStdString();
        }
    }

    // Without a command the usage text is an error message: it goes to the error stream with
    // status 2, while help that was asked for goes to standard output with status 0.
    const VhctlOutcome bare = vhctl({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_TRUE(bare.lines().isEmpty());
    EXPECT_TRUE(bare.err.startsWith(u"usage: vhctl"_s));
    EXPECT_EQ(vhctl({u"help"_s, u"no-such-command"_s}).status, 2);
    EXPECT_EQ(vhctl({u"no-such-command"_s}).status, 2);
}

TEST(VhctlFailure, SecondLineTellsADeadHostFromARefusedCertificate)
{
    // A loopback port that nothing listens on any more.
    QTcpServer probe;
    // No port is given, so the system picks a free one.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), since a closed server reports 0.
    const QString dead = u"https://127.0.0.1:%1/"_s.arg(probe.serverPort());
    probe.close();

    const VhctlOutcome refused = vhctl({u"feed"_s, u"latest"_s, u"--host"_s, dead});
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(refused.lines().size(), 2) << refused.lines().join(u'\n').toStdString();
    EXPECT_EQ(refused.lines()[0], LauncherError::offline().errorDescription());
    EXPECT_TRUE(refused.lines()[1].startsWith(u"address "_s + dead)) << refused.lines()[1].toStdString();
    // The first line is the general offline text; only this name tells that the port was closed.
    EXPECT_TRUE(refused.lines()[1].contains(u"transport error ConnectionRefusedError"_s))
        << refused.lines()[1].toStdString();

    test::TempDir folder;
    // The manifest served is valid and signed over the same bytes, so the failures below come from
    // the connection or the HTTP answer and not from the content.
    folder.write(u"manifest.json"_s, test::manifestDocument());
    folder.write(u"manifest.json.sig"_s, test::signatureFile(test::manifestDocument()));
    test::ReleaseHost host(folder.path());

    // The host's certificate is not trusted without --ca.
    const VhctlOutcome untrusted = vhctl({u"feed"_s, u"latest"_s, u"--host"_s, host.base().toString()});
    EXPECT_EQ(untrusted.status, 1);
    ASSERT_EQ(untrusted.lines().size(), 2) << untrusted.lines().join(u'\n').toStdString();
    // The port answers this time, and the failure comes one step later, in the TLS handshake.
    EXPECT_TRUE(untrusted.lines()[1].contains(u"transport error SslHandshakeFailedError"_s))
        << untrusted.lines()[1].toStdString();

    // The fault has no path limit. With --ca the handshake succeeds, so the failure moves on to
    // the HTTP level, where there is a status to report.
    host.setFault(u"404"_s);
    const VhctlOutcome missing = vhctl(
        {u"feed"_s, u"latest"_s, u"--host"_s, host.base().toString(), u"--ca"_s, host.certificateFile()});
    EXPECT_EQ(missing.status, 1);
    ASSERT_EQ(missing.lines().size(), 2) << missing.lines().join(u'\n').toStdString();
    EXPECT_TRUE(missing.lines()[0].startsWith(u"Could not download "_s)) << missing.lines()[0].toStdString();
    // Only the start is compared, because the path asked for follows the host's base address.
    EXPECT_TRUE(missing.lines()[1].startsWith(u"address "_s + host.base().toString()));
    // An HTTP failure ends the line with its status, where the two cases above name a transport
    // error.
    EXPECT_TRUE(missing.lines()[1].endsWith(u", HTTP status 404"_s)) << missing.lines()[1].toStdString();
}

} // namespace
} // namespace vh
