/*
 * Carries the state of a translation's objects from one run to the next as lines of text, and
 * records changes of service mode. Saving goes from an object through a shared test of whether it
 * is worth a line, to a fingerprint that shows a change, to the formatted text that replaces the
 * file. Restoring reads those lines back by position, so writer and reader must agree on the order
 * of the fields. The fingerprint last written and the failure flag live in the translation itself.
 * Service-mode changes take a separate path: a line appended for other programs and a line in the
 * system log.
 */
#include "alarms/LastEvents.h"

#include "alarms/cTranslate.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/FileIo.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <cstring>
#include <functional>

namespace orvane {

std::string LastEventsFilePath(std::string_view name)
{
    // DataPath is joined without a separator, so it must already end in one.
    return station().DataPath + "Data/" + std::string(name) + ".LastEvents";
}

std::string ServiceOutFilePath(std::string_view name)
{
    return station().DataPath + "Data/" + std::string(name) + ".ServiceOut";
}

std::string FormatStamp14(double date) { return FormatVbDate(date, "YYYYMMDDHHNNSS"); }

double ParseStamp14(std::string_view text)
{
    // Empty text means no date and gives 0, the same value that 18991230000000 parses to.
    if (text.empty())
        return 0;
    // Text that ends early reads as 0 from there on, and substr is never asked to start beyond the
    // end. "20240315083000" gives 15 March 2024 08:30:00; "20240315" gives midnight of that day.
    auto part = [text](size_t from, size_t n) -> int {
        if (from >= text.size())
            return 0;
        return int(CLng(Val(text.substr(from, n))));
    };
    return DateSerial(part(0, 4), part(4, 2), part(6, 2))
           + TimeSerial(part(8, 2), part(10, 2), part(12, 2));
}

namespace {

// An object heard since its alive test runs, one whose alive test has
// failed (heard or not: its alarm was raised and must not be raised again
// after a restart), and one in service mode.
bool WorthKeeping(const cIDCode& o)
{
    const bool failed = o.m_AliveTestIntervalHasExceeded || o.m_AliveTest2IntervalHasExceeded;
    // Having been heard counts only while alive test 1 or 2 is in use. An object without either
    // gets a line only when its service mode is not 0.
    return ((o.AliveTestIsToBeUsed(1) || o.AliveTestIsToBeUsed(2)) && (o.m_LastIncomingEvent > 0 || failed))
           || o.m_ServiceMode != 0;
}

} // namespace

namespace {

std::string lastEventsText(const cTranslate& t)
{
    std::string text;
    for (const auto& op : t.m_IdCodes) {
        const cIDCode& o = *op;
        if (!WorthKeeping(o))
            continue;
        // Fields by position: 0 ID code, 1 last event, 2 expiry of alive test 1, 3 its failed
        // flag, 4 service mode, 5 period begin, 6 period end, 7 expiry of alive test 2, 8 its
        // failed flag. RestoreLastEvents reads the same positions.
        text += o.m_IdCode;
        text += ';';
        text += FormatStamp14(o.m_LastIncomingEvent);
        text += ';';
        text += FormatStamp14(o.GetNextAliveTestExpirationTime(1));
        text += o.m_AliveTestIntervalHasExceeded ? ";-1;" : ";0;";
        text += Str(o.m_ServiceMode);
        text += ';';
        text += FormatStamp14(o.m_ServicePeriodBegin);
        text += ';';
        text += FormatStamp14(o.m_ServicePeriodEnd);
        text += ';';
        text += FormatStamp14(o.GetNextAliveTestExpirationTime(2));
        text += o.m_AliveTest2IntervalHasExceeded ? ";-1" : ";0";
        text += "\r\n";
    }
    return text;
}

// A fingerprint of everything the file's lines are made of, far cheaper
// than the lines themselves: the port timer asks it of every translation
// once a second, and formats the lines only after a change.
uint64_t stateFingerprint(const cTranslate& t)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t v) {
        // The running value takes part in each step, so the order counts: exchanging a period's
        // begin and end changes the result too.
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0x100000001b3ull;
    };
    auto bits = [](double d) {
        uint64_t v = 0;
        std::memcpy(&v, &d, sizeof v);
        return v;
    };
    uint64_t kept = 0;
    for (const auto& op : t.m_IdCodes) {
        const cIDCode& o = *op;
        if (!WorthKeeping(o))
            continue;
        ++kept;
        // Whatever lastEventsText writes has to be mixed in here as well; a field left out could
        // change without the file being rewritten.
        mix(std::hash<std::string>{}(o.m_IdCode));
        mix(bits(o.m_LastIncomingEvent));
        mix(bits(o.GetNextAliveTestExpirationTime(1)));
        mix(bits(o.GetNextAliveTestExpirationTime(2)));
        mix(bits(o.m_ServicePeriodBegin));
        mix(bits(o.m_ServicePeriodEnd));
        // The mode fills bits 0 to 15 and the flags bits 16 and 17. Going through uint16_t keeps a
        // negative mode from spreading its sign over the flags.
        mix(uint64_t(uint16_t(o.m_ServiceMode)) | uint64_t(o.m_AliveTestIntervalHasExceeded) << 16 |
            uint64_t(o.m_AliveTest2IntervalHasExceeded) << 17);
    }
    mix(kept);
    return h;
}

