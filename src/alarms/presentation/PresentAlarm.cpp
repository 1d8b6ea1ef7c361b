// The last stage of every event that becomes an alarm: repeat detection,
// final status, day line, forwarding, storing, listing, trimming, logs,
// selection, reactions and page printer, in that order.
#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmLogLine.h"
#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/Templates.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/IniFile.h"
#include "platform/OneLine.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <array>
#include <cerrno>
#include <exception>
#include <map>
#include <optional>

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
        WriteLog(std::string("Alarm presentation: ") + name + " failed (" + e.what() + ")",
                 LogFailure, LogKind::Station);
    } catch (...) {
        WriteLog(std::string("Alarm presentation: ") + name + " failed", LogFailure, LogKind::Station);
    }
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
            ReportFileStep("alarm file", false, EventFilePath(e->m_FilePointer));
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

// The type log line of the alarm and the file it goes to (named by the
// present time); nothing when a folder part cannot be a folder name.
void typeLogLine(const cAlarm& a, AlarmLines& lines)
{
    Station& s = station();
    if (!IsSafePathComponent(a.m_TranslationFile) || !IsSafePathComponent(a.m_TypeCode)) {
        LogUnusablePath("type log", a.m_TranslationFile + "/" + a.m_TypeCode);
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
    lines.typeLogPath = folder + FormatVbDate(Now(), "YYYYMMDD_HHNNSS") + ".LOG";
    std::string line = FormatVbDate(a.m_TimeStamp, "YY-MM-DD") + ";" + FormatVbDate(a.m_TimeStamp, "HH:NN:SS") +
                       ";" + a.m_ProtocolType + ";" + a.m_TranslatedPrio + ";" + a.m_TranslatedIDCode + ";" +
                       a.m_TranslatedTypeCode + ";" + a.m_AlarmCodeToStore;
    BlankControlCharacters(line);
    lines.typeLog = line + "\r\n";
    lines.due |= AlarmLines::TypeLog;
}

void objectLogLine(const cAlarm& a, AlarmLines& lines)
{
    Station& s = station();
    const std::string folder = FindPathNoCase(s.DataPath + "LogFiles/Objects");
    lines.objectLogPath = folder + "/" + SafeFileName(a.m_TranslatedIDCode) + ".LOG";
    lines.objectLog =
        FormatAlarmLine(s.ObjectLogFileFormat, s.ObjectLogFileDateFormat, s.ObjectLogFileTimeFormat, a) + "\r\n";
    lines.due |= AlarmLines::ObjectLog;
}

} // namespace

std::string SafeFileName(std::string_view text)
{
    static constexpr std::array<unsigned char, 32> kUnsafe = {
        189, 167, '!', '"', '#', '@', 163, '$', 164, '%', '&', '/', '=', '?', '+', '\\',
        180, '`', '{', '[', ']', '}', '^', 168, '~', '\'', '*', ';', '-', ':', '<', '>'};
    std::string out(text);
    for (char& c : out) {
        // A control character (a CR or LF a sender sent) is no part of a
        // file name either.
        if (IsControlCharacter(c)) {
            c = '_';
            continue;
        }
        for (unsigned char u : kUnsafe)
            if (static_cast<unsigned char>(c) == u) {
                c = '_';
                break;
            }
    }
    return out;
}

bool PresentAlarm(const std::shared_ptr<cAlarm>& alarmPtr, const EventCircumstances& circumstances)
{
    if (!alarmPtr)
        return true;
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
    // The day line, the paging link and the message queue take the alarm as
    // these steps leave it: before its speech note, and not yet numbered for
    // its file.
    std::optional<cAlarm> presented;
    AlarmLines lines;
    runStep("alarm day line", [&] {
        presented.emplace(a);
        presented->m_FilePointer = 0;
        lines.day = FormatAlarmLine(s.AlarmFileFormat, s.AlarmDateFormat, s.AlarmTimeFormat, *presented);
        lines.due |= AlarmLines::Day;
    });
    runStep("speech note", [&] {
        if (a.m_MessageIsFollowedBySpeech)
            a.m_SIAStatus = a.m_SIAStatus.empty() ? GetLanguageText(1097)
                                                  : a.m_SIAStatus + " " + GetLanguageText(1097);
    });
    // The alarm log, type log and object log lines are those of the stored
    // alarm; all its lines are written when it is stored (a held alarm's
    // when its file is), a refused copy gets none.
    runStep("file number", [&] { GiveNewAlarmItsFileNumber(a); });
    runStep("alarm log", [&] {
        lines.alarmLog =
            FormatAlarmLine(s.AlarmLogFileFileFormat, s.AlarmLogFileDateFormat, s.AlarmLogFileTimeFormat, a);
        lines.due |= AlarmLines::AlarmLog;
    });
    runStep("type log", [&] {
        if (s.CreateTypeLogFiles)
            typeLogLine(a, lines);
    });
    runStep("object log", [&] {
        if (s.CreateObjectLogFiles)
            objectLogLine(a, lines);
    });
    // The paging link and the message queue get the alarm once it is stored
    // (or held to be written): a refused alarm, which its sender gives
    // again, must not leave the station twice. Its file records it as the
    // immediate send leaves it, passed on; a send that fails puts that right.
    const bool pagedAtOnce = s.NimbusDelayAndWaitForAck == 0 && !s.IsNetworkClient;
    NewAlarmStored storing = NewAlarmStored::Refused;
    bool refused = false;
    runStep("storing", [&] {
        const int16_t sentBefore = a.m_SentToNimbus;
        if (pagedAtOnce)
            a.m_SentToNimbus = VbTrue;
        storing = StoreNewAlarm(alarmPtr, std::move(lines), circumstances);
        refused = storing == NewAlarmStored::Refused;
        a.m_SentToNimbus = sentBefore;
    });
    // Refused: nothing of this copy stays. Kept in the lists, it would be
    // written by its next change beside the copy the sender gives again.
    // The step that stores may have failed before it was answered: then
    // nothing was refused either.
    if (storing == NewAlarmStored::Refused)
        return !refused;
    runStep("forwarding", [&] {
        cAlarm& shown = presented ? *presented : a;
        shown.m_SentToNimbus = a.m_SentToNimbus;
        ForwardNewAlarm(shown);
        a.m_SentToNimbus = shown.m_SentToNimbus;
        // Not delivered: the delayed sender tries again, after a restart too.
        // The client stations, which page nothing, keep what they were sent.
        if (pagedAtOnce && a.m_SentToNimbus == 0 && storing == NewAlarmStored::Stored && !a.WriteItsFile())
            ReportFileStep("alarm file", false, EventFilePath(a.m_FilePointer));
    });
    runStep("alarm list", [&] {
        s.AlarmCollection.push_back(alarmPtr);
        alarmViews().ShowAlarmInList("", alarmPtr, true, false);
    });
    runStep("trimming", [&] { TrimAlarmCollection(); });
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
    return true;
}

} // namespace orvane
