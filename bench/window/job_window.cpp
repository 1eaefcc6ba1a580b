// The launcher's own window during the engine phase of a job: the page of a
// running install (its step list with a running step, the overall bar and
// the times), with an engine that reports progress at a steady pace through
// the model as a real run does. Made as the launcher makes it, with the
// busy-window probe attached.

#include "VarnholdLauncher/app.h"
#include "VarnholdLauncher/model/launcher_model.h"
#include "busy_probe.h"
#include "core/engine/engine.h"
#include "platform/event_loop.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

// A running "shaders" step that counts one unit every `1 / rate` seconds
// (VH_BENCH_ENGINE_RATE, which the engine inherits; default 100 a second).
const char engineScript[] = R"py(import os, sys, time
rate = float(os.environ.get("VH_BENCH_ENGINE_RATE") or 100)
total = 100000
out = sys.stdout
out.write('{"event":"step","step":"shaders","state":"start","typical_s":300}\n')
out.flush()
start = time.monotonic()
for i in range(total):
    out.write('{"event":"progress","step":"shaders","done":%d,"total":%d}\n' % (i, total))
    out.flush()
    wake = start + (i + 1) / rate
    time.sleep(max(0.0, wake - time.monotonic()))
)py";

} // namespace

int main(int argc, char **argv)
{
    vh::platform::prepareEventLoop();
    vh::bench::countRenderedFrames();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Basic"_s);

    // The engine of the benchmark lives in the root the parent gave.
    const QString root = qEnvironmentVariable("VH_LAUNCHER_ROOT");
    const QString runtime = root + u"/bench-runtime/"_s;
    const QString tools = root + u"/bench-tools/"_s;
    QDir().mkpath(runtime + u"repo/vh/tools"_s);
    QDir().mkpath(tools + u"python/bin"_s);
    QFile script(runtime + u"repo/vh/tools/install.py"_s);
    if (!script.open(QIODevice::WriteOnly) || script.write(engineScript) < 0)
        return 1;
    script.close();
    QFile::link(u"/usr/bin/python3"_s, tools + u"python/bin/python3"_s);

    vh::LauncherModel model;
    QQmlApplicationEngine engine;
    if (!vh::VarnholdLauncherApp::loadWindow(engine, model))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    const vh::Engine installer(model.paths(), QUrl::fromLocalFile(runtime), QUrl::fromLocalFile(tools),
        model.paths().gameApps(), std::nullopt);
    QCoro::Task<> run;
    vh::bench::probeBusy(window, qEnvironmentVariableIntValue("VH_BENCH_SETTLE_MS"),
        qEnvironmentVariableIntValue("VH_BENCH_MEASURE_MS"),
        [&] { run = model.drive(installer, u"install"_s, vh::Engine::Input::nothing()); });
    return QGuiApplication::exec();
}
