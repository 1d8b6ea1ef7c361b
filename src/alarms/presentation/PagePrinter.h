#pragma once
// The alarm page printer: one printed page per new alarm of the chosen
// priorities and statuses ([AlarmPagePrinter] of the station's own settings
// file, read at every alarm), laid out by an alarm template with font
// directives "[Font<KEY>:<value>]" (KEY NAME, BOLD, ITALIC or SIZE, any case).
//
// The printing itself is the platform's: the widget layer installs a
// PagePrinterDevice (Qt Print Support); without one nothing is printed.
// PrintAlarmPage is declared with the other reactions in alarms/presentation/Reactions.h.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;

// The program's printer as the page printer and the list printing use it:
// the system's printers by device name, a current printer that can be read
// and replaced, its font and orientation, text printed at the current
// position, and the end of the document. Each call answers false when it
// could not be done; callers go on with the next step.
class PagePrinterDevice {
public:
    virtual ~PagePrinterDevice() = default;

    // Device names of the system's printers, in the system's order.
    virtual std::vector<std::string> PrinterNames() const = 0;
    // Device name of the current printer ("" when there is none).
    virtual std::string CurrentPrinter() const = 0;
    virtual bool SetCurrentPrinter(const std::string& DeviceName) = 0;

    virtual bool SetFontName(const std::string& Name) = 0;
    virtual bool SetFontBold(bool Bold) = 0;
    virtual bool SetFontItalic(bool Italic) = 0;
    virtual bool SetFontSize(double Points) = 0;
    // The font as set now (size in points, 0 when unknown), so a printout
    // that changes it for a heading can set it back.
    virtual double FontSize() const { return 0; }
    virtual bool FontBold() const { return false; }
    virtual bool FontItalic() const { return false; }
    virtual std::string FontName() const { return {}; }
    // 1 portrait, 2 landscape.
    virtual bool SetOrientation(int16_t Orientation) = 0;
    virtual int16_t Orientation() const { return 1; }

    // Prints Text (Windows-1252) at the current position without a line end;
    // a CR LF inside it starts a new line (a lone CR or LF does too).
    virtual bool Print(std::string_view Text) = 0;
    // Ends the document: the page goes to the printer.
    virtual bool EndDoc() = 0;

    // Where a printout that lays out pages itself stands, all in one unit:
    // the vertical position of the next text, the top and the height of the
    // printable area, and the height of a text in the current font. 0 before
    // the document has begun.
    virtual double CurrentY() const { return 0; }
    virtual double PageTop() const { return 0; }
    virtual double PageHeight() const { return 0; }
    virtual double TextHeight(std::string_view Text) const { return 0; }
    // The width of a text in the current font and the width of the
    // printable area, in one unit; 0 before the document has begun or when
    // the device cannot tell.
    virtual double TextWidth(std::string_view Text) const { return 0; }
    virtual double PageWidth() const { return 0; }
    // Starts a new page of the document.
    virtual bool NewPage() { return false; }
};

// The installed printer; nullptr when none (headless).
PagePrinterDevice* pagePrinterDevice();
void SetPagePrinterDevice(std::shared_ptr<PagePrinterDevice> Device);

// The printer for a device name or its end: the first printer whose name
// equals Name ignoring case, else the first whose name ends with Name
// ignoring case, else (also for an empty Name) the current printer.
std::string FindPrinterByName(const PagePrinterDevice& Device, std::string_view Name);

// A heading line: Lead (the left margin's blanks) in the present font, then
// Heading and its line end at double the present size, or at the size that
// keeps it on the page when double would run past the printable area's right
// edge (never below the present size); with BoldHeading in bold. The
// heading's size (and bold) stay set. False when a step failed.
bool PrintHeadingLine(PagePrinterDevice& Device, std::string_view Lead, std::string_view Heading,
                      bool BoldHeading = false);

// The printer font keys of the settings ([General] Printer.FontName,
// Printer.FontBold, Printer.FontItalic, Printer.FontSize) as they were read:
// each one that is not empty is set on the device. Bold and italic are on
// for "True" or a number other than 0; the size takes a point or a comma as
// its decimal separator.
void ApplyPrinterFont(PagePrinterDevice& Device, const std::string& Name, const std::string& Bold,
                      const std::string& Italic, const std::string& Size);

// A font directive taken from a page template.
struct PageFontDirective {
    std::string Key;    // text after "[Font" up to ":", in capitals
    std::string Value;  // text after ":" up to the next ":" or the "]"
    bool HasColon = false;
};

// A page template cut at its font directives: Texts has one more entry than
// Directives; Texts[i] comes before Directives[i]. A "[Font" without a "]"
// after it is not a directive: it and the rest stay text.
struct PageTemplateParts {
    std::vector<std::string> Texts;
    std::vector<PageFontDirective> Directives;
};
PageTemplateParts SplitPageTemplate(std::string_view Template);

} // namespace orvane
