// The file slots with real files: the checks run in the background, late
// verdicts are dropped, packages of another kind move to their slot, and
// the readiness and drop rules decide what an install gets.

#include "fixtures/package_writer.h"
#include "model_fixture.h"
#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace fx = vh::fixtures;

namespace {

// Runs the event loop for up to 30 seconds until no slot is being checked, so that finished checks
// can deliver their verdicts. It returns false on a timeout, so callers wrap it in QVERIFY.
bool settle(LauncherModel &model)
{
    return QTest::qWaitFor([&] { return !model.isCheckingAny(); }, 30'000);
}

// A slot without a verdict gives -1 here, so a comparison can be made without dereferencing a
// verdict that is not there.
GameFileCheck::Verdict::Kind kindOf(const LauncherModel &model, Slot slot)
{
    return model.verdict(slot) ? model.verdict(slot)->kind() : GameFileCheck::Verdict::Kind(-1);
}

} // namespace

// The files are written once, in initTestCase(), and shared by the tests, which may add files of
// their own but leave the shared ones unchanged. Each test builds its own ModelRig, so its slots
// start empty whatever ran before.
class ModelSlotsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    QString file(const QString &name) const { return m_files.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(file(name)); }

private slots:
    void initTestCase()
    {
        // A cartridge image, a key file with a wrong line, a foreign package,
        // an extracted folder, and a large base package for a slow check.
        fx::writeXci(file(u"Thornkeep.XCI"_s));
        fx::writeXci(file(u"Thornkeep.xci"_s));
        fx::writeKeys(file(u"prod.keys"_s));
        // The package holds nothing but a ticket named after another title, which is enough for
        // the check to call it wrong in the expansion slot.
        fx::writePfs0(file(u"Other Game.nsp"_s), {{fx::ticketName(0x0100000000001000ULL), "ticket"}});
        const auto demo = fx::demoGameFiles();
        for (auto it = demo.cbegin(); it != demo.cend(); ++it) {
            // QFile does not create missing folders, so the path of each file has to exist before
            // it is opened.
            QDir().mkpath(QFileInfo(file(u"extracted/"_s + it.key())).path());
            QFile out(file(u"extracted/"_s + it.key()));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(*it);
        }
        // These copies have names that tell nothing about their kind, so only their content can
        // show which slot they belong to.
        QVERIFY(QFile::copy(demoUpdate().toLocalFile(), file(u"update-as-unnamed.nsp"_s)));
        QVERIFY(QFile::copy(demoBase().toLocalFile(), file(u"base-as-unnamed.nsp"_s)));
        QVERIFY(QFile::copy(demoDlc().toLocalFile(), file(u"dlc-as-unnamed.nsp"_s)));
        QFile archive(file(u"game.zip"_s));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        archive.write("PK");
    }

    void choosingChecksInTheBackgroundAndDecidesReadiness()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QVERIFY(model.nothingChosen());
        QCOMPARE(model.gameInput(), Engine::Input::nothing());
        model.choose(demoBase(), Slot::base);
        // settle() has not been called yet, so the slot is filled and being checked but has no
        // verdict: three states that the model must keep apart.
        QVERIFY(model.isChecking(Slot::base));
        QVERIFY(!model.verdict(Slot::base));
        QVERIFY(!model.nothingChosen());
        model.choose(demoKeys(), Slot::keys);
        QVERIFY(!model.gameInputReady()); // checks still running
        QVERIFY(settle(model));
        QVERIFY(model.verdict(Slot::base)->accepts());
        QVERIFY(model.verdict(Slot::keys)->accepts());
        // An nsp base game needs the update package.
        QVERIFY(!model.gameInputReady());
        model.choose(demoUpdate(), Slot::update);
        // The last missing file is chosen, but a filled slot is not enough: the set becomes ready
        // only once the check has accepted the update.
        QVERIFY(!model.gameInputReady());
        QVERIFY(settle(model));
        QVERIFY(model.gameInputReady());
        // The packages are listed with the base game first and the update second; the key file is
        // passed apart from them.
        QCOMPARE(model.gameInput(), Engine::Input::fromPackages({demoBase(), demoUpdate()}, demoKeys()));

        // A wrong expansion spoils the set although the expansion is optional.
        model.choose(url(u"Other Game.nsp"_s), Slot::dlc);
        QVERIFY(settle(model));
        QCOMPARE(kindOf(model, Slot::dlc), GameFileCheck::Verdict::Kind::wrong);
        QVERIFY(!model.gameInputReady());
        // Clearing the slot also takes its wrong verdict out of the decision. The set is ready
        // again at once, without another check.
        model.set(Slot::dlc, std::nullopt);
        QVERIFY(model.gameInputReady());

