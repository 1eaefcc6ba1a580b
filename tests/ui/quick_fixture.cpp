/*
 * Turns a snippet of QML into a shown window and lets tests look inside it. load() builds the item
 * in the fixture's engine, puts it into a new window and waits for that window to be exposed;
 * find() and shoot() then work on that item and window, so a successful load() has to come first.
 * singleton() and themeColor() need no window: they create a small probe object in an engine and
 * read one property from it.
 */
#include "quick_fixture.h"

#include "VarnholdLauncher/app.h"

#include <QDir>
#include <QQmlContext>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace vh::test {

QuickFixture::QuickFixture()
{
    // The views come from the application's own static QML module.
    (void)VarnholdLauncherApp::mainWindowUrl();
    m_engine.addImportPath(u"qrc:/qt/qml"_s);
}

QuickFixture::~QuickFixture()
{
    // setParentItem() sets the visual parent, not the owner, so the window would not delete this
    // item. It goes first, while window and engine still exist.
    delete m_root;
}

QQuickItem *QuickFixture::load(const QString &qml, QSize size)
{
    const QString source = u"import QtQuick\nimport QtQuick.Layouts\nimport Varnhold\n"_s + qml;
    QQmlComponent component(&m_engine);
    component.setData(source.toUtf8(), QUrl(u"qrc:/ui-test/Snippet.qml"_s));
    QObject *object = component.create();
    if (!object) {
        m_errors = component.errorString();
        return nullptr;
    }
    m_root = qobject_cast<QQuickItem *>(object);
    if (!m_root) {
        m_errors = u"the snippet is no item"_s;
        delete object;
        return nullptr;
    }
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(themeColor(m_engine, "bg"));
    m_window->resize(size);
    m_root->setParentItem(m_window->contentItem());
    m_root->setPosition({20, 20});
    // Leaves 20 pixels free on either side: a window 640 wide gives an item of 600. The height is
    // left to the item.
    m_root->setWidth(size.width() - 40);
    m_window->show();
    // The item is still returned in this case, so a failure to show is seen only in errors().
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        m_errors = u"the window was not shown"_s;
    return m_root;
}

QQuickItem *findItem(QQuickItem *within, const QString &objectName)
{
    if (!within)
        return nullptr;
    // Items that repeaters and loaders make hang in the visual tree, not
    // always among the QObject children.
    for (QQuickItem *child : within->childItems()) {
        // Depth first: a child and its whole subtree come before the next sibling, and `within`
        // itself is never the match.
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return within->findChild<QQuickItem *>(objectName);
}

QQuickItem *QuickFixture::find(const QString &objectName) const
{
    return findItem(m_root, objectName);
}

QObject *QuickFixture::singleton(const char *name)
{
    QQmlComponent component(&m_engine);
    // The name is pasted into the source, so it has to be a plain QML identifier.
    component.setData(
        "import QtQuick\nimport Varnhold\nQtObject { readonly property QtObject it: "_ba + name + " }",
        QUrl(u"qrc:/ui-test/Singleton.qml"_s));
    std::unique_ptr<QObject> probe(component.create());
    return probe ? probe->property("it").value<QObject *>() : nullptr;
}

QImage QuickFixture::shoot(const QString &name) const
{
    QImage shot;
    // The first frames may still be in flight on the render thread.
    if (!QTest::qWaitFor([&] { return (shot = m_window->grabWindow(), !shot.isNull()); }, 5000))
        return shot;
    const QString dir = qEnvironmentVariable("VH_UI_SHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    shot.save(dir + u'/' + name + u".png"_s);
    return shot;
}

// A null object gives an invalid colour, not a crash.
QColor colorOf(const QObject *object, const char *property)
{
    // Compared at eight bits a channel, as the palette is written.
    return object ? QColor::fromRgba(object->property(property).value<QColor>().rgba()) : QColor();
}

QColor themeColor(QQmlEngine &engine, const char *name)
{
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Varnhold\nQtObject { readonly property color c: Theme."_ba + name + " }",
        QUrl(u"qrc:/ui-test/ThemeColor.qml"_s));
    std::unique_ptr<QObject> probe(component.create());
    return colorOf(probe.get(), "c");
}

} // namespace vh::test
