#pragma once

// What the busy-window benchmark reads from a window program, on standard
// output, once: "frames <n>", "cpu_ms <ms>" and "seconds <s>" over a measured
// stretch that starts `settleMs` after the first frame, and "software 1" when
// Qt Quick draws with its software backend. Frames are counted from Qt's own
// render-loop log (category qt.scenegraph.time.renderloop, which the parent
// turns on), so every frame any render loop draws is counted the same way,
// whichever thread draws it.

#include "window_probe.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>

namespace vh::bench {

inline std::atomic<int> renderedFrames {0};
inline QtMessageHandler earlierHandler = nullptr;

inline void countFrames(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strcmp(context.category, "qt.scenegraph.time.renderloop") == 0) {
        if (message.contains(QLatin1String("frame rendered"), Qt::CaseInsensitive))
            renderedFrames.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (earlierHandler)
        earlierHandler(type, context, message);
}

inline void countRenderedFrames()
{
    earlierHandler = qInstallMessageHandler(countFrames);
}

// After the first frame: `started` runs, then `settleMs` later the stretch of
// `measureMs` is measured and the program ends.
inline void probeBusy(QQuickWindow *window, int settleMs, int measureMs, std::function<void()> started = {})
{
    auto first = std::make_shared<bool>(true);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [=] {
            if (!std::exchange(*first, false))
                return;
            QTimer::singleShot(0, window, [=] {
                if (started)
                    started();
                QTimer::singleShot(settleMs, window, [=] {
                    const int framesBefore = renderedFrames.load();
                    const double cpuBefore = cpuMilliseconds();
                    auto clock = std::make_shared<QElapsedTimer>();
                    clock->start();
                    QTimer::singleShot(measureMs, window, [=] {
                        const int frames = renderedFrames.load() - framesBefore;
                        const double cpu = cpuMilliseconds() - cpuBefore;
                        const bool software = window->rendererInterface()
                            && window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
                        std::printf("frames %d\ncpu_ms %.1f\nseconds %.3f\nsoftware %d\n", frames, cpu,
                            double(clock->nsecsElapsed()) / 1e9, software ? 1 : 0);
                        std::fflush(stdout);
                        QCoreApplication::exit(0);
                    });
                });
            });
        },
        Qt::QueuedConnection);
}

} // namespace vh::bench
