#include "platform/event_loop.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace vh::platform {

void prepareEventLoop()
{
    // Qt reads the variable when it creates each thread's event dispatcher;
    // an empty value keeps GLib, any other value turns it off.
    if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
        return;
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

} // namespace vh::platform
