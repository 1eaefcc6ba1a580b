// The window's small views, each loaded on its own with sample values into a
// real window offscreen: what they show, in which colour, and what they say
// to accessibility.

#include "quick_fixture.h"

#include "VarnholdLauncher/views/accessible_items.h"
#include "VarnholdLauncher/views/first_frame.h"

#include "platform/event_loop.h"

#include <QAccessible>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRawFont>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using vh::test::colorOf;
using vh::test::QuickFixture;
using vh::test::themeColor;

namespace {

// Builds a QML object as source text, to be pasted into a component's properties: verdict("ok")
// gives ({kind: "ok", text: "sample"}). The parentheses make QML read the braces as an object and
// not as a block of code. Both texts go in unescaped, so they must hold no quotes or backslashes.
QString verdict(const QString &kind, const QString &text = u"sample"_s)
{
    return u"({kind: \"%1\", text: \"%2\"})"_s.arg(kind, text);
}

// Asks the accessibility interface, as a screen reader would, and not the QML property. An item
// without an interface gives an empty string.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Description) : QString();
}

} // namespace

// Apart from the first-frame test, each test makes its own QuickFixture, loads a piece of QML
// source into it and looks up the parts by object name. A function ending in _data supplies the
// rows for the test of the same name without the ending, which Qt Test then runs once for each
// row. QFETCH finds a column by its name and type, so a column must be renamed in both places.
class ComponentsTest : public QObject {
    Q_OBJECT

private slots:
    // The window's content waits for its first frame; a window that is
    // never drawn (a desktop that does not expose it) gets it after a wait.
    void firstFrameComesWithTheFrameOrAfterAWait()
    {
        QQuickWindow hidden;
        vh::FirstFrame never;
        never.setWindow(&hidden);
        // Has to be checked at once: this window is never shown, so drawn() can turn true only
        // through the wait, and later on it would have.
        QVERIFY(!never.drawn());

        QQuickWindow shown;
        shown.resize(120, 80);
        vh::FirstFrame first;
        QSignalSpy drawn(&first, &vh::FirstFrame::drawnChanged);
        first.setWindow(&shown);
        shown.show();
        QTRY_VERIFY(first.drawn());
        // QTRY_VERIFY keeps the event loop running and polls for five seconds by default, so the
        // wait has to end within that time.
        QTRY_VERIFY(never.drawn());
        // The signal reports the one change to true; further frames of the shown window must not
        // repeat it.
        QCOMPARE(drawn.count(), 1);
    }

    // Qt Test finds this function by its name and runs it once before the first test, wherever it
    // stands in the class.
    void initTestCase()
    {
        // Accessibility answers only once something asks for it. Our own
        // accessible items, as the launcher installs them before its window.
        QAccessible::setActive(true);
        vh::installAccessibleItems();
    }

    // The bundled icon font carries every glyph the symbol table names, and
    // (cut down at build time) no glyph it does not.
    void iconFontHoldsEveryGlyphOfTheTable()
    {
        QuickFixture f;
        // The item is only a probe: its property hands the table over to C++.
        QQuickItem *probe = f.load(u"Item { property var glyphs: Icons.glyphs }"_s);
        QVERIFY2(probe, qPrintable(f.errors()));
        QFile file(u":/qt/qml/Varnhold/resources/MaterialIcons-Regular.ttf"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Built from the file's own bytes, so the answers concern this font alone. A font asked
        // for by family could fall back on another one and hide a missing glyph.
        const QRawFont font(file.readAll(), 16);
        QVERIFY(font.isValid());
        const QVariantMap glyphs = probe->property("glyphs").toMap();
        // Without this, an empty table would pass, because the loop below would have nothing to
        // check.
        QVERIFY(glyphs.size() >= 10);
        for (auto it = glyphs.begin(); it != glyphs.end(); ++it) {
            const QString glyph = it.value().toString();
            // A glyph must be a single UTF-16 unit. A code point above U+FFFF takes two, and
            // front() would then look at half of it.
            QCOMPARE(glyph.size(), 1);
            QVERIFY2(font.supportsCharacter(glyph.front()), qPrintable(it.key()));
        }
        QVERIFY(!font.supportsCharacter(QChar(0xe000))); // "error", which no view uses
    }

    // Text reads at 4.5:1 or more and the accent's marks stand out at 3:1 or
    // more on every surface of the palette (WCAG's relative luminance).
    void paletteKeepsItsContrasts_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<QString>("back");
        QTest::addColumn<double>("least");
        // Each of the three surfaces meets three text colours and the accent mark, which makes 12
        // rows; text on the accent is the 13th.
        for (const char *surface : {"bg", "surface", "raised"}) {
            for (const char *text : {"text", "text2", "text3"})
                QTest::addRow("%s on %s", text, surface)
                    << QString::fromLatin1(text) << QString::fromLatin1(surface) << 4.5;
            QTest::addRow("accentMark on %s", surface)
                << u"accentMark"_s << QString::fromLatin1(surface) << 3.0;
        }
        QTest::addRow("text on accent") << u"text"_s << u"accent"_s << 4.5;
    }