// Replaces the translation's file with the objects' state of now.
bool writeLastEvents(cTranslate& t, uint64_t fingerprint)
{
    const std::string path = LastEventsFilePath(t.m_FileName);
    // A failure is logged once until a write succeeds. The old fingerprint stays, so
    // SaveChangedLastEvents still sees a difference and tries again.
    if (!WriteFileAtomic(path, lastEventsText(t))) {
        if (!t.m_LastEventsWriteFailed)
            WriteLog("Could not write '" + path + "'; the objects' state is written again once it can be", LogFailure);
        t.m_LastEventsWriteFailed = true;
        return false;
    }
    t.m_LastEventsWriteFailed = false;
    t.m_LastEventsWritten = fingerprint;
    return true;
}

} // namespace

bool SaveLastEvents()
{
    // Writes without comparing fingerprints, and ends at the first file that fails.
    for (const auto& t : station().TranslationCollection)
        if (!writeLastEvents(*t, stateFingerprint(*t)))
            return false;
    return true;
}

void SaveChangedLastEvents()
{
    if (station().IsNetworkClient)
        return;
    // One translation's failed write does not keep the others from being written.
    for (const auto& t : station().TranslationCollection) {
        const uint64_t now = stateFingerprint(*t);
        if (t->m_LastEventsWritten != now)
            writeLastEvents(*t, now);
    }
}

void RestoreLastEvents(cTranslate& t)
{
    std::string text;
    if (!ReadWholeFile(LastEventsFilePath(t.m_FileName), text))
        return;
    for (const std::string& line : SplitLines(text)) {
        const std::shared_ptr<cIDCode> op = t.FindIdCode(GetField(line, 0, ";"));
        // A line whose object is no longer in the translation is passed over; an object without a
        // line keeps the state it has.
        if (!op)
            continue;
        cIDCode& o = *op;
        o.m_LastIncomingEvent = ParseStamp14(GetField(line, 1, ";"));
        o.SetNextAliveTestExpirationTime(1, ParseStamp14(GetField(line, 2, ";")));
        LogAliveTestChange("AliveTest was changed by FindOrReloadTranslation (LastEvents) '", o, 1);
        // Any number other than 0 counts as failed; the writer uses -1.
        o.m_AliveTestIntervalHasExceeded = Val(GetField(line, 3, ";")) != 0;
        o.m_ServiceMode = CInt(Val(GetField(line, 4, ";")));
        o.m_ServicePeriodBegin = ParseStamp14(GetField(line, 5, ";"));
        o.m_ServicePeriodEnd = ParseStamp14(GetField(line, 6, ";"));
        o.SetNextAliveTestExpirationTime(2, ParseStamp14(GetField(line, 7, ";")));
        LogAliveTestChange("AliveTest2 was changed by FindOrReloadTranslation (LastEvents) '", o, 2);
        o.m_AliveTest2IntervalHasExceeded = Val(GetField(line, 8, ";")) != 0;
    }
}

void AppendServiceOut(const std::shared_ptr<cTranslate>& Translation,
                      const std::shared_ptr<cIDCode>& IdCode)
{
    if (!Translation || !IdCode || station().IsNetworkClient)
        return;
    const cIDCode& o = *IdCode;
    AppendToFile(ServiceOutFilePath(Translation->m_FileName),
                 o.m_IdCode + ";" + Str(o.m_ServiceMode) + ";" + FormatStamp14(o.m_ServicePeriodBegin)
                     + ";" + FormatStamp14(o.m_ServicePeriodEnd) + "\r\n");
}

void LogServiceModeChange(std::string_view By, const cTranslate& Translation, const cIDCode& IdCode)
{
    static const char* const names[] = {"in use", "logging only until the end of the period",
                                        "logging only within the period", "logging only"};
    const int16_t mode = IdCode.m_ServiceMode;
    // A mode outside 0 to 3 is still logged by its number, named "unknown", and never indexes the
    // table.
    const std::string name = mode >= 0 && mode <= 3 ? names[mode] : "unknown";
    auto when = [](double date) {
        return date == 0 ? std::string("none") : FormatVbDate(date, "Short Date") + " " + FormatVbDate(date, "Long Time");
    };
    WriteLog("Service mode of " + Translation.m_FileName + "/" + IdCode.m_IdCode + " set to " + Str(mode) + " (" +
                 name + "), period " + when(IdCode.m_ServicePeriodBegin) + " - " + when(IdCode.m_ServicePeriodEnd) +
                 ", by " + std::string(By),
             LogWarning);
}

std::string_view ServicePeriodByClock(int16_t NewMode)
{
    return NewMode == LoggingOnlyUntilEnd ? "the beginning of its service period" : "the end of its service period";
}

} // namespace orvane
