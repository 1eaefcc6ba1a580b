/*
 * Checks how a game package is judged from its first bytes, its table of contents and its file
 * name. The helpers build files in a temporary folder: writePackage makes a well-formed package
 * from a list of entry names, while writeRaw stores arbitrary bytes, often a pfs0Header with
 * chosen claims and a stretched file behind it. The tests then compare the complete verdict for a
 * given slot, since kind, text and target all take part in equality. CountingDevice shows how much
 * was read, and the last tests cover the kind and verdict types on their own.
 */
#include "core/checks/game_file_check.h"
#include "fixtures/package_writer.h"
#include "support/temp_dir.h"
#include "unit/checks/counting_device.h"
#include "unit/checks/printers.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vh::PackageKind;
using vh::GameFileCheck::Verdict;
namespace check = vh::GameFileCheck;
namespace fx = vh::fixtures;

namespace {

// Belongs to none of the three kinds, so a package with only this ticket is reported as another
// game.
const quint64 foreignTitle = 0x0100000000001000ULL;

// Header fields are stored little-endian, so the bytes come out the same on any host.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A PFS0 header claiming `count` entries and a string table of `strings` bytes.
QByteArray pfs0Header(quint32 count, quint32 strings)
{
    return "PFS0" + le32(count) + le32(strings) + le32(0);
}

// A second ticket of a title: same title, another rights ID.
QString otherTicket(quint64 title)
{
    return u"%1%2.tik"_s.arg(title, 16, 16, QLatin1Char('0')).arg(1, 16, 16, QLatin1Char('0'));
}

// The entries share the same dummy content because these verdicts rest on the names alone. The
// list order is kept, and it matters where several tickets compete.
QUrl writePackage(const vh::test::TempDir &dir, const QString &name, const QStringList &entries)
{
    QList<fx::PackageEntry> list;
    for (const QString &entry : entries)
        list.append({entry, "data", -1});
    const QString path = dir.file(name);
    fx::writePfs0(path, list);
    return QUrl::fromLocalFile(path);
}

// A size of 0 or more resizes the file after writing, which gives a large file without building
// its content in memory; -1 leaves just the bytes. The name is fixed, so a file must be checked
// before the next one is written to the same folder.
QUrl writeRaw(const vh::test::TempDir &dir, const QByteArray &bytes, qint64 size = -1)
{
    const QString path = dir.write(u"raw.bin"_s, bytes);
    if (size >= 0)
        QFile(path).resize(size);
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(PackageCheck, ShortAndForeignFiles)
{
    vh::test::TempDir dir;
    const Verdict tooShort = Verdict::wrong(u"This file is empty or too short"_s);
    const Verdict notSwitch = Verdict::wrong(u"Not a Switch package (.nsp or .xci)"_s);
    // The length is judged before the magic: 15 bytes starting with PFS0 are too short, and 16 is
    // the least that gets looked at. "HEAD" counts only at offset 256 and in full, which takes 260
    // bytes; the case with 259 ends after "HEA".
    const struct {
        const char *what;
        QByteArray bytes;
        Verdict expected;
    } cases[] = {
        {"empty", QByteArray(), tooShort},
        {"15 bytes starting PFS0", pfs0Header(1, 16).left(15), tooShort},
        {"16 zero bytes", QByteArray(16, '\0'), notSwitch},
        {"HEAD cut off at 259 bytes", QByteArray(256, '\0') + "HEA", notSwitch},
        {"HEAD one byte late", QByteArray(257, '\0') + "HEAD", notSwitch},
        {"lower-case magic", "pfs0" + QByteArray(12, '\0'), notSwitch},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check::package(writeRaw(dir, c.bytes), PackageKind::base), c.expected) << c.what;
    }

    EXPECT_EQ(check::package(QUrl::fromLocalFile(dir.file(u"missing.nsp"_s)), PackageKind::base),
        Verdict::wrong(u"Can't read this file"_s));
    EXPECT_EQ(check::package(QUrl::fromLocalFile(dir.mkdir(u"folder.nsp"_s)), PackageKind::base),
        Verdict::wrong(u"Can't read this file"_s));
}

TEST(PackageCheck, HeaderBounds)
{
    vh::test::TempDir dir;
    const Verdict damaged = Verdict::wrong(u"This package's table of contents is damaged"_s);
    const Verdict cutShort = Verdict::wrong(u"This package is cut short"_s);
    const Verdict noContent = Verdict::wrong(u"This package holds no game content"_s);
    // A table of contents takes 16 bytes, 24 per entry and then the strings. The largest one
    // allowed has 4095 entries and 1048575 string bytes, so it needs 16 + 98280 + 1048575 =
    // 1146871 bytes; a file one byte smaller is cut short. The claims are judged before the file
    // size: 0xFFFFFFFF in a bare header is damaged, not cut short. In the same way 4096 entries
    // are refused although 200000 bytes would hold their table.
    const struct {
        quint32 count;
        quint32 strings;
        qint64 fileSize; // -1: just the header
        Verdict expected;
    } cases[] = {
        {0, 16, 4096, damaged},
        {4096, 16, 200000, damaged},
        {1, 0, 4096, damaged},
        {1, 1048576, 2000000, damaged},
        {0xFFFFFFFF, 0xFFFFFFFF, -1, damaged},
        // A full table of contents of the largest size, whose names are all empty.
        {4095, 1048575, 16 + 24 * 4095 + 1048575, noContent},
        {4095, 1048575, 16 + 24 * 4095 + 1048574, cutShort},
        {4095, 1, -1, cutShort},
        {1, 1, 16 + 24, cutShort},
    };
    for (const auto &c : cases) {
        const QUrl url = writeRaw(dir, pfs0Header(c.count, c.strings), c.fileSize);
        EXPECT_EQ(check::package(url, PackageKind::base), c.expected) << c.count << " / " << c.strings;
    }
}

TEST(PackageCheck, ReadsOnlyTheHeadAndTableOfContents)
{
    vh::test::TempDir dir;
    // 4,095 entries of which one is a ticket, the last entry 8 GiB of holes.
    QList<fx::PackageEntry> entries;
    // The ticket gives the check a title to report, so the verdict shows that the table was really
    // read.
    entries.append({fx::ticketName(fx::baseTitle), "ticket", -1});
    // Together with the ticket this makes 4095 entries, the highest count the check accepts.
    for (int i = 1; i < 4095; ++i)
        entries.append({u"%1.nca"_s.arg(i, 32, 16, QLatin1Char('0')), "x", -1});
    entries.last().size = 8LL << 30;
    const QString path = dir.file(u"big.nsp"_s);
    fx::writePfs0(path, entries);
    ASSERT_GT(QFile(path).size(), 8LL << 30);

    // The device is opened unbuffered, so its count follows what the check asks for and not what a
    // buffer reads ahead.
    vh::test::CountingDevice device(path);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(check::package(device, u"big.nsp"_s, PackageKind::base),
        Verdict::ok(u"Base game, title 0100491837262000"_s));
    QFile header(path);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QByteArray head = header.read(16);
    // The string table's size is the field at offset 8, after the magic and the entry count. It is
    // taken from the written file, so the bound holds however the writer lays out the names.
    const qint64 toc = 16 + 24 * 4095 + qFromLittleEndian<quint32>(head.constData() + 8);
    // The 512 bytes on top leave room for reading the head, which has to reach at least byte 260
    // to recognize a game card image.
    EXPECT_LE(device.bytesRead(), 512 + toc);

    // A header that claims the largest table over a file of 8 GiB of holes
    // still reads no more than that table.
    const QUrl claim = writeRaw(dir, pfs0Header(4095, 1048575), 8LL << 30);
    vh::test::CountingDevice claimed(claim.toLocalFile());
    ASSERT_TRUE(claimed.open(QIODevice::ReadOnly));
    // The verdict does not matter here, only how much was read to reach it.
    check::package(claimed, u"raw.bin"_s, PackageKind::base);
    EXPECT_LE(claimed.bytesRead(), 512 + 16 + 24 * 4095 + 1048575);
}

TEST(PackageCheck, EntryNamesOutsideTheStringTableAreSkipped)
{
    vh::test::TempDir dir;
    const QByteArray ticket = fx::ticketName(fx::baseTitle).toUtf8();
    // One 24-byte table entry: 16 zero bytes, the offset of the name within the string table, and
    // 4 more zero bytes.
    const auto entry = [](quint32 nameOffset) { return QByteArray(16, '\0') + le32(nameOffset) + le32(0); };
    // Counts the ticket name, its terminating zero and the eight bytes of "abcdefgh".
    const quint32 strings = quint32(ticket.size() + 1 + 8);
    // Entry 0 points past the table, entry 1 at the ticket, entry 2 at eight
    // bytes without a terminating zero.
    const QByteArray noZero = pfs0Header(2, strings) + entry(strings + 5) + entry(quint32(ticket.size() + 1))
        + ticket + '\0' + "abcdefgh";
    // The first offset lies past the table and the second is that of "abcdefgh", which has no
    // terminating zero. The ticket name is in the table but no entry points at it, so it must not
    // be found.
    EXPECT_EQ(check::package(writeRaw(dir, noZero), PackageKind::base).kind(), Verdict::Kind::wrong);

    // The same table, except that the second entry now points at the ticket. One unusable entry
    // must not spoil the others.
    const QByteArray good
        = pfs0Header(2, strings) + entry(strings + 5) + entry(0) + ticket + '\0' + "abcdefgh";
    EXPECT_EQ(check::package(writeRaw(dir, good), PackageKind::base),
        Verdict::ok(u"Base game, title 0100491837262000"_s));
}

TEST(PackageCheck, TicketNames)
{
    vh::test::TempDir dir;
    const QString base = fx::ticketName(fx::baseTitle);
    const Verdict ok = Verdict::ok(u"Base game, title 0100491837262000"_s);
    const Verdict noTicket
        = Verdict::note(u"No ticket to read the title from; it is checked while unpacking"_s);
    const Verdict noContent = Verdict::wrong(u"This package holds no game content"_s);
    // A ticket name is 32 characters and ".tik", 36 in all, with the title in the first 16. The
    // ticket's ending is matched in either case, but ".nca" only in lower case. If no title can be
    // read, an .nca entry still earns a note, and without one there is no game content. The
    // "+1004..." case guards against number parsers that accept a sign. Of two foreign tickets,
    // the first one listed is named.
    const struct {
        QStringList entries;
        Verdict expected;
    } cases[] = {
        {{base}, ok},
        {{base.left(32) + u".TIK"_s}, ok},
        // 36 characters count, 35 do not.
        {{u"0100491837262000"
          "0000000000000000.tik"_s},
            ok},
        {{u"0100491837262000"
          "000000000000000.tik"_s},
            noContent},
        {{u"0100491837262000"
          "000000000000000.tik"_s,
             u"a.nca"_s},
            noTicket},
        {{u"a.nca"_s}, noTicket},
        {{u"A.NCA"_s}, noContent},
        {{u"readme.txt"_s}, noContent},
        // Sixteen characters that are not a hex number give no title.
        {{u"01004918372620zz"
          "0000000000000000.tik"_s,
             u"b.nca"_s},
            noTicket},
        {{u"+100491837262000"
          "0000000000000000.tik"_s,
             u"b.nca"_s},
            noTicket},
        {{fx::ticketName(foreignTitle)}, Verdict::wrong(u"Another game (title 0100000000001000)"_s)},
        {{fx::ticketName(0x0100ABCDEF123000ULL), fx::ticketName(foreignTitle)},
            Verdict::wrong(u"Another game (title 0100ABCDEF123000)"_s)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check::package(writePackage(dir, u"p.nsp"_s, c.entries), PackageKind::base), c.expected)
            << qPrintable(c.entries.join(u", "_s));
    }
}

TEST(PackageCheck, KindsAndTheirTexts)
{
    vh::test::TempDir dir;
    const QString base = fx::ticketName(fx::baseTitle);
    const QString update = fx::ticketName(fx::updateTitle);
    const QString dlc = fx::ticketName(fx::dlcTitle);
    // The highest title that still counts as the expansion; 0x0100491837264000 below is the first
    // one beyond it.
    const QString dlcLast = fx::ticketName(0x0100491837263FFFULL);
    const QString foreign = fx::ticketName(foreignTitle);
    // The slot decides what is reported: if the package holds that kind, the verdict gives its
    // title and lists the other known kinds in brackets, base game before update whatever the
    // entry order. Foreign tickets are ignored as soon as a known title is present. With several
    // expansion titles the first is shown, here ...3001 and not ...3002. If the slot's kind is
    // absent, the verdict points to a kind that is there; base and expansion in the update slot
    // give the base game.
    const struct {
        QStringList entries;
        PackageKind slot;
        Verdict expected;
    } cases[] = {
        {{base}, PackageKind::base, Verdict::ok(u"Base game, title 0100491837262000"_s)},
        {{update}, PackageKind::update,
            Verdict::ok(u"Update, title 0100491837262800 \u00B7 version checked at install"_s)},
        {{dlc}, PackageKind::dlc, Verdict::ok(u"Gravewind DLC, title 0100491837263001"_s)},
        {{dlcLast}, PackageKind::dlc, Verdict::ok(u"Gravewind DLC, title 0100491837263FFF"_s)},
        {{base, dlc}, PackageKind::base,
            Verdict::ok(u"Base game, title 0100491837262000 (with the gravewind dlc)"_s)},
        {{update, base, otherTicket(fx::updateTitle)}, PackageKind::update,
            Verdict::ok(
                u"Update, title 0100491837262800 (with the base game) \u00B7 version checked at install"_s)},
        {{update, dlc, base, fx::ticketName(0x0100491837263002ULL)}, PackageKind::dlc,
            Verdict::ok(u"Gravewind DLC, title 0100491837263001 (with the base game and update)"_s)},
        {{foreign, base}, PackageKind::base, Verdict::ok(u"Base game, title 0100491837262000"_s)},
        {{update}, PackageKind::base,
            Verdict::elsewhere(PackageKind::update, u"This is the update package"_s)},
        {{dlc}, PackageKind::base,
            Verdict::elsewhere(PackageKind::dlc, u"This is the gravewind dlc package"_s)},
        {{foreign, base, dlc}, PackageKind::update,
            Verdict::elsewhere(PackageKind::base, u"This is the base game package"_s)},
        // A title just outside the expansion's range is another game's.
        {{fx::ticketName(0x0100491837264000ULL)}, PackageKind::dlc,
            Verdict::wrong(u"Another game (title 0100491837264000)"_s)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check::package(writePackage(dir, u"p.nsp"_s, c.entries), c.slot), c.expected)
            << qPrintable(c.entries.join(u", "_s));
    }
}

TEST(PackageCheck, OlderUpdateLabelInTheFileName)
{
    vh::test::TempDir dir;
    const QStringList update {fx::ticketName(fx::updateTitle)};
    const Verdict older = Verdict::note(
        u"Update labeled 1.0.34.0. This port requires 1.0.35.0. Installation checks the program files."_s);
    const Verdict ok = Verdict::ok(u"Update, title 0100491837262800 \u00B7 version checked at install"_s);
    const struct {
        QString name;
        QStringList entries;
        PackageKind slot;
        Verdict expected;
    } cases[] = {
        {u"Thornkeep [0100491837262800][v2228224].nsp"_s, update, PackageKind::update, older},
        {u"THORNKEEP [V2228224].NSP"_s, update, PackageKind::update, older},
        {u"Thornkeep 1.0.34.0.nsp"_s, update, PackageKind::update, older},
        {u"Thornkeep [v2293760].nsp"_s, update, PackageKind::update, ok},
        {u"Thornkeep [v2228224].nsp"_s, update, PackageKind::base,
            Verdict::elsewhere(PackageKind::update, u"This is the update package"_s)},
        {u"Thornkeep [v2228224].nsp"_s, {u"a.nca"_s}, PackageKind::update,
            Verdict::note(u"No ticket to read the title from; it is checked while unpacking"_s)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check::package(writePackage(dir, c.name, c.entries), c.slot), c.expected)
            << qPrintable(c.name);
    }
}

TEST(PackageCheck, GameCardImages)
{
    vh::test::TempDir dir;
    const QString path = dir.file(u"game.xci"_s);
    fx::writeXci(path);
    const QUrl url = QUrl::fromLocalFile(path);
    const Verdict other
        = Verdict::note(u"A game card image (.xci); its contents are checked while unpacking"_s);
    // An image is accepted with a note for every slot, because its titles are not read at this
    // point. Only the expansion slot has a text of its own.
    EXPECT_EQ(check::package(url, PackageKind::base), other);
    EXPECT_EQ(check::package(url, PackageKind::update), other);
    EXPECT_EQ(check::package(url, PackageKind::dlc),
        Verdict::note(u"A game card image; unpacking reads what it holds"_s));
    // Exactly 260 bytes is enough to see "HEAD".
    EXPECT_EQ(check::package(writeRaw(dir, QByteArray(256, '\0') + "HEAD"), PackageKind::base), other);
}

TEST(PackageKind, GuessFromFileName)
{
    // Title digits in the name outrank words: "update" next to ...263001 gives the expansion, and
    // "dlc" next to ...262800 gives the update. The short form 262800 is enough. Without a title,
    // v0 means the base game and v2293760 an update. 263 followed by characters that are not hex
    // digits gives no guess, nor does a name without any hint.
    const struct {
        QString name;
        std::optional<PackageKind> expected;
    } cases[] = {
        {u"Thornkeep [0100491837262800][v2228224].nsp"_s, PackageKind::update},
        {u"Thornkeep update [0100491837263001].nsp"_s, PackageKind::dlc},
        {u"THORNKEEP [0100491837263ABC].NSP"_s, PackageKind::dlc},
        {u"thornkeep-DLC.nsp"_s, PackageKind::dlc},
        {u"Gravewind.nsp"_s, PackageKind::dlc},
        {u"Thornkeep [0100491837262800] dlc.nsp"_s, PackageKind::update},
        {u"tk-262800.nsp"_s, PackageKind::update},
        {u"tk [v2293760].nsp"_s, PackageKind::update},
        {u"Thornkeep Update.nsp"_s, PackageKind::update},
        {u"Thornkeep [0100491837262000][v0].nsp"_s, PackageKind::base},
        {u"tk [V0].xci"_s, PackageKind::base},
        {u"thornkeep base.xci"_s, PackageKind::base},
        {u"0100491837263zzz.nsp"_s, std::nullopt},
        {u"Thornkeep.nsp"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PackageKind::guess(c.name), c.expected) << qPrintable(c.name);
}

TEST(PackageKind, TitlesAndNames)
{
    EXPECT_EQ(PackageKind::ofTitle(PackageKind::baseTitle), PackageKind::base);
    EXPECT_EQ(PackageKind::ofTitle(PackageKind::updateTitle), PackageKind::update);
    EXPECT_EQ(PackageKind::ofTitle(0x0100491837263000ULL), PackageKind::dlc);
    EXPECT_EQ(PackageKind::ofTitle(0x0100491837263FFFULL), PackageKind::dlc);
    // One below the expansion's range of 0x...263000 to 0x...263FFF. The base game and the update
    // are single titles, so the numbers between them and that range belong to no kind.
    EXPECT_EQ(PackageKind::ofTitle(0x0100491837262FFFULL), std::nullopt);
    EXPECT_EQ(PackageKind(PackageKind::dlc).displayName(), u"Gravewind DLC"_s);
    // A kind's name must survive the round trip through fromName; an unknown name gives an empty
    // result instead of a default kind.
    for (PackageKind kind : {PackageKind::base, PackageKind::update, PackageKind::dlc})
        EXPECT_EQ(PackageKind::fromName(kind.name()), kind);
    EXPECT_EQ(PackageKind::fromName(u"expansion"_s), std::nullopt);
}

TEST(Verdict, AcceptanceAndEquality)
{
    EXPECT_TRUE(Verdict::ok(u"x"_s).accepts());
    EXPECT_TRUE(Verdict::note(u"x"_s).accepts());
    EXPECT_FALSE(Verdict::wrong(u"x"_s).accepts());
    EXPECT_FALSE(Verdict::elsewhere(PackageKind::dlc, u"x"_s).accepts());
    EXPECT_NE(Verdict::ok(u"x"_s), Verdict::note(u"x"_s));
    // The same text with another target is a different verdict, so the comparisons in the tests
    // above also check which slot the user is sent to.
    EXPECT_NE(Verdict::elsewhere(PackageKind::dlc, u"x"_s), Verdict::elsewhere(PackageKind::base, u"x"_s));
    EXPECT_NE(Verdict::wrong(u"x"_s), Verdict::wrong(u"y"_s));
}