    void paletteKeepsItsContrasts()
    {
        QFETCH(QString, front);
        QFETCH(QString, back);
        QFETCH(double, least);
        QuickFixture f;
        // The item itself does not matter here; only the theme colours of the engine are read.
        QVERIFY2(f.load(u"Item {}"_s), qPrintable(f.errors()));
        const auto luminance = [](const QColor &colour) {
            // Turns a gamma-encoded sRGB channel into linear light, which the weights below
            // expect. The weights add up to 1, so white has the luminance 1 and black 0.
            const auto channel
                = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
                + 0.0722 * channel(colour.blueF());
        };
        const double a = luminance(themeColor(f.engine(), front.toLatin1()));
        const double b = luminance(themeColor(f.engine(), back.toLatin1()));
        // Puts the lighter colour on top whichever of the two it is, so the ratio is never below 1
        // and the order of front and back does not matter. White and black give 1.05 / 0.05 = 21.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= least, qPrintable(u"%1:1"_s.arg(ratio, 0, 'f', 2)));
    }

    void checkMarkShowsTheStateOfTheCheck_data()
    {
        QTest::addColumn<QString>("props");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("name");
        // Has an ok verdict as well, so the row shows that a running check takes precedence over a
        // verdict. Glyph and colour stay empty because they are not compared while the spinner is
        // visible.
        QTest::addRow("checking") << u"checking: true; verdict: %1"_s.arg(verdict(u"ok"_s)) << true
                                  << QString() << QString() << u"Checking"_s;
        QTest::addRow("ok") << u"verdict: %1"_s.arg(verdict(u"ok"_s)) << false << u"\ue86c"_s << u"ok"_s
                            << u"Checked"_s;
        // A note looks the same as ok here and has the same name; only the verdict's text, tested
        // below, gives it another colour.
        QTest::addRow("note") << u"verdict: %1"_s.arg(verdict(u"note"_s)) << false << u"\ue86c"_s << u"ok"_s
                              << u"Checked"_s;
        QTest::addRow("wrong") << u"verdict: %1"_s.arg(verdict(u"wrong"_s)) << false << u"\ue5c9"_s
                               << u"bad"_s << u"Not usable"_s;
        QTest::addRow("elsewhere") << u"verdict: %1"_s.arg(verdict(u"elsewhere"_s)) << false << u"\ue5c9"_s
                                   << u"bad"_s << u"Not usable"_s;
        // Without a verdict the mark still draws a symbol but has no accessible name.
        QTest::addRow("none") << QString() << false << u"\ue836"_s << u"text3"_s << QString();
    }

    void checkMarkShowsTheStateOfTheCheck()
    {
        QFETCH(QString, props);
        QFETCH(bool, spinner);
        QFETCH(QString, glyph);
        QFETCH(QString, colour);
        QFETCH(QString, name);
        QuickFixture f;
        QQuickItem *mark = f.load(u"CheckMark { %1 }"_s.arg(props), {60, 60});
        QVERIFY2(mark, qPrintable(f.errors()));
        QCOMPARE(f.find(u"spinner"_s)->isVisible(), spinner);
        QQuickItem *symbol = f.find(u"symbol"_s);
        // Spinner and symbol exclude each other, so both are checked in every row.
        QCOMPARE(symbol->isVisible(), !spinner);
        if (!spinner) {
            QCOMPARE(symbol->property("text").toString(), glyph);
            QCOMPARE(colorOf(symbol, "color"), themeColor(f.engine(), colour.toLatin1()));
        }
        QCOMPARE(accessibleName(mark), name);
        // The row's tag becomes part of the name, so the rows do not share one.
        f.shoot(u"checkmark-"_s + QTest::currentDataTag());
    }

    void verdictTextIsColouredByItsKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("colour");
        // The kinds are not the theme's colour names: note becomes warn, and both wrong and
        // elsewhere become bad.
        QTest::addRow("ok") << u"ok"_s << u"ok"_s;
        QTest::addRow("note") << u"note"_s << u"warn"_s;
        QTest::addRow("wrong") << u"wrong"_s << u"bad"_s;
        QTest::addRow("elsewhere") << u"elsewhere"_s << u"bad"_s;
    }

    void verdictTextIsColouredByItsKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, colour);
        QuickFixture f;
        QQuickItem *text = f.load(u"VerdictText { verdict: %1 }"_s.arg(verdict(kind, u"Base game 1.0.0"_s)));
        QVERIFY2(text, qPrintable(f.errors()));
        QCOMPARE(text->property("text").toString(), u"Base game 1.0.0"_s);
        QCOMPARE(colorOf(text, "color"), themeColor(f.engine(), colour.toLatin1()));
        // A verdict is held to one line, so a long text cannot make the view taller.
        QCOMPARE(text->property("maximumLineCount").toInt(), 1);
    }

    void noticeHasTheSymbolAndBorderOfItsKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QString>("symbolColour");
        QTest::addColumn<QString>("borderColour");
        // For info, the symbol and the border have different colours. For warn and error both take
        // the same one, and as these two share a glyph, the colour alone tells them apart.
        QTest::addRow("info") << u"info"_s << u"\ue88e"_s << u"text2"_s << u"line"_s;
        QTest::addRow("warn") << u"warn"_s << u"\ue002"_s << u"warn"_s << u"warn"_s;
        QTest::addRow("error") << u"error"_s << u"\ue002"_s << u"bad"_s << u"bad"_s;
    }

    void noticeHasTheSymbolAndBorderOfItsKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, glyph);
        QFETCH(QString, symbolColour);
        QFETCH(QString, borderColour);
        QuickFixture f;
        QQuickItem *notice = f.load(
            u"Notice { kind: \"%1\"; text: \"The launcher could not be updated.\"; "
            u"linkTitle: \"Releases page\"; linkAddress: \"https://example.org/releases\" }"_s.arg(kind),
            {560, 110});
        QVERIFY2(notice, qPrintable(f.errors()));
        QQuickItem *symbol = f.find(u"symbol"_s);
        QCOMPARE(symbol->property("text").toString(), glyph);
        QCOMPARE(colorOf(symbol, "color"), themeColor(f.engine(), symbolColour.toLatin1()));
        // The border is a grouped property: it comes back as an object that has a color of its
        // own.
        QObject *border = notice->property("border").value<QObject *>();
        QCOMPARE(colorOf(border, "color"), themeColor(f.engine(), borderColour.toLatin1()));
        QVERIFY(f.find(u"link"_s)->isVisible());
        QCOMPARE(accessibleName(notice), u"The launcher could not be updated."_s);
        f.shoot(u"notice-"_s + kind);
    }

    void noticeShowsALinkOnlyToAWebAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("shown");
        QTest::addRow("https") << u"https://example.org/releases"_s << true;
        QTest::addRow("http") << u"http://example.org"_s << true;
        QTest::addRow("file") << u"file:///etc/passwd"_s << false;
        QTest::addRow("script") << u"javascript:alert(1)"_s << false;
        QTest::addRow("empty") << QString() << false;
        QTest::addRow("no host") << u"https://"_s << false;
    }

    void noticeShowsALinkOnlyToAWebAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, shown);
        QuickFixture f;
        // The link has a title in every row, so the address alone decides whether it is shown.
        QVERIFY2(f.load(u"Notice { text: \"x\"; linkTitle: \"Releases page\"; linkAddress: \"%1\" }"_s.arg(
                     address)),
            qPrintable(f.errors()));
        QCOMPARE(f.find(u"link"_s)->isVisible(), shown);
    }

    void fileRowShowsWhatBelongsThereOrTheChosenFile_data()
    {
        QTest::addColumn<QString>("props");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("verdictLine");
        QTest::addColumn<QString>("chooseText");
        QTest::addColumn<QString>("chooseName");
        // Without a value the row shows its own detail text, and the button offers to choose a
        // file, not to change it.
        QTest::addRow("empty") << QString() << u"The game package, .nsp or .xci"_s << false << u"Choose…"_s
                               << u"Choose Base game"_s;
        QTest::addRow("chosen, checking")
            << u"value: \"file:///home/u/Games/Thorn%20keep.nsp\"; checking: true; verdict: %1"_s.arg(
                   verdict(u"ok"_s))
            << u"Thorn keep.nsp"_s << false << u"Change…"_s << u"Change Base game"_s;
        QTest::addRow("chosen, checked") << u"value: \"file:///home/u/Games/base.xci\"; verdict: %1"_s.arg(
            verdict(u"wrong"_s, u"Not a game package"_s))
                                         << u"base.xci"_s << true << u"Change…"_s << u"Change Base game"_s;
        // Neither checking nor a verdict is set: the file name appears, but there is no verdict
        // line.
        QTest::addRow("chosen, not yet checked") << u"value: \"file:///home/u/base.nsp\""_s << u"base.nsp"_s
                                                 << false << u"Change…"_s << u"Change Base game"_s;
    }

    void fileRowShowsWhatBelongsThereOrTheChosenFile()
    {
        QFETCH(QString, props);
        QFETCH(QString, detail);
        QFETCH(bool, verdictLine);
        QFETCH(QString, chooseText);
        QFETCH(QString, chooseName);
        QuickFixture f;
        QQuickItem *row = f.load(
            u"FileRow { title: \"Base game\"; detail: \"The game package, .nsp or .xci\"; %1 }"_s.arg(props),
            {560, 80});
        QVERIFY2(row, qPrintable(f.errors()));
        QCOMPARE(f.find(u"detail"_s)->property("text").toString(), detail);
        QCOMPARE(f.find(u"verdict"_s)->isVisible(), verdictLine);
        QQuickItem *choose = f.find(u"chooseButton"_s);
        QCOMPARE(choose->property("text").toString(), chooseText);
        QCOMPARE(accessibleName(choose), chooseName);
        // Works because every row with properties sets a value. A new row that sets other
        // properties and no value would need a column of its own for this.
        const bool chosen = !props.isEmpty();
        QQuickItem *clear = f.find(u"clearButton"_s);
        QCOMPARE(clear->isVisible(), chosen);
        if (chosen)
            QCOMPARE(accessibleName(clear), u"Clear Base game"_s);
        // The tag "chosen, checking" becomes "filerow-chosen-checking".
        f.shoot(u"filerow-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"-"_s));
    }

    void fileRowKeepsItsHeightWhenTheVerdictArrives()
    {
        QuickFixture f;
        QQuickItem *row = f.load(u"FileRow { title: \"prod.keys\"; detail: \"The keys of your own console\"; "
                                 u"value: \"file:///tmp/prod.keys\"; checking: true }"_s);
        QVERIFY2(row, qPrintable(f.errors()));
        // Taken while the check is running and no verdict has been set. The row has to hold the
        // verdict's space from the start for the comparison below to succeed.
        const qreal before = row->implicitHeight();
        // SIGNAL() looks the signal up by name at run time. The row is known here only as a
        // QQuickItem, which declares neither choose nor clear, so there is no member to point to.
        QSignalSpy chosen(row, SIGNAL(choose()));
        QSignalSpy cleared(row, SIGNAL(clear()));
        row->setProperty("checking", false);
        // Both properties change as at the end of a check: checking goes off first, then the
        // verdict arrives.
        row->setProperty("verdict", QVariantMap {{u"kind"_s, u"ok"_s}, {u"text"_s, u"Keys for 1.0.35.0"_s}});
        QVERIFY(f.find(u"verdict"_s)->isVisible());
        QCOMPARE(row->implicitHeight(), before);

        // The buttons run the row's actions.
        QVERIFY(QMetaObject::invokeMethod(f.find(u"chooseButton"_s), "clicked"));
        QVERIFY(QMetaObject::invokeMethod(f.find(u"clearButton"_s), "clicked"));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(cleared.size(), 1);
    }

    // Counting figures keep their width whatever the digits: each digit has
    // a cell as wide as the theme family's widest digit, whether or not the
    // family's own digits are all one width.
    void figuresTakeTheSameWidthWhateverTheDigits()
    {
        QuickFixture f;
        // "0:11" and "0:00" have the same length and differ only in their digits, so any
        // difference in width would come from the digits.
        QQuickItem *root = f.load(u"Column { TabularText { objectName: \"ones\"; text: \"0:11\" } "
                                  u"TabularText { objectName: \"zeros\"; text: \"0:00\" } "
                                  u"TabularText { objectName: \"wide\"; text: \"1111 of 0000 MB\" } }"_s);
        QVERIFY2(root, qPrintable(f.errors()));
        QQuickItem *ones = f.find(u"ones"_s);
        QQuickItem *zeros = f.find(u"zeros"_s);
        QVERIFY(ones && zeros);
        // Two texts without any width would also compare equal, so this rules them out first.
        QVERIFY(ones->implicitWidth() > 0);
        QCOMPARE(ones->implicitWidth(), zeros->implicitWidth());

        // The expected width is measured here in the theme's family and size, independently of the
        // component. All ten digits are tried, since any of them may be the widest.
        QFont font(f.singleton("Theme")->property("family").toString());
        font.setPixelSize(f.singleton("Theme")->property("callout").toInt());
        const QFontMetricsF metrics(font);
        qreal widest = 0;
        QList<qreal> advances;
        for (char digit = '0'; digit <= '9'; ++digit) {
            advances.append(metrics.horizontalAdvance(QChar(digit)));
            widest = std::max(widest, advances.last());
        }
        qInfo() << "theme family" << font.family() << "digit advances" << advances;
        // Every digit drawn sits in a cell of the widest digit's whole pixels.
        QQuickItem *wide = f.find(u"wide"_s);
        int cells = 0;
        QList<QQuickItem *> drawn = wide->childItems();
        // The list grows while it is walked, so this reaches every item below the text, level by
        // level. It goes by index because appending would invalidate iterators.
        for (int i = 0; i < drawn.size(); ++i)
            drawn.append(drawn[i]->childItems());
        for (QQuickItem *item : drawn) {
            if (item->objectName() != u"digitCell"_s)
                continue;
            ++cells;
            // Rounded up to a whole pixel: a widest digit of 8.3 needs a cell of 9.
            QCOMPARE(item->width(), std::ceil(widest));
        }
        // "1111 of 0000 MB" has eight digits; letters and spaces get no cell. The count also fails
        // when no item has the expected object name, in which case the loop above would have
        // compared nothing.
        QCOMPARE(cells, 8);
        // The cells are a matter of drawing only: a screen reader still gets the text in one
        // piece.
        QCOMPARE(accessibleName(wide), u"1111 of 0000 MB"_s);
    }

    void stepLineTrailingText_data()
    {
        QTest::addColumn<QString>("props");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<QString>("stateText");
        QTest::addRow("waiting") << u"state_: \"waiting\""_s << QString() << u"waiting"_s;
        // The visible text and the spoken state differ in their first letter, because the state
        // follows the title and a comma.
        QTest::addRow("kept") << u"state_: \"kept\""_s << u"Up to date"_s << u"up to date"_s;
        // The seconds are given on purpose: a failed step shows no time.
        QTest::addRow("failed") << u"state_: \"failed\"; seconds: 12"_s << QString() << u"failed"_s;
        // With a total of 0 there is nothing to count against, so the text stays empty and the
        // state is plain "running".
        QTest::addRow("download 0 of 0")
            << u"stepId: \"download\"; state_: \"running\""_s << QString() << u"running"_s;
        // Only the steps "download" and "ldownload" count in MB; "extract" below shows bare
        // numbers. The spoken state leaves the unit out in either case.
        QTest::addRow("download 5 of 40")
            << u"stepId: \"download\"; state_: \"running\"; done: 5; total: 40"_s << u"5 of 40 MB"_s
            << u"running, 5 of 40"_s;
        QTest::addRow("launcher download")
            << u"stepId: \"ldownload\"; state_: \"running\"; done: 120; total: 850"_s << u"120 of 850 MB"_s
            << u"running, 120 of 850"_s;
        QTest::addRow("other count") << u"stepId: \"extract\"; state_: \"running\"; done: 3; total: 10"_s
                                     << u"3 of 10"_s << u"running, 3 of 10"_s;
        QTest::addRow("done without time") << u"state_: \"done\""_s << QString() << u"done"_s;
        // The unit is picked before rounding: 59.6 is below 60, so it stays in seconds and becomes
        // "60 s", while 60 itself gives "1 min". Minutes round to the nearest, with halves going
        // up: 89 / 60 = 1.48 gives 1, and 90 / 60 = 1.5 gives 2.
        QTest::addRow("59.6 s") << u"state_: \"done\"; seconds: 59.6"_s << u"60 s"_s << u"done"_s;
        QTest::addRow("60 s") << u"state_: \"done\"; seconds: 60"_s << u"1 min"_s << u"done"_s;
        QTest::addRow("89 s") << u"state_: \"done\"; seconds: 89"_s << u"1 min"_s << u"done"_s;
        QTest::addRow("90 s") << u"state_: \"done\"; seconds: 90"_s << u"2 min"_s << u"done"_s;
        QTest::addRow("0.2 s") << u"state_: \"done\"; seconds: 0.2"_s << u"0 s"_s << u"done"_s;
        // A time that is infinite or far too large is left out, but the step still reads as done.
        QTest::addRow("too large") << u"state_: \"done\"; seconds: 1e300"_s << QString() << u"done"_s;
        QTest::addRow("infinite") << u"state_: \"done\"; seconds: Infinity"_s << QString() << u"done"_s;
    }

    void stepLineTrailingText()
    {
        QFETCH(QString, props);
        QFETCH(QString, trailing);
        QFETCH(QString, stateText);
        QuickFixture f;
        QQuickItem *line = f.load(u"StepLine { title: \"Downloading\"; %1 }"_s.arg(props), {480, 50});
        QVERIFY2(line, qPrintable(f.errors()));
        QQuickItem *text = f.find(u"trailing"_s);
        QCOMPARE(text->property("text").toString(), trailing);
        QCOMPARE(text->isVisible(), !trailing.isEmpty());
        // The row says its title and its state, and what it has done so far.
        QCOMPARE(accessibleName(line), u"Downloading, "_s + stateText);
        // The description is the same text as the visible one, and so is empty when nothing is
        // shown.
        QCOMPARE(accessibleDescription(line), trailing);
    }

    void stepLineGlyphAndTitleFollowTheState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("glyphColour");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("titleColour");
        // "shown" names the one item of the three that may be visible. An empty glyph colour marks
        // the rows that do not use the item "glyph"; their value for bold is not read.
        QTest::addRow("waiting") << u"waiting"_s << u"waitingGlyph"_s << QString() << false << u"text3"_s;
        QTest::addRow("running") << u"running"_s << u"spinner"_s << QString() << false << u"text"_s;
        QTest::addRow("done") << u"done"_s << u"glyph"_s << u"text2"_s << true << u"text2"_s;
        QTest::addRow("kept") << u"kept"_s << u"glyph"_s << u"text3"_s << false << u"text2"_s;
        QTest::addRow("failed") << u"failed"_s << u"glyph"_s << u"bad"_s << true << u"text2"_s;
    }

    void stepLineGlyphAndTitleFollowTheState()
    {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        QFETCH(QString, glyphColour);
        QFETCH(bool, bold);
        QFETCH(QString, titleColour);
        QuickFixture f;
        // Every state gets the same counts and the same time, so differences between the rows come
        // from the state alone.
        QQuickItem *line = f.load(
            u"StepLine { stepId: \"download\"; title: \"Downloading\"; state_: \"%1\"; done: 120; total: 850; seconds: 42 }"_s
                .arg(state),
            {480, 54});
        QVERIFY2(line, qPrintable(f.errors()));
        // Goes through all three names, so an item left visible from another state fails too.
        for (const QString &name : {u"waitingGlyph"_s, u"spinner"_s, u"glyph"_s})
            QCOMPARE(f.find(name)->isVisible(), name == shown);
        if (!glyphColour.isEmpty()) {
            QQuickItem *glyph = f.find(u"glyph"_s);
            QCOMPARE(colorOf(glyph, "color"), themeColor(f.engine(), glyphColour.toLatin1()));
            QCOMPARE(glyph->property("font").value<QFont>().bold(), bold);
            // Failed has a glyph of its own. Done and kept share one and differ in its colour and
            // weight.
            QCOMPARE(glyph->property("text").toString(), state == u"failed"_s ? u"\ue5cd"_s : u"\ue5ca"_s);
        }
        QQuickItem *title = f.find(u"title"_s);
        QCOMPARE(colorOf(title, "color"), themeColor(f.engine(), titleColour.toLatin1()));
        // Compares two truth values, so the title must be demi-bold while the step runs and must
        // not be in any other state.
        QCOMPARE(title->property("font").value<QFont>().weight() == QFont::DemiBold, state == u"running"_s);
        QCOMPARE(f.find(u"runningBar"_s)->isVisible(), state == u"running"_s);
        f.shoot(u"stepline-"_s + state);
    }

    void progressBarFill_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("fill");
        QTest::addColumn<QString>("percent");
        // The fill is the value times the bar's width of 400, but at least 4: 0.004 gives 1.6 and
        // is drawn as 4, and 0.5 gives 200. Values outside 0 to 1 are clamped first, so 1.7 fills
        // all 400 and -0.3 is treated as 0.
        QTest::addRow("tiny") << 0.004 << 4.0 << u"0 percent"_s;
        QTest::addRow("zero") << 0.0 << 4.0 << u"0 percent"_s;
        QTest::addRow("half") << 0.5 << 200.0 << u"50 percent"_s;
        QTest::addRow("over") << 1.7 << 400.0 << u"100 percent"_s;
        QTest::addRow("negative") << -0.3 << 4.0 << u"0 percent"_s;
        // 0.125 is exact in binary, so this is a true half: 12.5 percent has to round up to 13,
        // while the fill is exactly 50.
        QTest::addRow("rounding") << 0.125 << 50.0 << u"13 percent"_s;
    }

    void progressBarFill()
    {
        QFETCH(double, value);
        QFETCH(double, fill);
        QFETCH(QString, percent);
        QuickFixture f;
        QQuickItem *bar = f.load(u"ProgressBar { value: %1 }"_s.arg(value), {440, 40});
        QVERIFY2(bar, qPrintable(f.errors()));
        // The fills in the table hold for this width only.
        QCOMPARE(bar->width(), 400.0);
        QCOMPARE(f.find(u"fill"_s)->width(), fill);
        QCOMPARE(bar->height(), 4.0);
        // A screen reader reads the bar's value in its range, and in words.
        QQuickItem *reading = f.find(u"progressValue"_s);
        QVERIFY(reading);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(reading);
        // The value interface exists only for items that offer a value, so it is checked before
        // the calls below go through it.
        QVERIFY(face && face->valueInterface());
        QCOMPARE(face->role(), QAccessible::ProgressBar);
        // What is read out follows the clamped value and not the drawn width: at 0 the fill is
        // still 4 wide, but the value reads 0.
        QCOMPARE(face->valueInterface()->currentValue().toDouble(), std::clamp(value, 0.0, 1.0));
        QCOMPARE(face->valueInterface()->minimumValue().toDouble(), 0.0);
        QCOMPARE(face->valueInterface()->maximumValue().toDouble(), 1.0);
        QCOMPARE(accessibleName(reading), u"Progress"_s);
        QCOMPARE(accessibleDescription(reading), percent);
    }

    void errorCardOffersTheLogOnlyWhenThereIsOne_data()
    {
        QTest::addColumn<bool>("canShowLog");
        QTest::addRow("with log") << true;
        QTest::addRow("without log") << false;
    }

    void errorCardOffersTheLogOnlyWhenThereIsOne()
    {
        QFETCH(bool, canShowLog);
        QuickFixture f;
        QQuickItem *card = f.load(u"ErrorCard { text: \"The runtime pack is damaged (sha256 mismatch).\"; "
                                  u"canShowLog: %1 }"_s.arg(canShowLog ? u"true"_s : u"false"_s),
            {640, 240});
        QVERIFY2(card, qPrintable(f.errors()));
        QCOMPARE(f.find(u"errorText"_s)->property("text").toString(),
            u"The runtime pack is damaged (sha256 mismatch)."_s);
        QQuickItem *button = f.find(u"showLogButton"_s);
        QCOMPARE(button->isVisible(), canShowLog);
        QSignalSpy shown(card, SIGNAL(showLog()));
        // Calls the button's signal directly, with no mouse event, so it also works in the row
        // where the button is hidden. That row therefore checks just the link from the button to
        // the card's signal.
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QCOMPARE(shown.size(), 1);
        f.shoot(canShowLog ? u"errorcard-log"_s : u"errorcard-nolog"_s);
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object is made, in the same order as in the main function of
    // the core tests.
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    ComponentsTest test;
    // The result is not zero when a test fails, and it becomes the exit code of the program.
    return QTest::qExec(&test, argc, argv);
}
#include "components_test.moc"
