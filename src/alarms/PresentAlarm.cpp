// The last stage of every event that becomes an alarm: repeat detection,
// final status, day line, forwarding, storing, listing, trimming, logs,
// selection, reactions and page printer, in that order.
#include "alarms/AlarmFiles.h"
#include "alarms/AlarmLogLine.h"
#include "alarms/AlarmIndex.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmViews.h"
#include "alarms/EventStore.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/Reactions.h"
#include "alarms/Templates.h"
#include "alarms/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/OneLine.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <array>
#include <cerrno>
#include <exception>
#include <map>

namespace orvane {

namespace {

// One step of the presentation: whatever goes wrong in it is logged and the
// next step still runs, so an alarm already stored and listed keeps its
// logs, reactions and printout.
template <class F>
void runStep(const char* name, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        WriteLog(std::string("Alarm presentation: ") + name + " failed (" + e.what() + ")", LogFailure);
    } catch (...) {
        WriteLog(std::string("Alarm presentation: ") + name + " failed", LogFailure);
    }
}

// A file step that keeps failing is logged once, until it works again.
void reportFileStep(const std::string& kind, bool ok, const std::string& path)
{
    static std::map<std::string, bool> inError;
    const std::string key = station().DataPath + "|" + kind;
    bool& flag = inError[key];
    if (ok) {
        flag = false;
        return;
    }
    if (flag)
        return;
    flag = true;
    WriteLog("Could not write the " + kind + " '" + path + "'", LogFailure);
}

bool isActive(int16_t status)
{
    return status >= New && status <= WaitingForResetCommented;
}

// The ID code as StripLeadingZeros gives it, without a copy.
std::string_view stripped(std::string_view text, bool trim)
{
    if (!trim)
        return text;
    const size_t i = text.find_first_not_of('0');
    if (i == std::string_view::npos)
        return text.empty() ? text : std::string_view("0");
    return text.substr(i);
}

void detectRepeat(cAlarm& n)
{
    Station& s = station();
    const bool trim = n.m_ZeroTrim != 0;
    const std::string_view nId = stripped(n.m_IdCode, trim);
    const bool byAddress = n.m_TranslationNumberToUse == TranslationProtocol::SIA ||
                           n.m_TranslationNumberToUse == TranslationProtocol::ContactID;
    const std::string& nAddress = n.m_SIAAddress;
    const bool sia = n.m_TranslationNumberToUse == TranslationProtocol::SIA;
    // The index offers exactly the active alarms of the same translation,
    // protocol and type code (and address and data code, where the kind
    // compares them) whose codes match as the zero trim says, in collection
    // order; the test below is the whole rule once more.
    const std::shared_ptr<cAlarm> earlier =
        AlarmIndex::Of(s.AlarmCollection)
            .RepeatCandidates(n.m_TranslationFile, n.m_ProtocolType, n.m_TypeCode, n.m_IdCode, trim,
                              byAddress ? &nAddress : nullptr, sia ? &n.m_SIADataCode.str() : nullptr)
            .First([&](const cAlarm& e) {
                if (!isActive(e.m_Status))
                    return false;
                if (stripped(e.m_IdCode, trim) != nId &&
                    (e.m_ResetIdCode.empty() || stripped(e.m_ResetIdCode, trim) != nId))
                    return false;
                if (e.m_TranslationFile != n.m_TranslationFile || e.m_ProtocolType != n.m_ProtocolType ||
                    e.m_TypeCode != n.m_TypeCode)
                    return false;
                if (sia && (e.m_SIADataCode != n.m_SIADataCode || e.m_SIAAddress != n.m_SIAAddress))
                    return false;
                if (n.m_TranslationNumberToUse == TranslationProtocol::ContactID && e.m_SIAAddress != n.m_SIAAddress)
                    return false;
                return true;
            });
    if (const std::shared_ptr<cAlarm>& e = earlier) {
        n.m_Repeated = VbTrue;
        if (!e->UpdateToDisk(OLDEVENT))
            reportFileStep("alarm file", false, EventFilePath(e->m_FilePointer));
        alarmViews().ShowAlarmInList("", e, false, true);
        if (s.AutoAckRepeatedEvents != 0) {
            if (e->m_RepeatedCompareTime == 0)
                e->m_RepeatedCompareTime = e->m_ArrivedTime;
            const int64_t windowEnd =
                DateMs(e->m_RepeatedCompareTime) + static_cast<int64_t>(s.AutoAckRepeatedEvents) * 1000;
            if (windowEnd > DateMs(n.m_ArrivedTime))
                n.m_Status = Closed;
            else
                e->m_RepeatedCompareTime = n.m_ArrivedTime;
        }
    }
}

void writeTypeLog(const cAlarm& a)
{
    Station& s = station();
    if (!IsSafePathComponent(a.m_TranslationFile) || !IsSafePathComponent(a.m_TypeCode)) {
        LogUnusablePathOnce("type log", a.m_TranslationFile + "/" + a.m_TypeCode);
        return;
    }
    std::string folder = s.DataPath + "LogFiles/";
    if (!a.m_TranslationFile.empty())
        folder += a.m_TranslationFile + "/";
    if (!a.m_TypeCode.empty())
        folder += a.m_TypeCode + "/";
    folder = FindPathNoCase(folder);
    if (!folder.empty() && folder.back() != '/')
        folder += "/";
    MakeDir(folder);
    const std::string path = folder + FormatVbDate(Now(), "YYYYMMDD_HHNNSS") + ".LOG";
    std::string line = FormatVbDate(a.m_TimeStamp, "YY-MM-DD") + ";" + FormatVbDate(a.m_TimeStamp, "HH:NN:SS") +
                       ";" + a.m_ProtocolType + ";" + a.m_TranslatedPrio + ";" + a.m_TranslatedIDCode + ";" +
                       a.m_TranslatedTypeCode + ";" + a.m_AlarmCodeToStore;
    BlankControlCharacters(line);
    line += "\r\n";
    reportFileStep("type log", AppendToFile(FindPathNoCase(path), line), path);
}

void writeObjectLog(const cAlarm& a)
{
    Station& s = station();
    std::string folder = FindPathNoCase(s.DataPath + "LogFiles/Objects");
    MakeDir(folder);
    const std::string path = folder + "/" + SafeFileName(a.m_TranslatedIDCode) + ".LOG";
    const std::string line =
        FormatAlarmLine(s.ObjectLogFileFormat, s.ObjectLogFileDateFormat, s.ObjectLogFileTimeFormat, a) + "\r\n";
    reportFileStep("object log", AppendToFile(FindPathNoCase(path), line), path);
}

} // namespace

