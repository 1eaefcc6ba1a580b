/*
 * Runs the program named by VH_VHCTL as a child process and compares its exit status and printed
 * text with what the check commands should give. The test first writes small packages, a key file,
 * a card image and a game folder into a temporary directory, then feeds their paths through a
 * table of command lines.
 */
#include "fixtures/package_writer.h"
#include "support/temp_dir.h"
#include "unit/checks/printers.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct VhctlRun {
    int status = -1;
    QString output;
};

// Returns standard output alone, trimmed at both ends, so the expected texts need no final newline
// and messages on standard error do not disturb them.
VhctlRun vhctl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VH_VHCTL), arguments);
    // This also fails when the program could not be started, because waitForFinished then returns
    // false.
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

} // namespace

TEST(VhctlCheck, PrintsTheVerdictAndExitsByAcceptance)
{
    vh::test::TempDir dir;
    const QString update = dir.file(u"update.nsp"_s);
    vh::fixtures::writePfs0(update, {{vh::fixtures::ticketName(vh::fixtures::updateTitle), "t", -1}});
    const QString keys = dir.file(u"prod.keys"_s);
    vh::fixtures::writeKeys(keys);
    // The name says base while the bytes are those of the update, so the cases below can tell
    // which of the two decides the kind.
    const QString misnamed = dir.file(u"Thornkeep base [v0].nsp"_s);
    QFile::copy(update, misnamed);
    const QString base = dir.file(u"game.nsp"_s);
    vh::fixtures::writePfs0(base, {{vh::fixtures::ticketName(vh::fixtures::baseTitle), "t", -1}});
    const QString dlcCard = dir.file(u"gravewind.xci"_s);
    // The image is 512 zero bytes with HEAD written over bytes 256 to 259; replacing four bytes by
    // four keeps the size.
    QByteArray card(512, '\0');
    card.replace(256, 4, "HEAD");
    dir.write(u"gravewind.xci"_s, card);
    const QString game = dir.mkdir(u"game"_s);
    const QMap<QString, QByteArray> files = vh::fixtures::demoGameFiles();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        dir.write(u"game/"_s + it.key(), it.value());

    // Status 0 goes with an ok or note verdict, 1 with wrong or elsewhere, and 2 with arguments
    // the program does not accept, where standard output stays empty.
    const struct {
        QStringList arguments;
        int status;
        QString output;
    } cases[] = {
        {{u"check"_s, u"package"_s, update, u"--expect"_s, u"update"_s}, 0,
            u"ok: Update, title 0100491837262800 \u00B7 version checked at install"_s},
        {{u"check"_s, u"package"_s, update, u"--expect"_s, u"base"_s}, 1,
            u"elsewhere(update): This is the update package"_s},
        // Without --expect the kind is read from the package, whatever its name says.
        {{u"check"_s, u"package"_s, update}, 0,
            u"kind: update (read from the package)\n"
            u"ok: Update, title 0100491837262800 \u00B7 version checked at install"_s},
        {{u"check"_s, u"package"_s, misnamed}, 0,
            u"kind: update (read from the package)\n"
            u"ok: Update, title 0100491837262800 \u00B7 version checked at install"_s},
        {{u"check"_s, u"package"_s, base}, 0,
            u"kind: base (read from the package)\nok: Base game, title 0100491837262000"_s},
        // A card image names no kind: the file name decides the slot.
        {{u"check"_s, u"package"_s, dlcCard}, 0,
            u"kind: dlc (not in the package; guessed from the file name)\n"
            u"note: A game card image; unpacking reads what it holds"_s},
        {{u"check"_s, u"package"_s, keys}, 1,
            u"kind: unknown (not in the package or its name)\nwrong: Not a Switch package (.nsp or .xci)"_s},
        {{u"check"_s, u"package"_s, dir.file(u"none.nsp"_s), u"--expect"_s, u"dlc"_s}, 1,
            u"wrong: Can't read this file"_s},
        {{u"check"_s, u"package"_s, update, u"--expect"_s, u"game"_s}, 2, {}},
        {{u"check"_s, u"folder"_s, game}, 0, u"ok: Version 1.0.35.0, extracted"_s},
        {{u"check"_s, u"folder"_s, dir.path()}, 1,
            u"wrong: No ExeFS/main here (choose the folder that holds ExeFS and RomFS)"_s},
        {{u"check"_s, u"something"_s, update}, 2, {}},
    };
    for (const auto &c : cases) {
        const VhctlRun run = vhctl(c.arguments);
        EXPECT_EQ(run.status, c.status) << qPrintable(c.arguments.join(u' '));
        EXPECT_EQ(run.output, c.output) << qPrintable(c.arguments.join(u' '));
    }

    // The key check stands outside the table because only the start of its line is compared, while
    // the table compares whole outputs.
    const VhctlRun keyRun = vhctl({u"check"_s, u"keys"_s, keys});
    EXPECT_EQ(keyRun.status, 0) << qPrintable(keyRun.output);
    EXPECT_TRUE(keyRun.output.startsWith(u"ok: Console keys, "_s)) << qPrintable(keyRun.output);
}
