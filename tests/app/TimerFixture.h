#pragma once
// A station on a temporary data folder for the timer ticks: the five timers
// exist but never tick on their own (the test calls the tick routines), a
// clock the test moves, the alarm lists installed, translations and port
// settings written as files, and bounded waits on the event loop.
#include "alarms/intake/AppendAlarm.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "app/Timers.h"
#include "common/TestSupport.h"
#include "lists/AlarmListViews.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class TimerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            MakeDir(dir.path() + folder);
        st = std::make_unique<ScopedStation>(dir.path(), dir.path());
        Station& s = st->get();
        s.AlarmDateFormat = "YYYY-MM-DD";
        s.AlarmTimeFormat = "HH:NN:SS";
        s.AlarmLogFileDateFormat = "YYYY-MM-DD";
        s.AlarmLogFileTimeFormat = "HH:NN:SS";
        s.MaxAlarms = 5000;
        s.MaxTestAlarms = 5000;
        s.Timers = std::make_shared<MainTimers>();
        // The test drives every tick itself.
        s.Timers->Timer_Timer.stop();
        s.Timers->Timer_HTTP.stop();
        InstallAlarmListViews(s);
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    }
    void TearDown() override
    {
        for (auto& p : s().PortCollection)
            if (p)
                p->ClosePort();
        pump([] { return false; }, 20);
        SetAppendAlarmHookForTests({});
        s().PortCollection.clear();
        s().PortControlArrays.reset();
        st.reset();
        ClearClockForTests();
    }

    Station& s() { return st->get(); }
    MainLoopState& loop() { return mainLoop(); }

    void setNow(const QDateTime& t)
    {
        now = t;
        SetClockForTests([this] { return now; });
    }
    void advance(int seconds) { setNow(now.addSecs(seconds)); }
    // A date as whole milliseconds, so dates compare without rounding noise.
    static int64_t ms(VbDate d) { return int64_t(std::llround(d * 86400000.0)); }
    VbDate at(int h, int m, int sec = 0) const { return ToVbDate(QDateTime(now.date(), QTime(h, m, sec))); }

    // Writes Settings/<name>.IDCode and .TypeCode and loads the translation.
    std::shared_ptr<cTranslate> translation(const std::string& name, const std::string& idCodes,
                                            const std::string& typeCodes = {})
    {
        dir.write("Settings/" + name + ".IDCode", idCodes);
        dir.write("Settings/" + name + ".TypeCode", typeCodes);
        return FindOrReloadTranslation(name, true);
    }

    void writePort(const std::string& name, const std::string& general, const std::string& more = {})
    {
        dir.write("Settings/" + name + ".ini", "[General]\r\n" + general + more);
    }
    cPort* addPort(const std::string& name)
    {
        auto port = std::make_shared<cPort>();
        if (!port->InitializePort(name))
            return nullptr;
        s().PortCollection.push_back(port);
        return port.get();
    }

    // Runs the event loop until pred holds or ms milliseconds have passed.
    static bool pump(const std::function<bool()>& pred, int ms = PatientMs) { return test::pumpUntil(pred, ms); }

    std::string logText() const { return test::systemLogText(dir.path()); }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    // The test station loads no language file: a text shows as its number.
    static std::string text(int id) { return "Invalid Text (" + std::to_string(id) + ")"; }

    // The alarms of AlarmCollection whose type code is typeCode.
    std::vector<std::shared_ptr<cAlarm>> alarmsOfType(const std::string& typeCode)
    {
        std::vector<std::shared_ptr<cAlarm>> out;
        for (const auto& a : s().AlarmCollection)
            if (a && a->m_TypeCode == typeCode)
                out.push_back(a);
        return out;
    }

    TempFolder dir;
    QDateTime now;
    std::unique_ptr<ScopedStation> st;
};

} // namespace orvane::test
