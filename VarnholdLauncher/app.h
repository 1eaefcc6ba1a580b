#pragma once

#include <QUrl>

#include <chrono>
#include <functional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vh {

class AppDelegate;
class LauncherModel;

// The application entry: makes the application object, the one workflow
// model and the window, and runs the event loop. Returns the process exit
// status.
class VarnholdLauncherApp {
public:
    // `windowMade`, when given, is handed the window once it is made, before
    // the event loop runs (the window benchmark watches its frames so).
    static int run(int argc, char **argv, const std::function<void(QQuickWindow &)> &windowMade = {});

    // What the desktop knows the launcher's windows by: the desktop entry's
    // name and the launcher's icon.
    static void setIdentity();

    // Loads the main window into `engine` with `model` as its required
    // property "model" and `delegate`, when given, as its "delegate"; false
    // when it could not be created.
    static bool loadWindow(
        QQmlApplicationEngine &engine, LauncherModel &model, AppDelegate *delegate = nullptr);
    // The same with a model of its own, owned by `engine`.
    static bool loadWindow(QQmlApplicationEngine &engine);
    static QUrl mainWindowUrl();

    // How the process ends once its event loop has: the pool's threads get
    // `grace` to finish, and the status is returned for the usual exit. A
    // thread still caught in the kernel then (a read from a mount that no
    // longer answers) would hold the application object's end for good, so
    // the process ends at once instead, with `status`, output flushed.
    static int leave(int status, std::chrono::milliseconds grace);
    static constexpr std::chrono::milliseconds workerGrace {2'000};
};

} // namespace vh