        // Packages without a key file are no input.
        model.set(Slot::keys, std::nullopt);
        // The base game and the update are still chosen here, so the empty input comes from the
        // missing key file alone.
        QCOMPARE(model.gameInput(), Engine::Input::nothing());
    }

    void cartridgeStandsWithoutAnUpdate_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("ready");
        // The two cartridge rows differ only in the case of the extension, which must not change
        // the outcome.
        QTest::addRow("XCI in capitals") << u"Thornkeep.XCI"_s << true;
        QTest::addRow("xci") << u"Thornkeep.xci"_s << true;
        QTest::addRow("nsp") << u"base-as-unnamed.nsp"_s << false;
    }
    void cartridgeStandsWithoutAnUpdate()
    {
        QFETCH(QString, base);
        QFETCH(bool, ready);
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        model.choose(url(base), Slot::base);
        model.choose(url(u"prod.keys"_s), Slot::keys);
        QVERIFY(settle(model));
        // The base file is accepted in all three rows, so "not ready" in the nsp row comes from
        // the missing update and not from a bad file.
        QVERIFY(model.verdict(Slot::base)->accepts());
        QCOMPARE(model.gameInputReady(), ready);
    }

    void folderAndPackagesExcludeEachOther()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        model.choose(demoBase(), Slot::base);
        model.choose(demoUpdate(), Slot::update);
        model.choose(demoKeys(), Slot::keys);
        model.choose(url(u"extracted"_s), Slot::folder);
        // Choosing the folder empties the package slots at once, before its own check has ended.
        QVERIFY(!model.url(Slot::base) && !model.url(Slot::update) && !model.url(Slot::keys));
        QVERIFY(settle(model));
        // The three package checks were started too and may end after their slots were emptied.
        // Their verdicts must not show up, so the folder's is the only one left.
        QCOMPARE(model.verdictsValue().keys(), QStringList {u"folder"_s});
        QVERIFY(model.gameInputReady());
        QCOMPARE(model.gameInput(), Engine::Input::fromFolder(url(u"extracted"_s)));
        // The rule holds the other way round as well: a single key file is enough to push the
        // folder out, and its verdict goes with it.
        model.choose(demoKeys(), Slot::keys);
        QVERIFY(!model.url(Slot::folder));
        QVERIFY(settle(model));
        QVERIFY(!model.verdictsValue().contains(u"folder"_s));
    }

    void aPackageOfAnotherKindMovesToItsSlot()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        model.choose(url(u"update-as-unnamed.nsp"_s), Slot::base);
        QVERIFY(settle(model));
        // The check recognises the update by its content, so the file leaves the base slot and
        // arrives in the update slot together with an accepting verdict.
        QVERIFY(!model.url(Slot::base));
        QCOMPARE(model.url(Slot::update), std::optional(url(u"update-as-unnamed.nsp"_s)));
        QVERIFY(model.verdict(Slot::update)->accepts());

        // The update slot is taken now: the base slot says so.
        model.choose(url(u"dlc-as-unnamed.nsp"_s), Slot::dlc);
        model.choose(demoUpdate(), Slot::base);
        QVERIFY(settle(model));
        // This comparison also guards the next one: without a verdict it fails and ends the test
        // before the text is read.
        QCOMPARE(kindOf(model, Slot::base), GameFileCheck::Verdict::Kind::wrong);
        QVERIFY2(model.verdict(Slot::base)->text().endsWith(u", and that selector already has a file"_s),
            qPrintable(model.verdict(Slot::base)->text()));
        // The refused file must not replace the one already in the slot. Both hold the same
        // update, so only the URL tells them apart.
        QCOMPARE(model.url(Slot::update), std::optional(url(u"update-as-unnamed.nsp"_s)));
    }

    void aSlotClearedWhileItsCheckRuns()
    {
        // A package check reads only headers, so it may end at once; the
        // folder check hashes ExeFS/main, and a sparse 4 GiB one keeps it
        // busy for a while.
        const QString slow = file(u"slow-folder"_s);
        const auto demo = fx::demoGameFiles();
        for (auto it = demo.cbegin(); it != demo.cend(); ++it) {
            QDir().mkpath(QFileInfo(slow + u'/' + it.key()).path());
            QFile out(slow + u'/' + it.key());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(*it);
        }
        {
            // ReadWrite keeps the bytes already written, where WriteOnly would truncate the file.
            // The size is 4 * 2^30 bytes, too large for an int, hence the qint64 before the shift.
            QFile main(slow + u"/ExeFS/main"_s);
            QVERIFY(main.open(QIODevice::ReadWrite));
            QVERIFY(main.resize(qint64(4) << 30));
        }
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        // The spy is connected before the choice, so it would also count a verdict that came and
        // went. Clearing a slot that has no verdict yet must not emit the signal either.
        QSignalSpy verdicts(&model, &LauncherModel::verdictsChanged);
        model.choose(QUrl::fromLocalFile(slow), Slot::folder);
        QVERIFY(model.isChecking(Slot::folder));
        model.set(Slot::folder, std::nullopt);
        QVERIFY(!model.isChecking(Slot::folder));
        // qWait() keeps the event loop running, so a late verdict would really be delivered and
        // then caught by the checks below.
        QTest::qWait(3'000); // the dropped check lands somewhere in here
        QVERIFY(!model.url(Slot::folder));
        QVERIFY(!model.verdict(Slot::folder));
        QCOMPARE(verdicts.count(), 0);

        const QString big = file(u"big.nsp"_s);
        fx::writePfs0(
            big, {{fx::ticketName(fx::baseTitle), "ticket"}, {u"romfs/data/x"_s, {}, qint64(1) << 30}});

        // A newer choice in the same slot wins over an older check.
        model.choose(QUrl::fromLocalFile(big), Slot::base);
        model.choose(demoBase(), Slot::base);
        QVERIFY(settle(model));
        // settle() may return as soon as the newer check is done. The extra half second gives the
        // older one time to land and do its damage, if it were not dropped.
        QTest::qWait(500);
        QCOMPARE(model.url(Slot::base), std::optional(demoBase()));
        QVERIFY(model.verdict(Slot::base)->accepts());
    }

    void droppedFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("filled"); // slot names, in slot order
        QTest::addRow("key file") << QStringList {u"prod.keys"_s} << QStringList {u"keys"_s};
        QTest::addRow("folder") << QStringList {u"extracted"_s} << QStringList {u"folder"_s};
        QTest::addRow("zip archive") << QStringList {u"game.zip"_s} << QStringList {};
        QTest::addRow("named by title")
            << QStringList {demoUpdate().toLocalFile()} << QStringList {u"gameUpdate"_s};
        // The files are dropped in another order than that of the slots. The expected list follows
        // the slots because the test collects them by walking allSlots.
        QTest::addRow("three unnamed") << QStringList {u"dlc-as-unnamed.nsp"_s, u"base-as-unnamed.nsp"_s,
            u"update-as-unnamed.nsp"_s} << QStringList {u"baseGame"_s, u"gameUpdate"_s, u"dlc"_s};
    }
    void droppedFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, filled);
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        QList<QUrl> urls;
        // A name that starts with a slash is already a full path, as for the demo update; the
        // others are looked up in the test folder.
        for (const QString &name : names)
            urls.append(name.startsWith(u'/') ? QUrl::fromLocalFile(name) : url(name));
        // The slots are read right after the drop task, before settle(), so they show where the
        // drop itself put the files.
        runTask(model.dropTask(urls));
        QStringList got;
        for (const Slot slot : allSlots) {
            if (model.url(slot))
                got.append(slotName(slot));
        }
        QCOMPARE(got, filled);
        QVERIFY(settle(model));
    }

    // None of these four files exists, so neither name nor content tells their kind and the order
    // decides: a goes to the base slot, b to the update, c to the expansion, and d then takes the
    // place of c.
    void aFourthUnnamedPackageReplacesTheExpansion()
    {
        ModelRig rig;
        LauncherModel &model = rig.makeModel();
        model.drop({url(u"a.nsp"_s), url(u"b.nsp"_s), url(u"c.nsp"_s), url(u"d.nsp"_s)});
        QCOMPARE(model.url(Slot::base), std::optional(url(u"a.nsp"_s)));
        QCOMPARE(model.url(Slot::update), std::optional(url(u"b.nsp"_s)));
        QCOMPARE(model.url(Slot::dlc), std::optional(url(u"d.nsp"_s)));
        QVERIFY(settle(model));
    }
};

VH_MODEL_TEST_MAIN(ModelSlotsTest)
#include "model_slots_test.moc"
