#pragma once
// A station on a temporary data folder for the receiver-port tests: port
// settings files, the system log and the traffic trace read back from the
// day files, events captured at the intake, decoded chunks captured at the
// framed dispatch, and bounded waits on the event loop.
#include "alarms/intake/AppendAlarm.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Trace.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class PortsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeDir(dir.path() + "Settings");
        MakeDir(dir.path() + "LogFiles");
        MakeDir(dir.path() + "Data");
        st = std::make_unique<ScopedStation>(dir.path(), dir.path());
        s().ContinousDebugToFile = true;  // the trace goes to the .DBG day file
        SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) { events.push_back(a); });
        SetFramedDecoderForTests([this](cPort& port, const std::string& chunk) {
            chunks.push_back(chunk);
            if (onChunk)
                onChunk(port, chunk);
        });
    }
    void TearDown() override
    {
        for (auto& p : s().PortCollection)
            if (p)
                p->ClosePort();
        pump([] { return false; }, 20);
        SetAppendAlarmHookForTests({});
        SetFramedDecoderForTests({});
        CloseContinuousDebugFile();
        s().PortCollection.clear();
        s().PortControlArrays.reset();
        st.reset();
        ClearClockForTests();
    }

    Station& s() { return st->get(); }

    // Fixes "now" for Now()/Date()/Time().
    void setNow(const QDateTime& t)
    {
        now = t;
        SetClockForTests([this] { return now; });
    }
    void advance(int seconds) { setNow(now.addSecs(seconds)); }

    void writePort(const std::string& name, const std::string& general, const std::string& more = {})
    {
        dir.write("Settings/" + name + ".ini", "[General]\r\n" + general + more);
    }
    void writeMainIni(const std::string& text) { dir.write("Settings/Orvane.INI", text); }

    // Creates, initialises and registers a port; nullptr when refused.
    cPort* addPort(const std::string& name)
    {
        auto port = std::make_shared<cPort>();
        if (!port->InitializePort(name))
            return nullptr;
        s().PortCollection.push_back(port);
        return port.get();
    }
    // A serial port on COM<com>, which the main settings map to device;
    // general holds its further [General] lines.
    cPort* addSerialPort(const std::string& name, int com, const std::string& device, const std::string& general)
    {
        const std::string number = std::to_string(com);
        writeMainIni("[SerialDevices]\r\nCOM" + number + "=" + device + "\r\n");
        writePort(name, "PortType=RS232\r\nPortNumber=" + number + "\r\n" + general);
        return addPort(name);
    }

    // A UDP port of its own (see FreeUdpPort); 0 when none could be had.
    static quint16 freeUdpPort() { return quint16(test::FreeUdpPort()); }

    // Runs the event loop until pred holds or ms milliseconds have passed.
    static bool pump(const std::function<bool()>& pred, int ms = PatientMs) { return test::pumpUntil(pred, ms); }

    std::string logText() const { return test::systemLogText(dir.path()); }
    std::string traceText() const
    {
        std::string all;
        for (const std::string& f : ListFiles(dir.path() + "LogFiles", "*.DBG"))
            all += dir.read("LogFiles/" + f);
        return all;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The language file of the test station is empty, so a text shows as
    // "Invalid Text (<id>)"; log lines are recognised by it.
    static std::string text(int id) { return "Invalid Text (" + std::to_string(id) + ")"; }

    TempFolder dir;
    QDateTime now;
    std::unique_ptr<ScopedStation> st;
    std::vector<AppendAlarmArgs> events;
    std::vector<std::string> chunks;
    std::function<void(cPort&, const std::string&)> onChunk;
};

} // namespace orvane::test
