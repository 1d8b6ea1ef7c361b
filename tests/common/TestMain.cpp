#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program owns one QCoreApplication so that code under test can
// run the event loop (waits, sockets, serial lines, timers) as the station does.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
