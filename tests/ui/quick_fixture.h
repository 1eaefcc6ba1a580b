#pragma once

// Loads a snippet of QML that uses the launcher's views into a real window,
// offscreen, and finds its parts by object name.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

namespace vh::test {

class QuickFixture {
public:
    QuickFixture();
    ~QuickFixture();

    // Creates `qml` (a component body; "import Varnhold" and the Qt Quick
    // imports are added) in a window of `size`, shows it and waits for its
    // first frame. Null when the component has errors, which are then in
    // errors().
    QQuickItem *load(const QString &qml, QSize size = {640, 200});
    QString errors() const { return m_errors; }

    QQuickWindow *window() const { return m_window.get(); }
    QQmlEngine &engine() { return m_engine; }

    // The first descendant of the loaded item with that object name.
    QQuickItem *find(const QString &objectName) const;
    // A singleton of the Varnhold module in this engine.
    QObject *singleton(const char *name);

    // Writes the window's picture to <screenshots>/<name>.png and returns it.
    QImage shoot(const QString &name) const;

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
    QString m_errors;
};

// The first item under `within` (in the visual tree, then among QObject
// children) with that object name.
QQuickItem *findItem(QQuickItem *within, const QString &objectName);

// The colour a QML property holds, for comparison with the palette.
QColor colorOf(const QObject *object, const char *property);
// A palette entry of the Theme singleton.
QColor themeColor(QQmlEngine &engine, const char *name);

} // namespace vh::test
