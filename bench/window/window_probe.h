#pragma once

// What the window benchmark reads from a window program, on standard output:
// "frame <ns>" when the first frame is on screen (CLOCK_MONOTONIC, which the
// parent shares) and "frame_cpu_ms <ms>", the CPU time all the process's
// threads had used by then (which a loaded machine disturbs far less than
// the wall time), for a window that makes its content after that frame
// "complete <ns>" and "complete_cpu_ms <ms>" when the first frame with all
// of it is out, "rss <KiB>" one
// second after the first frame, then "idle_frames <n>" and
// "idle_cpu_ms <ms>" over the next two seconds, in which nothing changes;
// then the program ends.

#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace vh::bench {

inline long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline double cpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Reports "complete" at the first frame after `content` (a Loader) is ready.
inline void probeContent(QQuickWindow *window, QObject *content)
{
    auto reported = std::make_shared<bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [=] {
            if (*reported || content->property("status").toInt() != 1 /* Loader.Ready */)
                return;
            *reported = true;
            std::printf("complete %lld\ncomplete_cpu_ms %.1f\n", monotonicNanoseconds(), cpuMilliseconds());
            std::fflush(stdout);
        },
        Qt::DirectConnection);
}

inline void probe(QQuickWindow *window)
{
    auto frames = std::make_shared<int>(0);
    auto first = std::make_shared<bool>(true);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [=] {
            ++*frames;
            if (!std::exchange(*first, false))
                return;
            std::printf("frame %lld\nframe_cpu_ms %.1f\n", monotonicNanoseconds(), cpuMilliseconds());
            std::fflush(stdout);
            QTimer::singleShot(1000, window, [=] {
                std::printf("rss %ld\n", residentKiB());
                std::fflush(stdout);
                const int framesBefore = *frames;
                const double cpuBefore = cpuMilliseconds();
                QTimer::singleShot(2000, window, [=] {
                    std::printf("idle_frames %d\nidle_cpu_ms %.1f\n", *frames - framesBefore,
                        cpuMilliseconds() - cpuBefore);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            });
        },
        Qt::DirectConnection);
}

} // namespace vh::bench
