#pragma once

// The launcher's real window on a real model, offscreen: made the way the
// application makes it, with every QML warning collected so that a test can
// fail on any.

#include "VarnholdLauncher/app_delegate.h"
#include "VarnholdLauncher/model/launcher_model.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <memory>

namespace vh::test {

// Collects warnings that come from QML (a file or message naming a QML
// source, or the qml/js categories) while it lives.
class QmlWarnings {
public:
    QmlWarnings();
    ~QmlWarnings();
    QmlWarnings(const QmlWarnings &) = delete;
    QmlWarnings &operator=(const QmlWarnings &) = delete;
    QStringList seen() const;
};

class LauncherWindow {
public:
    // Whether the window gets the application's delegate, which decides
    // about quitting, as the launcher's own window does.
    enum class Delegate { none, attached };

    // Makes a model that reads the environment now (the caller sets
    // VH_LAUNCHER_ROOT and the mode), runs `prepare` on it, then loads the
    // window over it, shows it and waits until it has drawn a page. The
    // model gets `options`, with its defaults kept in `settingsFile`.
    explicit LauncherWindow(const QString &settingsFile,
        const std::function<void(LauncherModel &)> &prepare = {}, LauncherModel::Options options = {},
        Delegate delegate = Delegate::none);
    ~LauncherWindow();

    LauncherModel &model() { return *m_model; }
    AppDelegate *delegate() const { return m_delegate.get(); }
    QQuickWindow *window() const { return m_window; }
    bool ready() const { return m_window != nullptr; }

    // The first item in the window with that object name.
    QQuickItem *item(const QString &objectName) const;
    // Any object of the window (menu actions included) with that object name.
    QObject *object(const QString &objectName) const;
    // An item's text property.
    QString text(const QString &objectName) const;
    // Visible, and not hidden by a hidden ancestor.
    bool shown(const QString &objectName) const;

    // Waits for the next frame, then writes the window's picture to
    // <screenshots>/<name>.png.
    QImage shoot(const QString &name) const;

private:
    std::unique_ptr<LauncherModel> m_model;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

} // namespace vh::test
