// The real window in each sample state of preview mode, and in the states
// the window's edge cases name, built from preview plus real model
// operations: the action bar, the side column, the page's card and the step
// lines, with a picture of each. And what preview mode sets: exactly its
// state's properties, with no file written and no request made.

#include "launcher_window.h"
#include "platform/event_loop.h"
#include "platform/user_defaults.h"
#include "support/coro_test.h"
#include "support/release_host.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

// windowShowsTheState walks this list, so the rows it sees come out in this order, whatever order
// the window draws them in. The table's expected rows must follow the same order, and a row whose
// name is not here goes unnoticed when it shows.
const QStringList allRows = {u"checkForUpdatesRow"_s, u"playWithoutUpdatingRow"_s, u"updateToRow"_s,
    u"repairRow"_s, u"previousVersionRow"_s, u"showGameRow"_s, u"showLogRow"_s, u"removeRow"_s};

// Extracted game files left in the root, as an install that stopped leaves them.
void leaveGameFiles(const QString &root)
{
    // The names below are appended to this path as they stand, so gameFiles() has to end in a
    // slash.
    const QString files = Paths(QUrl::fromLocalFile(root + u'/')).gameFiles().toLocalFile();
    // One byte each is written, so what counts here is that the files exist, not what they hold. A
    // file that cannot be opened is recorded as a failure but ends this helper only; the calling
    // test goes on.
    for (const QString &name : {u"ExeFS/main"_s, u"RomFS/data/build_manifest.psv"_s}) {
        QDir().mkpath(QFileInfo(files + name).path());
        QFile file(files + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
}

// What a row adds to its preview state. gameFiles puts extracted files on disk before the window
// is made and has the model read them; escape presses the Escape key in the window once it is up.
enum class Setup { none, gameFiles, escape };

// Every text of the window's objects (labels, titles, tooltips, menu items,
// shown or not) that names a part of another desktop.
QStringList foreignWords(const QQuickWindow *window)
{
    // Case counts, and "Mac" has to be a whole word, so "Machine" is no hit. "Command-" needs its
    // hyphen, as in the name of a shortcut, so the plain word "Command" passes.
    static const QRegularExpression foreign(u"\\bMac\\b|macOS|Finder|Command-"_s);
    // The two walks below overlap, and the set keeps an object reached twice from being reported
    // twice.
    QSet<const QObject *> objects;
    for (QObject *object : window->findChildren<QObject *>())
        objects.insert(object);
    // The second walk follows the visual tree, because items made by repeaters and loaders need
    // not be QObject descendants of the window. The QObject children of each item are added as
    // well, which brings in objects that are not items themselves.
    QList<QQuickItem *> items = {window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeLast();
        objects.insert(item);
        for (QObject *object : item->findChildren<QObject *>())
            objects.insert(object);
        items.append(item->childItems());
    }
    QStringList found;
    for (const QObject *object : objects) {
        // An object without such a property answers with an invalid QVariant, which the check of
        // the type drops, so these names can be asked of every object.
        for (const char *name : {"text", "title", "help"}) {
            const QVariant value = object->property(name);
            if (value.typeId() == QMetaType::QString && value.toString().contains(foreign))
                found.append(value.toString());
        }
    }
    return found;
}

} // namespace

// The macro specialises a Qt template and so has to stand outside the anonymous namespace. Without
// it Setup could not be a column of the data table.
Q_DECLARE_METATYPE(Setup)

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so these three settings start the same way every
    // time. The root and the preview name are not touched here; the tests that build a window or a
    // model set both themselves.
    void init()
    {
        qunsetenv("VH_LAUNCHER_AUTORUN");
        // A run of the states at one size names it here (the window's own
        // setting is left to the test of it).
        if (const QByteArray size = qgetenv("VH_UI_PREVIEW_SIZE"); !size.isEmpty())
            qputenv("VH_LAUNCHER_PREVIEW_SIZE", size);
        else
            qunsetenv("VH_LAUNCHER_PREVIEW_SIZE");
        // Nothing may be asked of the network: a feed nobody listens on.
        qputenv("VH_LAUNCHER_FEED", "https://127.0.0.1:9/manifest.json");
    }

    void windowShowsTheState_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<Setup>("setup");
        // The object name of the card the page must hold. It also decides which texts are
        // compared: for stepsCard the title is looked for in the working line and the detail is
        // not compared at all.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("title"); // the working line while a job runs
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("primaryEnabled");
        QTest::addColumn<QString>("secondary"); // "" when hidden
        QTest::addColumn<QStringList>("rows");  // shown, in order; "-" before a disabled one
        QTest::addColumn<QStringList>("extra"); // other items that must show
        // The text at the end of each step line, in the order of the model's steps. An empty list
        // skips the check of the steps.
        QTest::addColumn<QStringList>("trailing");

        // Nine separators make ten entries, since split() keeps empty parts: four times for
        // finished steps, one count for the step that runs, and five blanks for those still to
        // come. That agrees with the title "Installing · 4 of 10 steps" expected further down.
        const QString tenSteps = u"14 s|3 min|13 s|21 s|4224 of 6927|||||"_s;
        const QStringList busyRows = {u"-checkForUpdatesRow"_s};
        const QStringList homeRows
            = {u"checkForUpdatesRow"_s, u"repairRow"_s, u"previousVersionRow"_s, u"showGameRow"_s};
        const QString needs = u"Update requires game 1.0.35.0"_s;
        const QString packages = u"Version 2.0.1 · About 30 GB free for packages"_s;

        // clang-format off
        QTest::newRow("working") << u"working"_s << Setup::none << u"stepsCard"_s
            << u"Translating the shaders"_s << u""_s << u"Stop"_s << true << u""_s << busyRows
            << QStringList {u"overallProgress"_s} << tenSteps.split(u'|');
        QTest::newRow("stopping") << u"stopping"_s << Setup::none << u"stepsCard"_s
            << u"Stopping…"_s << u""_s << u"Stopping…"_s << false << u""_s << busyRows
            << QStringList {} << tenSteps.split(u'|');
        // With no game files on disk the update cannot be the main action: Play stays primary, the
        // update moves to the second button, and the detail says which game version is needed. The
        // row "update-offered" starts from the same preview with files present.
        QTest::newRow("home") << u"home"_s << Setup::none << u"whatsNewCard"_s
            << u"Varnhold 2.0.0"_s << needs << u"Play"_s << true << u"Update…"_s << homeRows
            << QStringList {} << QStringList {};
        QTest::newRow("current") << u"current"_s << Setup::none << u"whatsNewCard"_s
            << u"Varnhold 2.0.1"_s << u"Up to date"_s << u"Play"_s << true << u""_s << homeRows
            << QStringList {} << QStringList {};
        // After going back, the update is offered as a row of the side column, not as the second
        // button, so secondary is empty and updateToRow appears.
        QTest::newRow("reverted") << u"reverted"_s << Setup::none << u"whatsNewCard"_s
            << u"Varnhold 2.0.0"_s << needs << u"Play"_s << true << u""_s
            << QStringList {u"checkForUpdatesRow"_s, u"updateToRow"_s, u"repairRow"_s, u"previousVersionRow"_s,
                   u"showGameRow"_s}
            << QStringList {} << QStringList {};
        // The window behind the dialog is the same as in "home"; the one difference is the dialog
        // itself, looked up through the extra column.
        QTest::newRow("game") << u"game"_s << Setup::none << u"whatsNewCard"_s
            << u"Varnhold 2.0.0"_s << needs << u"Play"_s << true << u"Update…"_s << homeRows
            << QStringList {u"quitGameDialog"_s} << QStringList {};
        QTest::newRow("empty") << u"empty"_s << Setup::none << u"setupCards"_s
            << u"Choose your game files"_s << packages << u"Install"_s << false << u""_s
            << QStringList {u"checkForUpdatesRow"_s} << QStringList {u"fileSection"_s} << QStringList {};
        // Offline at start: no release, a feed error, no network.
        QTest::newRow("offline") << u"offline"_s << Setup::none << u"setupCards"_s
            << u"Can't check for releases"_s << u"This computer is offline"_s << u"Try Again"_s << true << u""_s
            << QStringList {u"checkForUpdatesRow"_s} << QStringList {u"feedNotice"_s, u"fileSection"_s}
            << QStringList {};
        QTest::newRow("continue") << u"continue"_s << Setup::none << u"setupCards"_s
            << u"Ready to continue"_s << u"Version 2.0.1 · About 3 GB free needed"_s << u"Continue"_s << true
            << u""_s << QStringList {u"checkForUpdatesRow"_s} << QStringList {u"finishSection"_s}
            << QStringList {};
        QTest::newRow("damaged") << u"damaged"_s << Setup::none << u"setupCards"_s
            << u"Choose your game files"_s << packages << u"Install"_s << false << u""_s
            << QStringList {u"checkForUpdatesRow"_s} << QStringList {u"damageNotice"_s, u"fileSection"_s}
            << QStringList {};
        QTest::newRow("failed") << u"failed"_s << Setup::none << u"errorCard"_s
            << u"Something went wrong"_s << u"Nothing is lost; the page above says what happened"_s
            << u"Back"_s << true << u""_s << QStringList {u"checkForUpdatesRow"_s} << QStringList {}
            << QStringList {};
        QTest::newRow("setup") << u"setup"_s << Setup::none << u"setupCards"_s
            << u"Ready to install"_s << packages << u"Install"_s << true << u""_s
            << QStringList {u"checkForUpdatesRow"_s} << QStringList {u"fileSection"_s} << QStringList {};

        // The edge cases preview alone does not reach.
        const QStringList filesRows = {u"checkForUpdatesRow"_s, u"playWithoutUpdatingRow"_s, u"repairRow"_s,
            u"previousVersionRow"_s, u"showGameRow"_s, u"removeRow"_s};
        // The leftover files turn "home" around: Update becomes the primary button, the second
        // button goes, and playing without the update moves to a row of its own. removeRow shows
        // as well, now that there are files.
        QTest::newRow("update-offered") << u"home"_s << Setup::gameFiles << u"whatsNewCard"_s
            << u"Varnhold 2.0.0"_s << u"Version 2.0.1 is ready to install"_s << u"Update"_s << true << u""_s
            << filesRows << QStringList {} << QStringList {};
        // Files are present here too, yet Play stays primary, because this state comes from going
        // back. The detail says "is available", not "is ready to install", and the wentBack item
        // shows.
        QTest::newRow("went-back") << u"reverted"_s << Setup::gameFiles << u"whatsNewCard"_s
            << u"Varnhold 2.0.0"_s << u"Version 2.0.1 is available"_s << u"Play"_s << true << u""_s
            << QStringList {u"checkForUpdatesRow"_s, u"updateToRow"_s, u"repairRow"_s, u"previousVersionRow"_s,
                   u"showGameRow"_s, u"removeRow"_s}
            << QStringList {u"wentBack"_s} << QStringList {};
        // This ends in the same texts as "stopping", but gets there from the running sample by a
        // key press, so it tests the way from the key to the model and back to the window.
        QTest::newRow("stop-asked") << u"working"_s << Setup::escape << u"stepsCard"_s
            << u"Stopping…"_s << u""_s << u"Stopping…"_s << false << u""_s << busyRows
            << QStringList {} << tenSteps.split(u'|');
        // clang-format on
    }

    void windowShowsTheState()
    {
        QFETCH(QString, preview);
        QFETCH(Setup, setup);
        QFETCH(QString, card);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QString, primary);
        QFETCH(bool, primaryEnabled);
        QFETCH(QString, secondary);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, trailing);

        // Both folders are new for each row, so no files or settings pass from one row to the
        // next. They are declared before the window and so outlive it.
        QTemporaryDir root;
        QTemporaryDir settings;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", preview.toUtf8());
        if (setup == Setup::gameFiles)
            leaveGameFiles(root.path());

        // Created ahead of the window, so it is already in place while the QML loads.
        QmlWarnings warnings;
        LauncherWindow shown(settings.filePath(u"defaults.ini"_s), [&](LauncherModel &model) {
            // What an earlier run left on disk is read before the preview.
            if (setup == Setup::gameFiles)
                runTask(model.readState());
        });
        QVERIFY(shown.ready());
        // The resize may arrive after the window is ready, hence the wait of up to three seconds.
        // Without a usable size in the variable, previewSize() gives nothing and this step is
        // skipped.
        if (const auto size = LauncherModel::previewSize(qEnvironmentVariable("VH_UI_PREVIEW_SIZE")))
            QTRY_COMPARE_WITH_TIMEOUT(shown.window()->size(), size->toSize(), 3000);
        if (setup == Setup::escape) {
            // A shortcut does not fire in a window that is not active, so the key is sent only
            // after activation is confirmed.
            shown.window()->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(shown.window()));
            QTest::keyClick(shown.window(), Qt::Key_Escape);
            // Read straight after the key, with no wait: the model has to note the request to stop
            // at once, not when the job ends.
            QVERIFY(shown.model().stopping());
        }

        // phaseCard is the holder that stays; the card for the current phase is the object in its
        // "item" property, so that object's name tells which card is up.
        QVERIFY2(shown.item(u"phaseCard"_s)->property("item").value<QObject *>()->objectName() == card,
            qPrintable(card));
        if (card == u"stepsCard"_s) {
            QCOMPARE(shown.text(u"workingLine"_s), title);
        } else {
            QCOMPARE(shown.text(u"actionTitle"_s), title);
            QCOMPARE(shown.text(u"actionDetail"_s), detail);
        }
        QCOMPARE(shown.text(u"primaryButton"_s), primary);
        QCOMPARE(shown.object(u"primaryButton"_s)->property("enabled").toBool(), primaryEnabled);
        // An empty string in the table means that the button must be hidden, not that it has an
        // empty label. Its text is compared only when one is expected.
        QCOMPARE(shown.shown(u"secondaryButton"_s), !secondary.isEmpty());
        if (!secondary.isEmpty())
            QCOMPARE(shown.text(u"secondaryButton"_s), secondary);

        // Hidden rows are left out and disabled ones get a "-" in front, so one comparison covers
        // which rows show, their order and whether they can be used.
        QStringList seenRows;
        for (const QString &row : allRows) {
            if (!shown.shown(row))
                continue;
            const bool enabled = shown.object(row)->property("enabled").toBool();
            seenRows.append((enabled ? u""_s : u"-"_s) + row);
        }
        QStringList expectedRows;
        for (QString row : rows) {
            // Busy disables every row but the two that only show things.
            const bool busy = card == u"stepsCard"_s;
            // The mark is taken off and then put back by one rule. In "working",
            // "-checkForUpdatesRow" becomes "checkForUpdatesRow", counts as disabled, and returns
            // as "-checkForUpdatesRow". The same row without its mark would get one too, because
            // the steps card means busy.
            const QString name = row.startsWith(u'-') ? row.mid(1) : row;
            const bool disabled
                = row.startsWith(u'-') || (busy && name != u"showGameRow"_s && name != u"showLogRow"_s);
            expectedRows.append((disabled ? u"-"_s : u""_s) + name);
        }
        QCOMPARE(seenRows, expectedRows);
        // The row names the release it leads to. Of the table's states, "reverted" and "went-back"
        // expect it.
        if (shown.shown(u"updateToRow"_s))
            QCOMPARE(shown.object(u"updateToRow"_s)->property("title").toString(), u"Update to 2.0.1"_s);

        // Either way of showing will do. The object's own "visible" property also serves for
        // things that are not items in the page, such as a dialog.
        for (const QString &name : extra)
            QVERIFY2(
                shown.shown(name) || (shown.object(name) && shown.object(name)->property("visible").toBool()),
                qPrintable(name));

        if (!trailing.isEmpty()) {
            QStringList seen;
            // Going through the model's steps ties each line to its id: a step without a line
            // named "step_" plus that id fails here, and the texts are collected in the model's
            // order.
            for (const StepRow &row : shown.model().stepRows()) {
                const QObject *line = shown.item(u"step_"_s + row.id);
                QVERIFY2(line, qPrintable(row.id));
                seen.append(line->property("trailing").toString());
            }
            QCOMPARE(seen, trailing);
            // A request to stop replaces the count in the title, while the step lines keep their
            // texts. This is why "working" and "stopping" share the same ten entries.
            QCOMPARE(shown.text(u"stepsTitle"_s),
                shown.model().stopping() ? u"Stopping…"_s : u"Installing · 4 of 10 steps"_s);
        }

        const QStringList foreign = foreignWords(shown.window());
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(u'\n')));

        // The picture takes the name of the data row, so each row needs a tag that can serve as a
        // file name.
        const QImage shot = shown.shoot(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!shot.isNull());
        // Checked last, so that messages from the key press, the property reads and the picture
        // count as well as those from loading.
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join(u'\n')));
    }

    // Every preview state sets the properties of its row and no others,
    // writes nothing and asks nothing of the network.
    void previewSetsExactlyItsState_data()
    {
        QTest::addColumn<QString>("preview");
        // What differs after start() from the values before it. A property set to the value it
        // already had does not count and must not be listed. The order is free, as both lists are
        // sorted before they are compared.
        QTest::addColumn<QStringList>("changed");
        // "steps" is no property of the model read by name; the test adds it when stepRows() has
        // changed.
        const QStringList job = {u"phase"_s, u"working"_s, u"jobRunning"_s, u"jobKind"_s, u"steps"_s};
        const QStringList home = {u"phase"_s, u"installed"_s, u"latest"_s, u"canRevert"_s};
        QTest::newRow("working") << u"working"_s << job;
        QTest::newRow("stopping") << u"stopping"_s << job + QStringList {u"stopping"_s};
        QTest::newRow("home") << u"home"_s << home;
        QTest::newRow("current") << u"current"_s << home;
        QTest::newRow("reverted") << u"reverted"_s << home + QStringList {u"revertedFrom"_s};
        QTest::newRow("game") << u"game"_s << home + QStringList {u"quitGamePrompt"_s};
        QTest::newRow("empty") << u"empty"_s << QStringList {u"phase"_s, u"latest"_s};
        QTest::newRow("offline") << u"offline"_s << QStringList {u"phase"_s, u"feedError"_s, u"online"_s};
        QTest::newRow("continue") << u"continue"_s
                                  << QStringList {u"phase"_s, u"latest"_s, u"hasGameFiles"_s};
        QTest::newRow("damaged") << u"damaged"_s
                                 << QStringList {
                                        u"phase"_s, u"latest"_s, u"hasGameFiles"_s, u"gameDamaged"_s};
        QTest::newRow("failed") << u"failed"_s << QStringList {u"phase"_s};
        QTest::newRow("setup") << u"setup"_s
                               << QStringList {u"phase"_s, u"latest"_s, u"baseGame"_s, u"gameUpdate"_s,
                                      u"keys"_s, u"verdicts"_s};
    }

    void previewSetsExactlyItsState()
    {
        QFETCH(QString, preview);
        QFETCH(QStringList, changed);

        ReleaseHost host(QDir::tempPath());
        QTemporaryDir root;
        QTemporaryDir settings;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        // Replaces the address set in init(). A request to a port where nobody listens would fail
        // without a trace, while this host keeps count of what reaches it.
        qputenv("VH_LAUNCHER_FEED", host.download(u"manifest.json"_s).toString().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", preview.toUtf8());
        LauncherModel::Options options;
        options.defaults = std::make_shared<platform::UserDefaults>(settings.filePath(u"defaults.ini"_s));
        // The model is made alone, with no window, so each change seen below comes from the model
        // itself. The options are moved in and must not be used afterwards.
        LauncherModel model(std::move(options));

        // Only the names listed here are compared. A new property of the model has to be added, or
        // a preview state could change it unnoticed. A misspelt name would read as invalid both
        // times and so look unchanged.
        const QStringList stored = {u"phase"_s, u"installed"_s, u"latest"_s, u"latestURL"_s, u"feedError"_s,
            u"launcherNotice"_s, u"working"_s, u"logPath"_s, u"canRevert"_s, u"packs"_s, u"revertedFrom"_s,
            u"hasGameFiles"_s, u"gameDamaged"_s, u"stopping"_s, u"quitGamePrompt"_s, u"online"_s,
            u"baseGame"_s, u"gameUpdate"_s, u"dlc"_s, u"keys"_s, u"folder"_s, u"verdicts"_s, u"checking"_s,
            u"jobRunning"_s, u"jobKind"_s, u"jobOK"_s, u"quitting"_s};
        const auto snapshot = [&] {
            QVariantMap values;
            for (const QString &name : stored)
                values.insert(name, model.property(name.toUtf8().constData()));
            return values;
        };
        const QVariantMap before = snapshot();
        const QList<StepRow> stepsBefore = model.stepRows();
        model.start();
        // There is no wait between start() and this line: a preview state has to be in place when
        // start() returns.
        QVERIFY(model.phase() != Phase::loading());
        // Give any stray request time to reach the host.
        QTest::qWait(100);

        // Taken after the wait, so a late change to a property is caught along with a late
        // request.
        const QVariantMap after = snapshot();
        QStringList seen;
        for (const QString &name : stored)
            if (before.value(name) != after.value(name))
                seen.append(name);
        if (model.stepRows() != stepsBefore)
            seen.append(u"steps"_s);
        // The table lists names by topic and `seen` follows the order of `stored`, so both are
        // sorted to compare as sets.
        std::sort(changed.begin(), changed.end());
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen, changed);

        // Hidden and System are asked for because a dot file or a dangling link would otherwise
        // leave the folder looking empty.
        QVERIFY(
            QDir(root.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QCOMPARE(host.requests().size(), 0);
        // init() does not clear this variable, so it is taken out here for what runs next.
        qunsetenv("VH_LAUNCHER_PREVIEW");
    }

    void previewValuesAreTheSampleOnes()
    {
        const auto sample = LauncherModel::sampleRelease();
        QVERIFY(sample);
        // The texts expected in windowShowsTheState, such as "Update to 2.0.1", name this version;
        // a change to the sample has to be made there too.
        QCOMPARE(sample->version, u"2.0.1"_s);
        QCOMPARE(sample->build, 800);
        QCOMPARE(sample->date, u"2026-11-06"_s);
        QCOMPARE(sample->runtime.name, u"r"_s);
        QCOMPARE(sample->tools.version, u"1"_s);
        // The sample has no launcher entry, so the optional must be empty.
        QVERIFY(!sample->launcher);
        QVERIFY(sample->notes.contains(u"## What's new"_s));
    }

    void previewSizeNeedsExactlyTwoNumbers_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QSizeF>("size"); // empty: nothing happens
        // Pieces between the "x" signs that are empty or no number are dropped, and exactly two
        // numbers must remain. "x1100xx760" splits into "", "1100", "" and "760", which leaves
        // 1100 by 760; "1100xwidex760" loses "wide" and gives the same. "1100x760x2" keeps three
        // and "1100" one, so both give nothing.
        QTest::newRow("plain") << u"1100x760"_s << QSizeF(1100, 760);
        QTest::newRow("empty pieces") << u"x1100xx760"_s << QSizeF(1100, 760);
        QTest::newRow("fractions") << u"1000.5x700"_s << QSizeF(1000.5, 700);
        QTest::newRow("three") << u"1100x760x2"_s << QSizeF();
        QTest::newRow("one") << u"1100"_s << QSizeF();
        QTest::newRow("word") << u"wide"_s << QSizeF();
        QTest::newRow("word between") << u"1100xwidex760"_s << QSizeF(1100, 760);
    }

    void previewSizeNeedsExactlyTwoNumbers()
    {
        QFETCH(QString, value);
        QFETCH(QSizeF, size);
        const auto parsed = LauncherModel::previewSize(value);
        // A default QSizeF is invalid, with -1 for both sides, and so can stand for "no size"
        // without being mistaken for a real one.
        QCOMPARE(parsed.value_or(QSizeF()), size);
    }

    void previewSizeResizesAndCentresTheWindow()
    {
        QTemporaryDir root;
        QTemporaryDir settings;
        qputenv("VH_LAUNCHER_ROOT", root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", "current");
        // Set after init() has run, so it wins over a size named for the whole run.
        qputenv("VH_LAUNCHER_PREVIEW_SIZE", "1100x760");
        LauncherWindow shown(settings.filePath(u"defaults.ini"_s));
        QVERIFY(shown.ready());
        QTRY_COMPARE_WITH_TIMEOUT(shown.window()->size(), QSize(1100, 760), 3000);
        // The available geometry leaves out panels and docks, so this centre can differ from the
        // centre of the full screen.
        const QPoint centre = shown.window()->screen()->availableGeometry().center();
        const QPoint placed = shown.window()->geometry().center();
        // Integer centres of even and odd sizes differ by a pixel or two.
        QVERIFY2(qAbs(placed.x() - centre.x()) <= 2 && qAbs(placed.y() - centre.y()) <= 2,
            qPrintable(
                u"%1,%2 against %3,%4"_s.arg(placed.x()).arg(placed.y()).arg(centre.x()).arg(centre.y())));
        qunsetenv("VH_LAUNCHER_PREVIEW_SIZE");
    }
};

int main(int argc, char **argv)
{
    // Qt settles on its event dispatcher when the application object is made, so preparation of
    // the event loop has to come before that line.
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    PreviewTest test;
    // The number of failed tests becomes the exit code, so zero means that the run passed.
    return QTest::qExec(&test, argc, argv);
}

#include "preview_test.moc"
