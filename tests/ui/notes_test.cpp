// The release card and the notes it renders: block spacing, list depth,
// code and tables, and the card's states around a known or unknown release.

#include "quick_fixture.h"

#include "platform/event_loop.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtTest>

using namespace Qt::StringLiterals;
using vh::test::QuickFixture;

namespace {

// Parses into nine blocks: heading, paragraph, three items, heading, quote, code and table. The
// last table row has one cell of three on purpose, to test how a short row is filled. The text
// goes into a QML string literal with only its line breaks escaped, so it must hold no double
// quote or backslash.
const QString sampleNotes = uR"(# Gravewind arrives

The expansion's **new region** and its [map](https://example.org/map).

- Faster loading
- Fewer stutters
  - in the caves too

## Fixed

> A quoted line

```
VH_LAUNCHER_ROOT=/tmp/vh ./run
```

| Setting | Before | After |
|---|---|---|
| Shadows | low | high |
| Only one |
)"_s;

} // namespace

// Keeps the addresses handed to the desktop to open.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival and compared as a whole list, so a link opened twice fails the test
    // as surely as one never opened.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls its handler by name through the meta-object, so this has to stay an
    // invokable slot called "open" that takes a QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot it is named after, so the two must be renamed together.
class NotesTest : public QObject {
    Q_OBJECT

private slots:
    // A table wraps its cells to fit the column; one whose words alone are
    // wider than the column scrolls sideways in its own strip. Either way
    // nothing is drawn past the column.
    void tablesStayInsideTheColumn_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("scrolls");
        // The doubled backslash leaves the two characters \n in the C++ string, and the QML parser
        // then turns them into a line break. A single one would put a raw line break inside the
        // QML literal.
        QTest::newRow("wraps")
            << u"| Setting | What it does |\\n|---|---|\\n| Shader cache | Keeps the translated "
               u"shaders between runs so that the second start of the game is quick |"_s
            << false;
        // Underscores join each phrase into one word with no place to break, and three of over
        // thirty characters cannot share 320 pixels.
        QTest::newRow("too wide to wrap")
            << u"| A | B | C |\\n|---|---|---|\\n| Unbreakable_first_word_of_the_row | "
               u"Unbreakable_second_word_of_the_row | Unbreakable_third_word_of_the_row |"_s
            << true;
    }

    void tablesStayInsideTheColumn()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, scrolls);
        constexpr int column = 320;
        QuickFixture f;
        QQuickItem *notes = f.load(
            u"NotesText { width: %1; blocks: ViewSupport.notesBlocks(\"%2\") }"_s.arg(column).arg(markdown),
            {column + 40, 300});
        QVERIFY2(notes, qPrintable(f.errors()));
        QQuickItem *strip = f.find(u"tableStrip"_s);
        QQuickItem *grid = f.find(u"tableGrid"_s);
        QVERIFY(strip && grid);
        // The grid has no width until it has been laid out, so the measurements below wait for
        // that.
        QTRY_VERIFY(grid->width() > 0);
        QVERIFY2(strip->width() <= column + 0.5, qPrintable(QString::number(strip->width())));
        // Half a pixel is allowed for rounding: content of 320.4 in a strip of 320 does not count
        // as scrolling, content of 321 does.
        const bool sideways = strip->property("contentWidth").toReal() > strip->width() + 0.5;
        QCOMPARE(sideways, scrolls);
        if (!scrolls) {
            QVERIFY2(grid->width() <= strip->width() + 0.5, qPrintable(QString::number(grid->width())));
            // The long cell has wrapped onto more lines than its header.
            QQuickItem *header = vh::test::findItem(grid, u"cell_0_1"_s);
            QQuickItem *cell = vh::test::findItem(grid, u"cell_1_1"_s);
            QVERIFY(header && cell);
            QVERIFY2(cell->height() > 2 * header->height(), qPrintable(QString::number(cell->height())));
        }
        // No cell reaches past the grid, so none past the strip's content.
        for (QQuickItem *cell : grid->childItems())
            QVERIFY2(cell->x() + cell->width() <= grid->width() + 0.5, qPrintable(cell->objectName()));
        f.shoot(u"notes-table-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Each link in the notes is a Tab stop of its own, in reading order, with
    // its ring and its name; Return opens it in the browser.
    void linksInTheNotesAreReachedByTab()
    {
        LinkRecorder opened;
        QDesktopServices::setUrlHandler(u"https"_s, &opened, "open");
        // The handler is process-wide, so it is removed on every way out, a failed check included.
        // Declared after the recorder, the guard runs before the recorder is destroyed, and the
        // handler is never left pointing at a dead object.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"https"_s); });
        QuickFixture f;
        QQuickItem *notes = f.load(u"NotesText { width: 600; blocks: ViewSupport.notesBlocks(\"Read [the "
                                   u"guide](https://example.org/guide) "
                                   "first.\\n\\n- then [the list](https://example.org/list)\") }"_s,
            {640, 200});
        QVERIFY2(notes, qPrintable(f.errors()));
        // Counts the link stops at any depth. The list grows while it is walked, each item adding
        // its children at the end, so the loop goes by index and reads the size again each time;
        // appending would invalidate iterators.
        const auto stops = [notes] {
            QList<QQuickItem *> items = notes->childItems();
            int count = 0;
            for (int i = 0; i < items.size(); ++i) {
                count += items[i]->objectName() == u"noteLink"_s;
                items.append(items[i]->childItems());
            }
            return count;
        };
        // The stops are placed once the text is laid out.
        QTRY_COMPARE(stops(), 2);
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            // Each Tab moves on from the stop reached in the pass before, so the names collected
            // below record the real focus order.
            QTest::keyClick(f.window(), Qt::Key_Tab);
            QQuickItem *stop = f.window()->activeFocusItem();
            QVERIFY(stop);
            QCOMPARE(stop->objectName(), u"noteLink"_s);
            QQuickItem *ring = nullptr;
            for (QQuickItem *child : stop->childItems())
                if (child->objectName() == u"focusRing"_s)
                    ring = child;
            QVERIFY(ring && ring->isVisible());
            // A stop must cover its link's text; focus alone would also pass for a stop that was
            // never given a size.
            QVERIFY(stop->width() > 10);
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(stop);
            QVERIFY(face);
            QCOMPARE(face->role(), QAccessible::Link);
            names.append(face->text(QAccessible::Name));
            // The first link is opened with Return and the second with Space, so both keys are
            // covered.
            QTest::keyClick(f.window(), i == 0 ? Qt::Key_Return : Qt::Key_Space);
        }
        QCOMPARE(names, QStringList({u"the guide"_s, u"the list"_s}));
        QCOMPARE(opened.opened,
            QList<QUrl>({QUrl(u"https://example.org/guide"_s), QUrl(u"https://example.org/list"_s)}));
    }

    void notesBlocksAreSpacedByTheirNeighbours()
    {
        QuickFixture f;
        // A raw line break would end the QML string literal, so each becomes the escape \n, which
        // QML turns back into a line break.
        QQuickItem *notes = f.load(u"NotesText { blocks: ViewSupport.notesBlocks(%1) }"_s.arg(
                                       u"\""_s + QString(sampleNotes).replace(u"\n"_s, u"\\n"_s) + u"\""_s),
            {760, 560});
        QVERIFY2(notes, qPrintable(f.errors()));

        // The gap is measured from the bottom of the block before to the top of this one.
        struct Expected {
            const char *kind;
            int gap;
        };
        const QList<Expected> expected = {
            {"heading", 0},   // the first block has no gap
            {"paragraph", 6}, // after a heading
            {"item", 10},
            {"item", 5}, // two list items
            {"item", 5},
            {"heading", 16}, // a heading after a list
            {"quote", 6},
            {"code", 10},
            {"table", 10},
        };
        const QVariantList blocks = notes->property("blocks").toList();
        // The loop indexes both lists by the same number, so their sizes have to match first.
        QCOMPARE(blocks.size(), expected.size());
        QQuickItem *before = nullptr;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QQuickItem *block = f.find(u"block%1"_s.arg(i));
            QVERIFY(block);
            QCOMPARE(blocks[i].toMap().value(u"kind"_s).toString(), QString::fromLatin1(expected[i].kind));
            // For example, a block at y 40 with height 20 ends at 60, so a list item with a gap of
            // 5 must start at 65.
            const qreal top = before ? before->y() + before->height() : 0;
            // qFuzzyCompare is relative and does not work against zero, so 1 is added to both
            // sides; the first block's gap of 0 is compared as 1 with 1.
            QVERIFY2(qFuzzyCompare(1 + block->y() - top, 1.0 + expected[i].gap),
                qPrintable(
                    u"block %1: %2 above, %3 expected"_s.arg(i).arg(block->y() - top).arg(expected[i].gap)));
            QVERIFY(block->height() > 0);
            before = block;
        }

        // A nested item is indented one step of 26 further than its parent.
        const auto markerX = [&](int index) {
            // Markers sit inside their own blocks, so their positions are mapped into the notes'
            // coordinates before they are compared.
            QQuickItem *marker = vh::test::findItem(f.find(u"block%1"_s.arg(index)), u"marker"_s);
            return marker->mapToItem(notes, QPointF()).x();
        };
        QCOMPARE(markerX(3), markerX(2));
        QCOMPARE(markerX(4) - markerX(3), 26.0);

        // Code is monospaced.
        QQuickItem *code = vh::test::findItem(f.find(u"block7"_s), u"code"_s);
        QVERIFY(code->property("text").toString().contains(u"VH_LAUNCHER_ROOT=/tmp/vh"_s));
        // QFontInfo describes the font actually in use, while QFont only holds what was asked for.
        QVERIFY(QFontInfo(code->property("font").value<QFont>()).fixedPitch());

        // The table: header cells, a full row, and a short row whose missing
        // cells stay empty.
        QQuickItem *table = f.find(u"block8"_s);
        const auto cell = [&](int row, int column) {
            QQuickItem *item = vh::test::findItem(table, u"cell_%1_%2"_s.arg(row).arg(column));
            return item ? item->property("text").toString() : u"<none>"_s;
        };
        QVERIFY(cell(0, 0).contains(u"Setting"_s));
        QVERIFY(cell(1, 2).contains(u"high"_s));
        QVERIFY(cell(2, 0).contains(u"Only one"_s));
        QVERIFY(!cell(2, 1).contains(u"low"_s));
        const QString empty = cell(2, 2);
        QVERIFY2(!empty.contains(u"high"_s) && !empty.contains(u"<none>"_s), qPrintable(empty));

        f.shoot(u"notes"_s);
    }

    void releaseCardStates_data()
    {
        // The props are spliced into the card's QML. The visible list is complete, so a part left
        // out of it must be hidden. An empty title means the title is not compared.
        QTest::addColumn<QString>("props");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("title");
        QTest::addRow("checking") << QString() << QStringList {u"checking"_s} << QString();
        QTest::addRow("feed error") << u"feedError: \"The release host answered 503.\""_s
                                    << QStringList {u"feedNotice"_s} << QString();
        QTest::addRow("up to date") << u"latest: card.sample"_s
                                    << QStringList {u"releaseTitle"_s, u"notesCard"_s, u"date"_s}
                                    << u"What's new in version 2.1.0"_s;
        QTest::addRow("update offered")
            << u"latest: card.sample; updateAvailable: true; offerUpdate: true"_s
            << QStringList {u"releaseTitle"_s, u"notesCard"_s, u"date"_s} << u"Version 2.1.0 is available"_s;
        QTest::addRow("needs files")
            << u"latest: card.sample; updateAvailable: true; offerUpdate: true; needsFiles: true"_s
            << QStringList {u"releaseTitle"_s, u"requirementNotice"_s, u"notesCard"_s, u"date"_s}
            << u"Version 2.1.0 is available"_s;
        // An update that is available but not offered keeps the "is available" title and adds the
        // wentBack part.
        QTest::addRow("went back") << u"latest: card.sample; updateAvailable: true; offerUpdate: false"_s
                                   << QStringList {u"releaseTitle"_s, u"notesCard"_s, u"date"_s,
                                          u"wentBack"_s}
                                   << u"Version 2.1.0 is available"_s;
        // The parentheses make QML read the braces as an object and not as a block of statements.
        QTest::addRow("no date") << u"latest: ({version: \"2.1.0\", build: 9, notes: \"Small fixes.\"})"_s
                                 << QStringList {u"releaseTitle"_s, u"notesCard"_s}
                                 << u"What's new in version 2.1.0"_s;
        // Once a release is known, a feed error no longer shows its notice; compare the "feed
        // error" row, which has no release.
        QTest::addRow("stale error") << u"latest: card.sample; feedError: \"offline\""_s
                                     << QStringList {u"releaseTitle"_s, u"notesCard"_s, u"date"_s}
                                     << u"What's new in version 2.1.0"_s;
    }

    void releaseCardStates()
    {
        QFETCH(QString, props);
        QFETCH(QStringList, visible);
        QFETCH(QString, title);
        QuickFixture f;
        // The sample is a property of the card itself, so a row can bind to it as card.sample, and
        // a row without props leaves the card with no release.
        QQuickItem *card
            = f.load(u"WhatsNewCard { id: card; "
                     u"readonly property var sample: ({version: \"2.1.0\", build: 9, date: \"2025-03-14\", "
                     u"notes: \"## Fixes\\n\\n- Faster loading\\n- Fewer stutters\"}); %1 }"_s.arg(props),
                {760, 420});
        QVERIFY2(card, qPrintable(f.errors()));
        // Every part is checked in every row, for being hidden as well as for being shown.
        const QStringList parts = {u"checking"_s, u"feedNotice"_s, u"releaseTitle"_s, u"requirementNotice"_s,
            u"notesCard"_s, u"date"_s, u"wentBack"_s};
        for (const QString &part : parts)
            QVERIFY2(f.find(part)->isVisible() == visible.contains(part), qPrintable(part));
        if (!title.isEmpty())
            QCOMPARE(f.find(u"releaseTitle"_s)->property("text").toString(), title);
        // The row passes only the host's message; the words before it are added by the card.
        if (visible.contains(u"feedNotice"_s))
            QCOMPARE(f.find(u"feedNotice"_s)->property("text").toString(),
                u"Couldn't check for updates: The release host answered 503."_s);
        if (visible.contains(u"requirementNotice"_s))
            QCOMPARE(f.find(u"requirementNotice"_s)->property("text").toString(),
                u"Updating requires game version 1.0.35.0. Choose Play to keep using your installed version."_s);
        if (visible.contains(u"date"_s))
            QCOMPARE(f.find(u"date"_s)->property("text").toString(), u"Released 2025-03-14"_s);
        f.shoot(u"whatsnew-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }
};

int main(int argc, char **argv)
{
    // Runs before the application object is made, because constructing that object sets up the
    // main thread's event dispatcher.
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    NotesTest test;
    // The result is non-zero when a test fails, and it becomes the exit status that a test runner
    // reads.
    return QTest::qExec(&test, argc, argv);
}
#include "notes_test.moc"
