#pragma once

#include <QUrl>

class QQmlApplicationEngine;

namespace vh {

// The application entry: makes the application object, loads the window and
// runs the event loop. Returns the process exit status.
class VarnholdLauncherApp {
public:
    static int run(int argc, char **argv);

    // Loads the main window into `engine`; false when it could not be created.
    static bool loadWindow(QQmlApplicationEngine &engine);
    static QUrl mainWindowUrl();
};

} // namespace vh
