#pragma once
// A station on a temporary data folder with the folders the alarm model
// uses, a fixed clock, and helpers to read what it wrote.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace orvane::test {

class AlarmsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDir(dir.path() + "Data/Events");
        MakeDir(dir.path() + "Settings");
        MakeDir(dir.path() + "LogFiles");
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    }
    void TearDown() override
    {
        st.reset();
        ClearClockForTests();
    }

    void setNow(const QDateTime& t)
    {
        now = t;
        SetClockForTests([this] { return now; });
    }

    Station& s() { return st->get(); }

    // Every system-log line written so far (all day files of LogFiles).
    std::string logText() const
    {
        std::string all;
        for (const std::string& f : ListFiles(dir.path() + "LogFiles", "*"))
            all += dir.read("LogFiles/" + f);
        return all;
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    QDateTime now;
};

inline VbDate At(int y, int m, int d, int h = 0, int n = 0, int sec = 0)
{
    return DateSerial(y, m, d) + TimeSerial(h, n, sec);
}

} // namespace orvane::test
