/*
 * Queues alarm texts on one printer line that the station owns, and turns what the line reports
 * into log entries. Printing picks the port from the station's settings and hands the text over;
 * the line calls back when the printer stops taking text, takes it again or fails. Between a stop
 * and its end, texts that find no room are only counted, and one entry then gives the total.
 */
#include "alarms/presentation/LinePrinter.h"

#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/LinePrinterLine.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <memory>
#include <string>

namespace orvane {

// The station's printer line and what it has not printed.
class LinePrinter {
public:
    // The callbacks hold this object's address, so it must stay where it was built; linePrinter()
    // makes it in place behind a shared pointer.
    LinePrinter()
        : line({[this](size_t waiting) { stopped(waiting); }, [this] { endOutage("takes its text again"); },
                [this](const std::string& why, size_t dropped) { failed(why, dropped); }})
    {
    }

    void print(std::string_view text, const cAlarm& a)
    {
        const Station& s = station();
        // Remembered before Send so that log entries, including those at the close, name the port
        // last used. The line gets the number less one: port 3 is passed as 2 and logged as COM3.
        port = s.PrinterPort;
        switch (line.Send(text, int16_t(s.PrinterPort - 1), s.MainIniFile())) {
        case LinePrinterLine::Sent::Queued:
            return;
        case LinePrinterLine::Sent::NotOpened:
            WriteLog(GetLanguageText(1047) + " " + LogSafe(a.m_AlarmCodeToStore), LogWarning, LogKind::Station);
            return;
        // Counted, not logged, so a stuck printer does not add an entry for each alarm.
        case LinePrinterLine::Sent::NoRoom:
            ++outage.notPrinted;
            return;
        }
    }

    void stallAfter(std::chrono::milliseconds after) { line.SetStallAfter(after); }

    void close()
    {
        // The line is closed first to learn how many bytes were left; an outage still open is then
        // summed up before those bytes are told.
        const size_t waiting = line.Close();
        endOutage("is left with the stop");
        if (waiting > 0)
            WriteLog("Line printer: " + Str(int64_t(waiting)) + " bytes of alarm text waiting for the printer on " +
                         portName() + " were not printed before the stop",
                     LogWarning, LogKind::Station);
    }

private:
    struct Outage {
        bool active = false;
        int64_t beganMs = 0;
        int64_t notPrinted = 0;
    };

    std::string portName() const { return "COM" + Str(port); }

    void stopped(size_t waiting)
    {
        // A repeated report during an outage must not restart its clock or clear its count.
        if (outage.active)
            return;
        outage = Outage{true, MonotonicMs(), 0};
        WriteLog("Line printer: the printer on " + portName() + " does not take its text (" +
                     Str(int64_t(waiting)) +
                     " bytes wait); alarm texts that find no room are counted and told once it takes text again",
                 LogWarning, LogKind::Station);
    }

    void endOutage(const std::string& how)
    {
        if (!outage.active)
            return;
        // The outage is copied and cleared before logging, so it is told once. The time is cut to
        // whole seconds: 12500 ms is logged as 12 s.
        const Outage o = outage;
        outage = Outage{};
        WriteLog("Line printer: the printer on " + portName() + " " + how + " after " +
                     Str((MonotonicMs() - o.beganMs) / 1000) + " s: " + Str(o.notPrinted) +
                     " alarm text(s) found no room and were not printed",
                 LogWarning, LogKind::Station);
    }

    void failed(const std::string& why, size_t dropped)
    {
        WriteLog("Line printer: the line to the printer on " + portName() + " failed (" + why + "): " +
                     Str(int64_t(dropped)) +
                     " bytes of alarm text were not printed; it is opened again for the next alarm",
                 LogWarning, LogKind::Station);
        // Adds the outage's count after the failure entry; does nothing if the printer was taking
        // its text.
        endOutage("lost its line");
    }

    LinePrinterLine line;
    int32_t port = 0;
    Outage outage;
};

namespace {

LinePrinter& linePrinter()
{
    Station& s = station();
    if (!s.LinePrinter)
        s.LinePrinter = std::make_shared<LinePrinter>();
    return *s.LinePrinter;
}

} // namespace

void PrintOnLinePrinter(std::string_view Text, const cAlarm& Alarm)
{
    linePrinter().print(Text, Alarm);
}

void CloseLinePrinter()
{
    // Checked here because linePrinter() would otherwise create a printer at the stop just to
    // close it.
    if (station().LinePrinter)
        linePrinter().close();
}

void SetLinePrinterStallForTests(std::chrono::milliseconds After)
{
    linePrinter().stallAfter(After);
}

} // namespace orvane