std::string SafeFileName(std::string_view text)
{
    static constexpr std::array<unsigned char, 32> kUnsafe = {
        189, 167, '!', '"', '#', '@', 163, '$', 164, '%', '&', '/', '=', '?', '+', '\\',
        180, '`', '{', '[', ']', '}', '^', 168, '~', '\'', '*', ';', '-', ':', '<', '>'};
    std::string out(text);
    for (char& c : out)
        for (unsigned char u : kUnsafe)
            if (static_cast<unsigned char>(c) == u) {
                c = '_';
                break;
            }
    return out;
}

void PresentAlarm(const std::shared_ptr<cAlarm>& alarmPtr)
{
    if (!alarmPtr)
        return;
    Station& s = station();
    cAlarm& a = *alarmPtr;
    // The settings files the steps read are read once for the alarm.
    SettingsReadScope settings;

    runStep("repeat detection", [&] {
        if (!a.m_IsAConfirmationSMS)
            detectRepeat(a);
    });
    runStep("status", [&] {
        if (Val(a.m_TranslatedPrio) == -1)
            a.m_Status = Closed;
        if (!a.m_TranslationIsOk && s.SendNotTranslatedToOldAlarms)
            a.m_Status = Closed;
        if (a.m_Status == Closed)
            a.m_AckedTime = Now();
    });
    runStep("alarm day line", [&] {
        WriteLog(FormatAlarmLine(s.AlarmFileFormat, s.AlarmDateFormat, s.AlarmTimeFormat, a), LogAlarmDayFile);
    });
    runStep("forwarding", [&] { ForwardNewAlarm(alarmPtr); });
    runStep("speech note", [&] {
        if (a.m_MessageIsFollowedBySpeech)
            a.m_SIAStatus = a.m_SIAStatus.empty() ? GetLanguageText(1097)
                                                  : a.m_SIAStatus + " " + GetLanguageText(1097);
    });
    // A client station keeps no files: its alarms count as stored.
    bool stored = true;
    bool noted = s.IsNetworkClient;
    runStep("storing", [&] {
        if (s.IsNetworkClient)
            return;
        stored = false;
        a.m_FilePointer = NewEventFilePointer();
        errno = 0;
        stored = a.UpdateToDisk(NEWEVENT);
        const int error = errno;
        // Serialising the record marks it stored; only the written file
        // makes it so.
        a.m_IsStored = stored;
        NoteAlarmStoreResult(stored, EventFilePath(a.m_FilePointer), error);
        noted = true;
        reportFileStep("alarm file", stored, EventFilePath(a.m_FilePointer));
    });
    if (!stored) {
        if (!noted)
            NoteAlarmStoreResult(false, EventFilePath(a.m_FilePointer), 0);
        // The sender is refused and sends the alarm again. Nothing of this
        // copy stays: kept in the lists, it would be written by its next
        // change beside the copy the sender's repetition brings.
        return;
    }
    runStep("alarm list", [&] {
        s.AlarmCollection.push_back(alarmPtr);
        alarmViews().ShowAlarmInList("", alarmPtr, true, false);
    });
    runStep("trimming", [&] { TrimAlarmCollection(); });
    runStep("alarm log", [&] {
        WriteAlarmLogLine(
            FormatAlarmLine(s.AlarmLogFileFileFormat, s.AlarmLogFileDateFormat, s.AlarmLogFileTimeFormat, a));
    });
    runStep("type log", [&] {
        if (s.CreateTypeLogFiles)
            writeTypeLog(a);
    });
    runStep("object log", [&] {
        if (s.CreateObjectLogFiles)
            writeObjectLog(a);
    });
    runStep("selection", [&] {
        if (a.m_Status != Closed && s.Menu_Show_TabAutomatic && s.SelectNewAlarmRow)
            s.SelectNewAlarmRow(a.m_ListItem);
    });
    runStep("reactions", [&] {
        if (isActive(a.m_Status))
            AlarmReactions(alarmPtr);
    });
    runStep("page printer", [&] { PrintAlarmPage(alarmPtr); });
    s.RefreshListNumbers = true;
}

} // namespace orvane
