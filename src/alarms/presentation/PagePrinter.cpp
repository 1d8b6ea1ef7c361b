#include "alarms/presentation/PagePrinter.h"

#include "alarms/ProcessingHelpers.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include <cstdio>

namespace orvane {

namespace {

constexpr std::string_view kSection = "AlarmPagePrinter";

std::shared_ptr<PagePrinterDevice>& installedDevice()
{
    static std::shared_ptr<PagePrinterDevice> device;
    return device;
}

bool endsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && equalsNoCase(text.substr(text.size() - end.size()), end);
}

std::string readSetting(std::string_view key, std::string_view def)
{
    return ReadIniString(kSection, key, def);
}

// The list entries read one by one with GetField, up to the first empty one.
template <class Match>
bool anyEntryMatches(const std::string& list, Match&& match)
{
    for (int i = 0;; ++i) {
        const std::string entry = GetField(list, i, ",");
        if (entry.empty())
            return false;
        if (match(entry))
            return true;
    }
}

// The alarm's page qualifies by priority and by status; with either list
// empty no page is printed.
bool qualifies(const cAlarm& a)
{
    const std::string prios = readSetting("PrioToPrint", "");
    if (!anyEntryMatches(prios, [&](const std::string& e) { return e == a.m_TranslatedPrio; }))
        return false;
    const std::string statuses = readSetting("StatusToPrint", "");
    return anyEntryMatches(statuses, [&](const std::string& e) { return Val(e) == a.m_Status; });
}

// The margin as a 16-bit number; a value that does not fit, or a negative
// one, puts no blanks before the lines.
int16_t marginOf(const std::string& text)
{
    int16_t margin = 0;
    if (!TryCInt(Val(text), margin) || margin < 0)
        return 0;
    return margin;
}

// Blanks before the text and after every CR LF (a lone LF gets none).
std::string withMargin(const std::string& text, int16_t margin)
{
    if (margin <= 0)
        return text;
    const std::string blanks(static_cast<size_t>(margin), ' ');
    std::string out = blanks;
    out.reserve(text.size() + blanks.size() * 4);
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\n';
            ++i;
            out += blanks;
        }
    }
    return out;
}

void applyDirective(PagePrinterDevice& device, const PageFontDirective& d)
{
    if (!d.HasColon)
        return;
    if (d.Key == "NAME")
        device.SetFontName(d.Value);
    else if (d.Key == "BOLD")
        device.SetFontBold(Val(d.Value) != 0);
    else if (d.Key == "ITALIC")
        device.SetFontItalic(Val(d.Value) != 0);
    else if (d.Key == "SIZE")
        device.SetFontSize(Val(d.Value));
}

// A marker that stands for a directive while the template is expanded. It
// holds no brackets, so the expansion copies it as it is, and a random part,
// so no value expanded into the page can imitate it.
std::string directiveMarker(uint64_t nonce, size_t index)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "\x01\x02%016llx#%zu\x02\x01", static_cast<unsigned long long>(nonce), index);
    return buf;
}

} // namespace

PagePrinterDevice* pagePrinterDevice()
{
    return installedDevice().get();
}

void SetPagePrinterDevice(std::shared_ptr<PagePrinterDevice> Device)
{
    installedDevice() = std::move(Device);
}

std::string FindPrinterByName(const PagePrinterDevice& Device, std::string_view Name)
{
    if (!Name.empty()) {
        const std::vector<std::string> names = Device.PrinterNames();
        for (const std::string& n : names)
            if (equalsNoCase(n, Name))
                return n;
        for (const std::string& n : names)
            if (endsWithNoCase(n, Name))
                return n;
    }
    return Device.CurrentPrinter();
}

bool PrintHeadingLine(PagePrinterDevice& Device, std::string_view Lead, std::string_view Heading, bool BoldHeading)
{
    // The lead begins the document, which the widths need.
    bool ok = Device.Print(Lead);
    const double size = Device.FontSize();
    if (BoldHeading)
        ok = Device.SetFontBold(true) && ok;
    if (size > 0) {
        const double room = Device.PageWidth() - Device.TextWidth(Lead);
        ok = Device.SetFontSize(size * 2) && ok;
        const double wide = Device.TextWidth(Heading);
        // Rounded down to a tenth of a point: a face's widths do not grow
        // quite in step with its size.
        if (room > 0 && wide > room)
            ok = Device.SetFontSize(std::max(size, std::floor(size * 20 * room / wide) / 10)) && ok;
    }
    return Device.Print(std::string(Heading) + "\r\n") && ok;
}

