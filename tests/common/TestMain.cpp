#include "common/TestSupport.h"
#include "platform/HoldWatch.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program owns one QCoreApplication so that code under test can
// run the event loop (waits, sockets, serial lines, timers) as the station does.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // With ORVANE_HOLD_WATCH set (the sanitizer run), what holds the loop
    // under a station's name is reported.
    const orvane::HoldWatch watch(QCoreApplication::applicationName().toStdString(), false);
    orvane::test::ForgetOutsideLinesBeforeEachTest();
    return RUN_ALL_TESTS();
}
