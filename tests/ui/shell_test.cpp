// The window's frame and shared look: default placement, hairlines, the icon
// table against the bundled font, and facts the top bar shows.

#include "quick_fixture.h"

#include "VarnholdLauncher/views/view_support.h"
#include "VarnholdLauncher/views/window_placement.h"
#include "platform/event_loop.h"

#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using vh::test::QuickFixture;

class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void defaultPlacement_data()
    {
        QTest::addColumn<QSizeF>("available");
        QTest::addColumn<QSizeF>("size");
        // The cases fit 66% of the width, kept within 980 and 1440, and 72% of the height, kept
        // within 640 and 900, with the screen as the last limit. 1512 x 945 gives 997.92 x 680.4.
        // 1280 x 800 would give 844.8 x 576 and is raised to 980 x 640. 960 x 600 is raised too,
        // then cut back to the screen.
        QTest::addRow("laptop") << QSizeF(1512, 945) << QSizeF(997.92, 680.4);
        QTest::addRow("large, capped") << QSizeF(2560, 1415) << QSizeF(1440, 900);
        QTest::addRow("small, limited by the screen") << QSizeF(960, 600) << QSizeF(960, 600);
        QTest::addRow("lower bounds") << QSizeF(1280, 800) << QSizeF(980, 640);
        QTest::addRow("tall and narrow") << QSizeF(1080, 1920) << QSizeF(980, 900);
    }

    void defaultPlacement()
    {
        QFETCH(QSizeF, available);
        QFETCH(QSizeF, size);
        const QSizeF placed = vh::defaultWindowSize(available);
        // Values such as 997.92 have no exact binary form, so the sides are compared with a
        // relative tolerance.
        QVERIFY2(qFuzzyCompare(placed.width(), size.width()) && qFuzzyCompare(placed.height(), size.height()),
            qPrintable(u"%1 x %2"_s.arg(placed.width()).arg(placed.height())));
    }

    void hairlineIsOneDevicePixel()
    {
        // The run states the scale it was started with; unset, zero or no number counts as 1. It
        // is a qreal so that 1 / scale below is 0.5 at a scale of 2, not 0.
        const qreal scale = qEnvironmentVariableIntValue("VH_EXPECT_SCALE") > 0
            ? qEnvironmentVariableIntValue("VH_EXPECT_SCALE")
            : 1;
        QuickFixture f;
        QQuickItem *column = f.load(u"Column { width: 200; Hairline { objectName: \"across\"; width: 200 } "
                                    u"Hairline { objectName: \"down\"; vertical: true; height: 40 } }"_s,
            {240, 80});
        QVERIFY2(column, qPrintable(f.errors()));
        // Checked first: with another scale than expected, the two sizes below would say nothing
        // about the hairline.
        QCOMPARE(f.window()->devicePixelRatio(), scale);
        QCOMPARE(f.find(u"across"_s)->height(), 1 / scale);
        QCOMPARE(f.find(u"down"_s)->width(), 1 / scale);
    }

    void everySymbolHasAGlyphInTheBundledFont()
    {
        QuickFixture f;
        QVERIFY2(f.load(u"Item {}"_s), qPrintable(f.errors()));
        QObject *icons = f.singleton("Icons");
        QVERIFY(icons);
        QFile file(u":/qt/qml/Varnhold/resources/MaterialIcons-Regular.ttf"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QRawFont font(file.readAll(), 16);
        QVERIFY(font.isValid());
        // The font loads under its own family, which the icons then use.
        QTRY_COMPARE(icons->property("family").toString(), font.familyName());

        // The table is a JavaScript object, so it goes through QJSValue to become a map from icon
        // name to glyph.
        const QVariantMap glyphs = icons->property("glyphs").value<QJSValue>().toVariant().toMap();
        // Without a lower bound an empty map would pass, since the loop would check nothing.
        QVERIFY(glyphs.size() >= 16);
        for (auto it = glyphs.cbegin(); it != glyphs.cend(); ++it) {
            const QString glyph = it.value().toString();
            // One UTF-16 unit each, so at(0) is the whole character. A glyph beyond U+FFFF would
            // take two and fail here.
            QCOMPARE(glyph.size(), 1);
            QVERIFY2(font.supportsCharacter(glyph.at(0)), qPrintable(it.key()));
        }
    }

    void topBarVersion_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("shown");
        QTest::addRow("version") << QVariantMap {{u"CFBundleShortVersionString"_s, u"2.0.1"_s}} << u"2.0.1"_s;
        QTest::addRow("none") << QVariantMap {} << u"development build"_s;
        // A QVariant would turn the number 2 into "2" if asked for a string; the value has to be a
        // text already to be shown.
        QTest::addRow("not a text") << QVariantMap {{u"CFBundleShortVersionString"_s, qint64(2)}}
                                    << u"development build"_s;
    }

    void topBarVersion()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QString, shown);
        QCOMPARE(vh::ViewSupport::versionText(info), shown);
    }

    void panelsOpenWhereTheSettingPoints()
    {
        QTemporaryDir files;
        vh::ViewSupport support;
        qputenv("VH_LAUNCHER_FILES_FOLDER", files.path().toUtf8());
        QCOMPARE(support.panelFolder(), QUrl::fromLocalFile(files.path()));
        // A folder that is not there, or no setting, leaves the panel's own.
        qputenv("VH_LAUNCHER_FILES_FOLDER", QDir(files.path()).filePath(u"missing"_s).toUtf8());
        // The same object gives a new answer after the variable changes, so the setting is read at
        // each call and not kept.
        QVERIFY(support.panelFolder().isEmpty());
        qunsetenv("VH_LAUNCHER_FILES_FOLDER");
        QVERIFY(support.panelFolder().isEmpty());

        // The panels take the folder, and an empty one quietly.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
                  if (type != QtDebugMsg && type != QtInfoMsg)
                      warnings << message;
              });
        // The second round sets an empty value. No folder is compared then; the round is there for
        // the warnings it might cause.
        for (const QByteArray &setting : {files.path().toUtf8(), QByteArray()}) {
            qputenv("VH_LAUNCHER_FILES_FOLDER", setting);
            vh::test::QuickFixture f;
            // The snippet brings its own import, which lands behind those load() adds. Qt's own
            // dialog is asked for, so the test does not depend on the desktop's.
            QQuickItem *item = f.load(u"import QtQuick.Dialogs\nItem { property alias panel: panel\n"_s
                                      u"FileDialog { id: panel; options: FileDialog.DontUseNativeDialog; "_s
                                      u"currentFolder: ViewSupport.panelFolder } }"_s);
            QVERIFY2(item, qPrintable(f.errors()));
            const QUrl folder = item->property("panel").value<QObject *>()->property("currentFolder").toUrl();
            if (!setting.isEmpty())
                QCOMPARE(folder, QUrl::fromLocalFile(files.path()));
        }
        qunsetenv("VH_LAUNCHER_FILES_FOLDER");
        // Put back before the last check, because a failing QVERIFY2 returns from the test at
        // once.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void pathsShowTheHomeFolderAsTilde()
    {
        vh::ViewSupport support;
        const QString home = QDir::homePath();
        QCOMPARE(support.abbreviatingHome(home + u"/.local/share/Varnhold/Game.noindex"_s),
            u"~/.local/share/Varnhold/Game.noindex"_s);
        QCOMPARE(support.abbreviatingHome(u"/opt/games"_s), u"/opt/games"_s);
        // Only the whole home folder, at the start, becomes "~".
        using vh::ViewSupport;
        // "/home/ro" is a prefix of "/home/roots" as text but not as a folder, so the match has to
        // end at a slash or at the end of the path.
        QCOMPARE(ViewSupport::abbreviatingHome(u"/home/roots/Game.noindex"_s, u"/home/ro"_s),
            u"/home/roots/Game.noindex"_s);
        // A slash at the end of the home path makes no difference.
        QCOMPARE(
            ViewSupport::abbreviatingHome(u"/home/ro/Game.noindex"_s, u"/home/ro/"_s), u"~/Game.noindex"_s);
        QCOMPARE(ViewSupport::abbreviatingHome(u"/home/ro"_s, u"/home/ro"_s), u"~"_s);
        QCOMPARE(ViewSupport::abbreviatingHome(u"/mnt/home/ro/x"_s, u"/home/ro"_s), u"/mnt/home/ro/x"_s);
        // The trailing slash of a folder's URL does not count as an empty last name: the parent of
        // "/opt/games/Varnhold.app/" is "/opt/games", and the name of "/home/u/My Files/" is "My
        // Files".
        QCOMPARE(support.folderOf(QUrl::fromLocalFile(u"/opt/games/Varnhold.app/"_s)), u"/opt/games"_s);
        QCOMPARE(support.fileName(QUrl::fromLocalFile(u"/home/u/My Files/"_s)), u"My Files"_s);
    }
};

int main(int argc, char **argv)
{
    // Has to precede the application object, which sets up the event loop's dispatcher as it is
    // made.
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "shell_test.moc"
