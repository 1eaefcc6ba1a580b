#include "first_frame.h"

namespace vh {

FirstFrame::FirstFrame(QObject *parent)
    : QObject(parent)
{
    m_patience.setSingleShot(true);
    m_patience.setInterval(patienceMs);
    connect(&m_patience, &QTimer::timeout, this, &FirstFrame::markDrawn);
}

void FirstFrame::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    disconnect(m_swapped);
    m_window = window;
    emit windowChanged();
    if (!window || m_drawn)
        return;
    // Emitted on the render thread when the scene graph runs threaded; the
    // answer belongs on this object's thread, after the frame is out.
    m_swapped
        = connect(window, &QQuickWindow::frameSwapped, this, &FirstFrame::markDrawn, Qt::QueuedConnection);
    m_patience.start();
}

void FirstFrame::markDrawn()
{
    if (m_drawn)
        return;
    m_drawn = true;
    m_patience.stop();
    disconnect(m_swapped);
    emit drawnChanged();
}

} // namespace vh
