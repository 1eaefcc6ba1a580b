#include "platform/event_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Every core test runs with a Qt event loop available, because the code under
// test awaits replies, processes and timers on it.
int main(int argc, char **argv)
{
    // The same event loop as the launcher's, so that tests see its timing.
    vh::platform::prepareEventLoop();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
