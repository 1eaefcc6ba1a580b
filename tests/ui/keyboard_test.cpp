// The keyboard in the real window, offscreen: Tab visits the controls of
// each page in reading order and rings each one; Return presses the focused
// control and the page's main button only when no control has the focus; no
// shortcut acts behind an open dialog; and a menu closed with Escape leaves
// the menu bar working.

#include "launcher_window.h"
#include "platform/event_loop.h"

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

    void tabVisitsEveryControlInOrderWithItsRing_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QStringList>("order");
        // clang-format off
        QTest::newRow("setup") << u"setup"_s << QStringList {
            u"clearButton"_s, u"chooseButton"_s, u"clearButton"_s, u"chooseButton"_s, u"chooseButton"_s,
            u"clearButton"_s, u"chooseButton"_s, u"chooseFolderButton"_s, u"checkForUpdatesRow"_s,
            u"primaryButton"_s};
        QTest::newRow("home") << u"home"_s << QStringList {
            u"Release notes on GitHub"_s, u"locationValue"_s, u"checkForUpdatesRow"_s, u"repairRow"_s,
            u"previousVersionRow"_s,
            u"showInFinderRow"_s, u"primaryButton"_s, u"secondaryButton"_s};
        QTest::newRow("working") << u"working"_s << QStringList {u"primaryButton"_s};
        // clang-format on
    }

    void tabVisitsEveryControlInOrderWithItsRing()
    {
        QFETCH(QString, preview);
        QFETCH(QStringList, order);
        Page page(preview);
        QVERIFY(page.ready());

        QStringList seen;
        QStringList unringed;
        QQuickItem *first = nullptr;
        for (int i = 0; i < 40; ++i) {
            page.key(Qt::Key_Tab);
            QQuickItem *item = page.focused();
            if (item == first)
                break;
            if (!first)
                first = item;
            seen.append(nameOf(item));
            page->shoot(u"focus-%1-%2"_s.arg(preview).arg(i));
            if (!ringShown(item))
                unringed.append(nameOf(item));
        }
        QCOMPARE(seen, order);
        QVERIFY2(unringed.isEmpty(), qPrintable(unringed.join(u", "_s)));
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

    void returnWithoutFocusPressesTheMainButton()
    {
        Page page(u"failed"_s);
        QVERIFY(page.ready());
        QCOMPARE(page->model().phase().kind(), Phase::Kind::failed);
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
