// vhctl as a diagnosis tool: help for every command, and failures that show
// what lies under the launcher's text.

#include "feed_support.h"

#include "core/storage/errors.h"
#include "support/release_host.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vh {
namespace {

using namespace Qt::StringLiterals;

struct Outcome {
    int status = -1;
    QStringList out;
    QString err;
};

Outcome vhctl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VH_VHCTL), arguments);
    EXPECT_TRUE(process.waitForFinished(60'000)) << arguments.join(u' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
        QString::fromUtf8(process.readAllStandardError())};
}

TEST(VhctlHelp, EveryWayOfAskingPrintsUsageOnStandardOutput)
{
    QStringList names;
    for (const QString &ask : {u"--help"_s, u"-h"_s, u"help"_s}) {
        const Outcome help = vhctl({ask});
        EXPECT_EQ(help.status, 0) << ask.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        ASSERT_FALSE(help.out.isEmpty());
        EXPECT_TRUE(help.out.first().startsWith(u"usage: vhctl COMMAND"_s));
        names.clear();
        for (const QString &line : help.out.mid(1)) {
            if (line.startsWith(u"  "_s) && !line.startsWith(u"   "_s))
                names.append(line.mid(2).section(u' ', 0, 0));
        }
    }
    names.removeDuplicates();
    EXPECT_TRUE(names.contains(u"check"_s) && names.contains(u"feed"_s)) << names.join(u' ').toStdString();

    // Each command's own help, asked either way, runs nothing.
    for (const QString &name : names) {
        for (const QStringList &ask : {QStringList {name, u"--help"_s}, QStringList {name, u"-h"_s},
                 QStringList {u"help"_s, name}, QStringList {name, u"latest"_s, u"--help"_s}}) {
            const Outcome help = vhctl(ask);
            EXPECT_EQ(help.status, 0) << ask.join(u' ').toStdString();
            EXPECT_TRUE(help.err.isEmpty()) << ask.join(u' ').toStdString() << ": " << help.err.toStdString();
            EXPECT_TRUE(!help.out.isEmpty() && help.out.first().startsWith(u"usage: vhctl "_s + name))
                << ask.join(u' ').toStdString();
        }
    }

    const Outcome bare = vhctl({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_TRUE(bare.out.isEmpty());
    EXPECT_TRUE(bare.err.startsWith(u"usage: vhctl"_s));
    EXPECT_EQ(vhctl({u"help"_s, u"no-such-command"_s}).status, 2);
    EXPECT_EQ(vhctl({u"no-such-command"_s}).status, 2);
}

TEST(VhctlFailure, SecondLineTellsADeadHostFromARefusedCertificate)
{
    // A loopback port that nothing listens on any more.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString dead = u"https://127.0.0.1:%1/"_s.arg(probe.serverPort());
    probe.close();

    const Outcome refused = vhctl({u"feed"_s, u"latest"_s, u"--host"_s, dead});
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(refused.out.size(), 2) << refused.out.join(u'\n').toStdString();
    EXPECT_EQ(refused.out[0], LauncherError::offline().errorDescription());
    EXPECT_TRUE(refused.out[1].startsWith(u"address "_s + dead)) << refused.out[1].toStdString();
    EXPECT_TRUE(refused.out[1].contains(u"transport error ConnectionRefusedError"_s))
        << refused.out[1].toStdString();

    test::TempDir folder;
    folder.write(u"manifest.json"_s, test::manifestDocument());
    folder.write(u"manifest.json.sig"_s, test::signatureFile(test::manifestDocument()));
    test::ReleaseHost host(folder.path());

    // The host's certificate is not trusted without --ca.
    const Outcome untrusted = vhctl({u"feed"_s, u"latest"_s, u"--host"_s, host.base().toString()});
    EXPECT_EQ(untrusted.status, 1);
    ASSERT_EQ(untrusted.out.size(), 2) << untrusted.out.join(u'\n').toStdString();
    EXPECT_TRUE(untrusted.out[1].contains(u"transport error SslHandshakeFailedError"_s))
        << untrusted.out[1].toStdString();

    host.setFault(u"404"_s);
    const Outcome missing = vhctl(
        {u"feed"_s, u"latest"_s, u"--host"_s, host.base().toString(), u"--ca"_s, host.certificateFile()});
    EXPECT_EQ(missing.status, 1);
    ASSERT_EQ(missing.out.size(), 2) << missing.out.join(u'\n').toStdString();
    EXPECT_TRUE(missing.out[0].startsWith(u"Could not download "_s)) << missing.out[0].toStdString();
    EXPECT_TRUE(missing.out[1].startsWith(u"address "_s + host.base().toString()));
    EXPECT_TRUE(missing.out[1].endsWith(u", HTTP status 404"_s)) << missing.out[1].toStdString();
}

} // namespace
} // namespace vh
