/*
 * Turns the rows of an alarm list into a paged text printout on the printer device. PrintAlarmList
 * picks and sets up the printer, prints a title and captions, then walks the model from top to
 * bottom. The model supplies just the row order, selection and key; the printed text is formatted
 * afresh from the alarm found by that key, so it may differ from the cells on screen. Printout
 * collects the result of the print steps, which decides at the end whether a failure is logged.
 */
#include "lists/AlarmListPrint.h"

#include "alarms/presentation/PagePrinter.h"
#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "platform/VbValue.h"

#include <algorithm>

namespace orvane {

namespace {

std::string printerKey(const char* key) { return ReadIniString("General", key, "", ""); }

// The whole printout keeps going after a failing step, as the printer may
// still take the next one; whether any step failed is told once at the end.
class Printout {
public:
    explicit Printout(PagePrinterDevice& device) : m_device(device) {}

    // The caller's print has already run when this is reached, so one failure keeps m_ok false
    // without holding back later steps.
    void step(bool done) { m_ok = m_ok && done; }
    bool ok() const { return m_ok; }
    PagePrinterDevice& device() { return m_device; }

    void emptyLines(int16_t count)
    {
        for (int i = 0; i < count; ++i)
            step(m_device.Print("\r\n"));
    }
    void margin(int16_t blanks)
    {
        // A negative count converted to size_t would ask for an enormous string, hence the check
        // before the conversion.
        if (blanks > 0)
            step(m_device.Print(std::string(size_t(blanks), ' ')));
    }
    void line(const std::string& text) { step(m_device.Print(text + "\r\n")); }

private:
    PagePrinterDevice& m_device;
    bool m_ok = true;
};

} // namespace

void PrintAlarmList(const std::string& Title, AlarmListModel* List, bool SelectedOnly, bool UsePeriod,
                    VbDate PeriodFrom, VbDate PeriodTo)
{
    if (!List)
        return;
    const Station& s = station();
    PagePrinterDevice* device = pagePrinterDevice();
    if (!device) {
        WriteLog("The list '" + Title + "' was not printed: this station has no printer", LogFailure, LogKind::Station);
        return;
    }
    Printout out(*device);

    const std::string previous = device->CurrentPrinter();
    device->SetCurrentPrinter(FindPrinterByName(*device, printerKey("Printer.DeviceName")));
    // Read back after the choice, so the failure message names the printer really in use.
    const std::string used = device->CurrentPrinter();
    const std::string orientation = printerKey("Printer.Orientation");
    if (!orientation.empty())
        device->SetOrientation(CInt(Val(orientation)));
    ApplyPrinterFont(*device, printerKey("Printer.FontName"), printerKey("Printer.FontBold"),
                     printerKey("Printer.FontItalic"), printerKey("Printer.FontSize"));

    out.emptyLines(s.TopMargin);
    // Taken after the configured font is applied and before the title changes it; captionLine goes
    // back to these values.
    const double size = device->FontSize();
    const bool bold = device->FontBold();

    const std::string title =
        UsePeriod ? Title + " (" + FormatVbDate(PeriodFrom, "Short Date") + " " + FormatVbDate(PeriodFrom, "Long Time") +
                        " - " + FormatVbDate(PeriodTo, "Short Date") + " " + FormatVbDate(PeriodTo, "Long Time") + ")"
                  : Title + " - " + FormatVbDate(Date(), "Short Date") + " " + FormatVbDate(Now(), "Long Time");
    out.step(PrintHeadingLine(*device, std::string(size_t(std::max<int16_t>(0, s.LeftMargin)), ' '), title));
    out.emptyLines(1);

    // An empty alarm with the last argument true yields the captions, from the same template as
    // the rows, so both share one layout.
    const cAlarm none;
    const std::string captions =
        FormatAlarmTemplate(s.DumpPrinterFormat, s.PrinterDateFormat, s.PrinterTimeFormat, none, true);
    auto captionLine = [&] {
        device->SetFontBold(true);
        // A size of 0 means the device reported none, and is not set.
        if (size > 0)
            device->SetFontSize(size);
        out.margin(s.LeftMargin);
        out.line(captions);
        out.emptyLines(1);
        device->SetFontBold(bold);
    };
    captionLine();

    for (int r = 0; r < List->rows(); ++r) {
        if (SelectedOnly && !List->isSelected(r))
            continue;
        const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(List->key(r));
        // A row whose alarm has gone meanwhile has nothing to print.
        if (!alarm)
            continue;
        if (UsePeriod && (alarm->m_ArrivedTime < PeriodFrom || alarm->m_ArrivedTime > PeriodTo))
            continue;
        // A new page before the row as soon as less than two text heights
        // remain; later pages repeat the captions, not the title.
        const double bottom = device->PageTop() + device->PageHeight();
        // With a page top of 0, a height of 100 and a text height of 5, a row starting below 90
        // goes to a new page. A page height of 0 turns paging off.
        if (device->PageHeight() > 0 && device->CurrentY() > bottom - 2 * device->TextHeight("8")) {
            out.step(device->NewPage());
            out.emptyLines(s.TopMargin);
            captionLine();
        }
        out.margin(s.LeftMargin);
        out.line(FormatAlarmTemplate(s.DumpPrinterFormat, s.PrinterDateFormat, s.PrinterTimeFormat, *alarm, false));
    }

    // Ending the document must come before the printer is switched back, and its result still
    // counts for the message below.
    out.step(device->EndDoc());
    device->SetCurrentPrinter(previous);
    if (!out.ok())
        WriteLog("The list '" + Title + "' could not be printed" +
                     (used.empty() ? std::string(": no printer is set up") : " on the printer '" + used + "'"),
                 LogFailure, LogKind::Station);
}

} // namespace orvane
