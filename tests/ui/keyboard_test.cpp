// The keyboard in the real window, offscreen: each page opens with the focus
// on its main control, Tab visits the controls of each page in reading order
// and rings each one; Return presses the focused control and the page's main
// button when no control has the focus; F10 opens the menus; no shortcut acts
// behind an open dialog; and a menu closed with Escape leaves the menu bar
// working.

#include "launcher_window.h"
#include "platform/event_loop.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vh;
using namespace vh::test;

namespace {

// The name a focused control is known by here: its object name, else its text.
QString nameOf(const QQuickItem *item)
{
    if (!item)
        return u"<none>"_s;
    if (!item->objectName().isEmpty())
        return item->objectName();
    const QString text = item->property("text").toString();
    return text.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : text;
}

// The item's own focus ring is drawn.
bool ringShown(const QQuickItem *item)
{
    if (!item)
        return false;
    for (const QQuickItem *child : item->childItems())
        if (child->objectName() == u"focusRing"_s)
            return child->isVisible() && child->width() >= item->width();
    return false;
}

class Page {
public:
    explicit Page(const QString &preview)
    {
        qputenv("VH_LAUNCHER_ROOT", m_root.path().toUtf8());
        qputenv("VH_LAUNCHER_PREVIEW", preview.toUtf8());
        m_window = std::make_unique<LauncherWindow>(m_settings.filePath(u"defaults.ini"_s));
        if (m_window->ready()) {
            m_window->window()->requestActivate();
            m_active = QTest::qWaitForWindowActive(m_window->window());
        }
    }
    bool ready() const { return m_window->ready() && m_active; }
    LauncherWindow &operator*() { return *m_window; }
    LauncherWindow *operator->() { return m_window.get(); }
    QQuickItem *focused() const { return m_window->window()->activeFocusItem(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window->window(), key, modifiers);
    }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_settings;
    std::unique_ptr<LauncherWindow> m_window;
    bool m_active = false;
};

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        qunsetenv("VH_LAUNCHER_AUTORUN");
        qunsetenv("VH_LAUNCHER_PREVIEW_SIZE");
        qputenv("VH_LAUNCHER_FEED", "https://127.0.0.1:9/manifest.json");
    }

    // Each page opens with the keyboard on what it is for: the main button,
    // or while that cannot be pressed, the first file still to give; the
    // placed focus has no ring until a key is pressed.
    void aPageOpensWithTheFocusOnItsMainControl_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("row");
        QTest::newRow("setup") << u"setup"_s << u"primaryButton"_s << QString();
        QTest::newRow("nothing chosen") << u"empty"_s << u"chooseButton"_s << u"row_baseGame"_s;
        QTest::newRow("home") << u"home"_s << u"primaryButton"_s << QString();
        QTest::newRow("working") << u"working"_s << u"primaryButton"_s << QString();
        QTest::newRow("failed") << u"failed"_s << u"primaryButton"_s << QString();
    }

    void aPageOpensWithTheFocusOnItsMainControl()
    {
        QFETCH(QString, preview);
        QFETCH(QString, focused);
        QFETCH(QString, row);
        Page page(preview);
        QVERIFY(page.ready());
        QTRY_COMPARE(nameOf(page.focused()), focused);
        QQuickItem *item = page.focused();
        QVERIFY(item->isVisible() && item->isEnabled());
        if (!row.isEmpty()) {
            QQuickItem *owner = page->item(row);
            QVERIFY(owner);
            QVERIFY2(owner->isAncestorOf(item), qPrintable(u"the focus is not in "_s + row));
        }
        QVERIFY(!ringShown(item));
        page->shoot(u"focus-start-%1"_s.arg(preview));
    }

    // From the focus the page placed, Tab goes round every control in
    // reading order and back, and rings each one; `start` is where the page
    // put the focus in `order`.
    void tabVisitsEveryControlInOrderWithItsRing_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("start");
        // clang-format off
        QTest::newRow("setup") << u"setup"_s << QStringList {
            u"clearButton"_s, u"chooseButton"_s, u"clearButton"_s, u"chooseButton"_s, u"chooseButton"_s,
            u"clearButton"_s, u"chooseButton"_s, u"chooseFolderButton"_s, u"checkForUpdatesRow"_s,
            u"primaryButton"_s} << 9;
        QTest::newRow("home") << u"home"_s << QStringList {
            u"Release notes on GitHub"_s, u"locationValue"_s, u"checkForUpdatesRow"_s, u"repairRow"_s,
            u"previousVersionRow"_s, u"showGameRow"_s, u"primaryButton"_s, u"secondaryButton"_s} << 6;
        // The one control: Tab keeps the focus there and rings it.
        QTest::newRow("working") << u"working"_s << QStringList {u"primaryButton"_s} << 0;
        // clang-format on
    }

    void tabVisitsEveryControlInOrderWithItsRing()
    {
        QFETCH(QString, preview);
        QFETCH(QStringList, order);
        QFETCH(int, start);
        Page page(preview);
        QVERIFY(page.ready());
        QTRY_COMPARE(nameOf(page.focused()), order.at(start));
        QQuickItem *placed = page.focused();

        QStringList seen;
        QStringList unringed;
        for (int i = 0; i < 40; ++i) {
            page.key(Qt::Key_Tab);
            QQuickItem *item = page.focused();
            seen.append(nameOf(item));
            page->shoot(u"focus-%1-%2"_s.arg(preview).arg(i));
            if (!ringShown(item))
                unringed.append(nameOf(item));
            if (item == placed)
                break;
        }
        const QStringList round = order.mid(start + 1) + order.mid(0, start + 1);
        QCOMPARE(seen, round);
        QVERIFY2(unringed.isEmpty(), qPrintable(unringed.join(u", "_s)));

        // Back the other way, Shift+Tab visits the same controls in reverse.
        QStringList back;
        for (int i = 0; i < 40; ++i) {
            page.key(Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(nameOf(page.focused()));
            if (page.focused() == placed)
                break;
        }
        QCOMPARE(back, order.mid(start) + order.mid(0, start));
    }

    // The game's location is reached by Tab, shows its ring, and is copied
    // whole with Ctrl+A then Ctrl+C; a screen reader reads it with its label.
    void locationIsSelectedAndCopiedFromTheKeyboard()
    {
        Page page(u"home"_s);
        QVERIFY(page.ready());
        QQuickItem *location = nullptr;
        for (int i = 0; i < 40 && !location; ++i) {
            page.key(Qt::Key_Tab);
            if (nameOf(page.focused()) == u"locationValue"_s)
                location = page.focused();
        }
        QVERIFY(location);
        QVERIFY(ringShown(location));
        const QString shown = location->property("text").toString();
        QVERIFY(shown.contains(u'/'));
        QGuiApplication::clipboard()->clear();
        page.key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(location->property("selectedText").toString(), shown);
        page.key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), shown);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(location);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), u"Location: "_s + shown);
        // Leaving it drops the selection.
        page.key(Qt::Key_Tab);
        QCOMPARE(location->property("selectedText").toString(), QString());
    }

    // Clearing a row with the keyboard hides the clear button that had the
    // focus; the focus goes on to what the page needs next, never nowhere.
    void aControlThatGoesAwayHandsTheFocusOn()
    {
        Page page(u"setup"_s);
        QVERIFY(page.ready());
        QTRY_COMPARE(nameOf(page.focused()), u"primaryButton"_s);
        page.key(Qt::Key_Tab);
        QCOMPARE(nameOf(page.focused()), u"clearButton"_s);
        QQuickItem *clear = page.focused();
        page.key(Qt::Key_Space);
        QTRY_VERIFY(!clear->isVisible());
        QTRY_VERIFY(page.focused() && page.focused() != page->window()->contentItem());
        QQuickItem *item = page.focused();
        QVERIFY2(item->isVisible() && item->isEnabled(), qPrintable(nameOf(item)));
        QCOMPARE(nameOf(item), u"chooseButton"_s);
    }

    // Return on a focused "Change…" opens its panel and starts nothing;
    // with no control focused it presses the main button.
    void returnPressesTheFocusedControlFirst()
    {
        Page page(u"setup"_s);
        QVERIFY(page.ready());
        QQuickItem *cards = page->item(u"setupCards"_s);
        QVERIFY(cards);
        do
            page.key(Qt::Key_Tab);
        while (nameOf(page.focused()) != u"chooseButton"_s);
        page.key(Qt::Key_Return);
        QTRY_VERIFY(cards->property("showPanel").toBool());
        QVERIFY(!page->model().jobRunning());
    }

    // With no control focused (the focus taken away, as a click on the
    // background does) Return still presses the main button.
    void returnWithoutFocusPressesTheMainButton()
    {
        Page page(u"failed"_s);
        QVERIFY(page.ready());
        QCOMPARE(page->model().phase().kind(), Phase::Kind::failed);
        QTRY_COMPARE(nameOf(page.focused()), u"primaryButton"_s);
        page.focused()->setFocus(false);
        QTRY_VERIFY(nameOf(page.focused()) != u"primaryButton"_s);
        page.key(Qt::Key_Return);
        QTRY_VERIFY(page->model().phase().kind() != Phase::Kind::failed);
    }

    // Behind the About dialog, Return answers the dialog and neither Return
    // nor a menu shortcut reaches the page.
    void nothingActsBehindAnOpenDialog()
    {
        Page page(u"failed"_s);
        QVERIFY(page.ready());
        QObject *about = page->object(u"aboutAction"_s);
        QTRY_VERIFY(about);
        QMetaObject::invokeMethod(about, "trigger");
        QTRY_VERIFY(page->object(u"aboutDialog"_s));
        QObject *dialog = page->object(u"aboutDialog"_s);
        QTRY_VERIFY(dialog->property("opened").toBool());

        page.key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(page->window()->isVisible());
        QVERIFY(!page->object(u"quitAction"_s)->property("enabled").toBool());

        page.key(Qt::Key_Return);
        QTRY_VERIFY(!page->object(u"aboutDialog"_s));
        QCOMPARE(page->model().phase().kind(), Phase::Kind::failed);
        QVERIFY(page->object(u"quitAction"_s)->property("enabled").toBool());
    }

    void escapeInADialogLeavesTheJobRunning()
    {
        Page page(u"working"_s);
        QVERIFY(page.ready());
        QObject *about = page->object(u"aboutAction"_s);
        QTRY_VERIFY(about);
        QMetaObject::invokeMethod(about, "trigger");
        QTRY_VERIFY(page->object(u"aboutDialog"_s));
        QTRY_VERIFY(page->object(u"aboutDialog"_s)->property("opened").toBool());
        page.key(Qt::Key_Escape);
        QTRY_VERIFY(!page->object(u"aboutDialog"_s));
        QVERIFY(!page->model().stopping());
        // With nothing open, Escape is the stop key again.
        page.key(Qt::Key_Escape);
        QVERIFY(page->model().stopping());
    }

    // The menus, and About in them, are reached without the mouse.
    void f10OpensTheMenusForTheKeyboard()
    {
        Page page(u"home"_s);
        QVERIFY(page.ready());
        QTRY_VERIFY(page->object(u"menuBar"_s));
        auto *bar = qobject_cast<QQuickItem *>(page->object(u"menuBar"_s));
        QTRY_VERIFY(bar->property("count").toInt() == 2);
        QQuickItem *appTitle = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, appTitle), Q_ARG(int, 0));
        QObject *appMenu = appTitle->property("menu").value<QObject *>();
        QVERIFY(appMenu);

        QTRY_COMPARE(nameOf(page.focused()), u"primaryButton"_s);
        page.key(Qt::Key_F10);
        QTRY_VERIFY(appMenu->property("opened").toBool());
        page.key(Qt::Key_Down);
        QTRY_COMPARE(appMenu->property("currentIndex").toInt(), 0);
        page.key(Qt::Key_Return);
        QTRY_VERIFY(page->object(u"aboutDialog"_s));
        QTRY_VERIFY(page->object(u"aboutDialog"_s)->property("opened").toBool());
        QVERIFY(!appMenu->property("visible").toBool());
        page.key(Qt::Key_Escape);
        QTRY_VERIFY(!page->object(u"aboutDialog"_s));
    }

    // A menu closed with Escape: the next click on a menu title opens it, and
    // a following Escape closes it without stopping the job.
    void menuBarWorksAfterEscape()
    {
        Page page(u"working"_s);
        QVERIFY(page.ready());
        QTRY_VERIFY(page->object(u"menuBar"_s));
        auto *bar = qobject_cast<QQuickItem *>(page->object(u"menuBar"_s));
        QVERIFY(bar);
        QTRY_VERIFY(bar->property("count").toInt() == 2);
        QQuickItem *appTitle = nullptr;
        QQuickItem *gameTitle = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, appTitle), Q_ARG(int, 0));
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, gameTitle), Q_ARG(int, 1));
        QVERIFY(appTitle && gameTitle);
        QObject *appMenu = appTitle->property("menu").value<QObject *>();
        QObject *gameMenu = gameTitle->property("menu").value<QObject *>();
        QVERIFY(appMenu && gameMenu);
        const auto centre = [](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        const QPoint title = centre(gameTitle);

        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(page->window(), Qt::LeftButton, Qt::NoModifier, title);
            QTRY_VERIFY2(gameMenu->property("opened").toBool(), qPrintable(u"round %1"_s.arg(round)));
            page.key(Qt::Key_Escape);
            QTRY_VERIFY(!gameMenu->property("visible").toBool());
            QVERIFY2(!page->model().stopping(), qPrintable(u"round %1"_s.arg(round)));
        }
        // Going from one open menu to the other by their titles still works.
        QTest::mouseClick(page->window(), Qt::LeftButton, Qt::NoModifier, centre(appTitle));
        QTRY_VERIFY(appMenu->property("opened").toBool());
        QTest::mouseClick(page->window(), Qt::LeftButton, Qt::NoModifier, title);
        QTRY_VERIFY(gameMenu->property("opened").toBool());
        QTRY_VERIFY(!appMenu->property("visible").toBool());
        page.key(Qt::Key_Escape);
        QTRY_VERIFY(!gameMenu->property("visible").toBool());
        QVERIFY(!page->model().stopping());
        // With the menus closed and the pointer away, Escape stops the job again.
        QTest::mouseMove(page->window(), QPoint(page->window()->width() / 2, page->window()->height() / 2));
        QTRY_VERIFY(!gameTitle->property("highlighted").toBool());
        page.key(Qt::Key_Escape);
        QVERIFY(page->model().stopping());
    }
};

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    QGuiApplication app(argc, argv);
    KeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "keyboard_test.moc"
