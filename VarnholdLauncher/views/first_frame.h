#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vh {

// Tells the window when its first frame is on screen, so that everything the
// first look does not need (the menus, the pages) is made after it. A window
// that is never drawn (on a desktop that does not expose it) still gets there
// after a short wait, so the launcher never stalls behind a hidden window.
class FirstFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

public:
    explicit FirstFrame(QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    bool drawn() const { return m_drawn; }

    // How long a window may stay undrawn before the rest is made anyway.
    static constexpr int patienceMs = 500;

signals:
    void windowChanged();
    void drawnChanged();

private:
    void markDrawn();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_swapped;
    QTimer m_patience;
    bool m_drawn = false;
};

} // namespace vh