void ApplyPrinterFont(PagePrinterDevice& Device, const std::string& Name, const std::string& Bold,
                      const std::string& Italic, const std::string& Size)
{
    // "True" is how older settings files hold the two flags.
    auto flag = [](const std::string& text) { return equalsNoCase(TrimSpaces(text), "True") || Val(text) != 0; };
    if (!Name.empty())
        Device.SetFontName(Name);
    if (!Bold.empty())
        Device.SetFontBold(flag(Bold));
    if (!Italic.empty())
        Device.SetFontItalic(flag(Italic));
    if (!Size.empty()) {
        std::string size = Size;
        std::replace(size.begin(), size.end(), ',', '.');
        Device.SetFontSize(Val(size));
    }
}

PageTemplateParts SplitPageTemplate(std::string_view Template)
{
    PageTemplateParts parts;
    const std::string upper = toUpperCp1252(Template);
    std::string text;
    size_t pos = 0;
    for (;;) {
        const size_t p = upper.find("[FONT", pos);
        const size_t close = p == std::string::npos ? std::string::npos : upper.find(']', p);
        if (close == std::string::npos) {
            // No directive left; a "[Font" without its "]" stays text.
            text.append(Template.substr(pos));
            break;
        }
        text.append(Template.substr(pos, p - pos));
        parts.Texts.push_back(std::move(text));
        text.clear();

        PageFontDirective d;
        const std::string_view inner = Template.substr(p + 5, close - (p + 5));
        const size_t colon = inner.find(':');
        if (colon != std::string_view::npos) {
            d.HasColon = true;
            d.Key = toUpperCp1252(inner.substr(0, colon));
            const std::string_view rest = inner.substr(colon + 1);
            d.Value = std::string(rest.substr(0, rest.find(':')));
        } else {
            d.Key = toUpperCp1252(inner);
        }
        parts.Directives.push_back(std::move(d));
        pos = close + 1;
    }
    parts.Texts.push_back(std::move(text));
    return parts;
}

void PrintAlarmPage(const std::shared_ptr<cAlarm>& Alarm)
{
    if (!Alarm)
        return;
    const cAlarm& a = *Alarm;
    if (!qualifies(a))
        return;
    PagePrinterDevice* device = pagePrinterDevice();
    if (!device)
        return;
    const Station& s = station();

    const int16_t margin = marginOf(readSetting("Margin", "10"));
    const std::string format = readSetting("Format", "");

    const std::string remembered = device->CurrentPrinter();
    device->SetCurrentPrinter(FindPrinterByName(*device, readSetting("DeviceName", "")));

    device->SetFontName(readSetting("FontName", "Courier New"));
    device->SetFontBold(Val(readSetting("FontBold", "0")) != 0);
    device->SetFontItalic(Val(readSetting("FontItalic", "0")) != 0);
    device->SetFontSize(Val(readSetting("FontSize", "10")));
    const std::string orientation = readSetting("Orientation", "1");
    int16_t orientationValue = 0;
    if (IsNumericText(orientation) && TryCInt(Val(orientation), orientationValue))
        device->SetOrientation(orientationValue);

    // Font directives come from the template itself: each one is replaced by
    // a marker before the expansion, so a received text expanded into the
    // page can neither add nor remove a directive.
    const PageTemplateParts parts = SplitPageTemplate(format);
    const uint64_t nonce = QRandomGenerator::global()->generate64();
    std::string marked = parts.Texts.front();
    for (size_t i = 0; i < parts.Directives.size(); ++i)
        marked += directiveMarker(nonce, i) + parts.Texts[i + 1];
    const std::string text =
        withMargin(FormatAlarmTemplate(marked, s.AlarmDateFormat, s.AlarmTimeFormat, a, false), margin);

    size_t from = 0;
    for (size_t i = 0; i < parts.Directives.size(); ++i) {
        const std::string marker = directiveMarker(nonce, i);
        const size_t at = text.find(marker, from);
        if (at == std::string::npos)
            continue;
        if (at > from)
            device->Print(std::string_view(text).substr(from, at - from));
        applyDirective(*device, parts.Directives[i]);
        from = at + marker.size();
    }
    if (from < text.size())
        device->Print(std::string_view(text).substr(from));

    device->EndDoc();
    device->SetCurrentPrinter(remembered);
}

} // namespace orvane
