// A process whose pool worker waits in open() on the named pipe given as its
// argument (no writer ever comes) when its event loop ends with status 3:
// it must still end, through the launcher's own way out.

#include "VarnholdLauncher/app.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString pipe = QString::fromLocal8Bit(argv[1]);
    (void)QtConcurrent::run([pipe] {
        QFile file(pipe);
        (void)file.open(QIODevice::ReadOnly);
    });
    QTimer::singleShot(200, &app, [] { QCoreApplication::exit(3); });
    return vh::VarnholdLauncherApp::leave(QCoreApplication::exec(), std::chrono::milliseconds(500));
}
