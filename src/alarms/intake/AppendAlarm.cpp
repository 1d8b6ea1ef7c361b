// The event intake: a raw event becomes a translated alarm with its status,
// its object's alive-test state updated, its reset pairing applied, and is
// then presented or held as a reset event that waits for its alarm.
#include "alarms/intake/AppendAlarm.h"

#include "alarms/presentation/PresentAlarm.h"
#include "alarms/intake/ResetMatching.h"
#include "alarms/intake/XmlFieldMapping.h"
#include "alarms/intake/ArrivalNote.h"
#include "alarms/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/EventStoreMemory.h"
#include "alarms/intake/IntakePort.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/intake/RecordEvents.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/FolderNotices.h"
#include "platform/files/ReadFile.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

namespace orvane {

namespace {

namespace TP = TranslationProtocol;

// The furthest a translation reads into a code: a start and a length, each
// an Integer of at most 32,767.
constexpr size_t CodePositionsRead = 2 * 32767;

// Cuts a text to what the intake can make of it: the first Read characters
// as they are (what a translation's positions reach, or what the alarm
// keeps), and MaxAlarmText characters after the blanks a trim takes from its
// front. A run of blanks at its front longer than Read is shortened to Read
// (a trim takes it whole either way, and no position reaches past it), and a
// text that goes on past the cut with more than blanks keeps one of those
// further characters, so that a trim from its end stops where it stopped in
// the whole text: past everything kept.
void cutText(std::string& text, size_t read)
{
    if (text.size() <= read)
        return;
    size_t lead = text.find_first_not_of(' ');
    if (lead == std::string::npos) {
        text.resize(read);
        text.shrink_to_fit();
        return;
    }
    if (lead > read) {
        text.erase(read, lead - read);
        lead = read;
    }
    const size_t keep = std::max(read, lead + MaxAlarmText);
    if (text.size() <= keep)
        return;
    const size_t further = text.find_first_not_of(' ', keep);
    const char stand = further == std::string::npos ? ' ' : text[further];
    text.resize(keep);
    if (further != std::string::npos)
        text.push_back(stand);
    text.shrink_to_fit();
}

// What one call learns while it walks the translations.
struct CallState {
    explicit CallState(const EventCircumstances& Circumstances) : circumstances(Circumstances) {}
    const EventCircumstances& circumstances;
    std::shared_ptr<cTranslate> current;
    std::shared_ptr<cTranslate> lastTried;
    std::shared_ptr<cTranslate> foundTranslation;
    std::shared_ptr<cIDCode> matched;
    bool found = false;
    bool holdAsReset = false;
    bool resetTargetInService = false;
    bool useTypeCodes = false;
};

bool isOwnEvent(const AppendAlarmArgs& a)
{
    return toUpperCp1252(a.ProtocolType) == "ORVANE";
}

// An object is in service now: its events are only logged.
bool inServiceNow(const cIDCode& obj, VbDate now)
{
    switch (obj.m_ServiceMode) {
    case LoggingOnly:
        return true;
    case LoggingOnlyPeriod:
        return obj.m_ServicePeriodBegin < now && now < obj.m_ServicePeriodEnd;
    case LoggingOnlyUntilEnd:
        return obj.m_ServicePeriodEnd > now;
    default:
        return false;
    }
}

// The caller-id rules of the object match (only with MatchCLIDIfExisting).
bool originatorAccepts(const cIDCode& obj, const AppendAlarmArgs& a, const cAlarm& alarm)
{
    if (!station().MatchCLIDIfExisting)
        return true;
    if (a.Originator == GetLanguageText(1060))
        return obj.m_Originator.empty();
    if (a.Originator.empty())
        return obj.m_Originator.empty() || !obj.m_MatchCLIDToAcceptMessage;
    if (obj.m_Originator.empty() || !obj.m_MatchCLIDToAcceptMessage)
        return true;
    return obj.m_Originator == alarm.m_Originator;
}

// A port's reset type text as the Integer type code of a generated event;
// false when the text is empty, not a number or out of range.
bool resetTypeFromText(const std::string& text, int16_t& out)
{
    if (!IsNumericText(text))
        return false;
    return TryCInt(Val(text), out);
}

void logAliveTestChange(const char* which, const cIDCode& obj, int16_t test)
{
    if (!station().AliveTestDebug)
        return;
    WriteLog(std::string(which) + " was changed by incoming event '" + obj.m_IdCode + "' to " +
                 FormatVbDate(obj.GetNextAliveTestExpirationTime(test), "General Date"),
             LogNormal, LogKind::Station);
}

void notifyObjectChanged(const std::shared_ptr<cTranslate>& translation,
                         const std::shared_ptr<cIDCode>& obj)
{
    Station& s = station();
    ObjectStateChanged(translation, obj);
    alarmViews().UpdateTranslationTreeIcons();
    if (s.IsNetworkServer && s.SendIDCodeStateToClients)
        s.SendIDCodeStateToClients(2, -1, translation, obj);
}

// The reset event of an expired alive test 1, generated when its object
// reports again.
void generateAliveTestReset(const AppendAlarmArgs& a, const cIDCode& obj,
                            const std::shared_ptr<cTranslate>& translation, const EventCircumstances& c)
{
    IntakePort* port = a.PortObject;
    if (!port)
        return;
    const int16_t kind = a.TranslationNumberToUse;
    const std::string& text = kind == TP::SIA         ? port->m_CLIdTranslatedSIAAliveTestTypeReset
                              : kind == TP::ContactID ? port->m_CLIdTranslatedContactIDAliveTestTypeReset
                                                      : port->m_CLIdTranslatedDefaultAliveTestTypeReset;
    int16_t resetType = 0;
    if (!resetTypeFromText(text, resetType))
        return;
    AppendAlarmArgs r;
    r.ProtocolType = a.ProtocolType;
    r.DefaultPrio = -1;
    r.DefaultType = resetType;
    r.Originator = a.Originator;
    r.ObjectID = a.ObjectID;
    if (kind == TP::SIA || kind == TP::ContactID) {
        r.AlarmTime = Now();
        r.DefaultAlarmCode = a.DefaultAlarmCode;
        r.ExtraText = a.ExtraText;
        r.PortObject = a.PortObject;
        r.TranslationNumberToUse = kind;
        r.SpecificTranslationToUse = a.SpecificTranslationToUse;
        r.LineCardNumber = a.LineCardNumber;
    } else {
        r.AlarmTime = a.AlarmTime;
        r.DefaultAlarmCode = GeneratedAlarmCode(
            obj.m_IdCode, text, translation->m_IdCode_Format_StartPos, translation->m_IdCode_Format_Length,
            translation->m_TypeCode_Format_StartPos, translation->m_TypeCode_Format_Length);
        r.PortObject = nullptr;
        r.TranslationNumberToUse = 0;
        r.SpecificTranslationToUse = translation;
        r.ForcedTypeCode = text;
    }
    // The journal learns first that the object's failed test is over, with
    // the number and time of its reset: a kill before the reset is stored
    // leaves the test failed (the event, given again, resets it), a kill
    // after it leaves the test over (a later event does not reset it again).
    JournalEventAlarmOnItsWay(*translation, obj, obj, PeekNextAlarmId(), r.AlarmTime, r.ProtocolType);
    ProcessEvent(r, c.SetOff());
}

// Rules that apply at the moment an object matches: its last event, the
// reset of its expired alive test 1, its service mode.
void rulesAtMatch(const AppendAlarmArgs& a, cAlarm& alarm, const std::shared_ptr<cIDCode>& obj,
                  const std::shared_ptr<cTranslate>& translation, const EventCircumstances& c)
{
    Station& s = station();
    obj->m_LastIncomingEvent = Now();
    if (obj->m_AliveTestIntervalHasExceeded && alarm.m_TypeCode != Str(s.AliveTest2Type)) {
        obj->m_AliveTestIntervalHasExceeded = false;
        generateAliveTestReset(a, *obj, translation, c);
    }
    if (inServiceNow(*obj, Now()))
        alarm.m_Status = Closed;
}

// Examines the objects that the scan of one translation looks at up to and
// including position `limit`: does one of them name this event's ID code as
// its reset ID code?
void checkResetTargets(const cTranslate& tr, const std::string& key, size_t limit, CallState& st)
{
    // The objects that name the event's ID code as their reset ID code, by
    // the translation's index, as far as the scan reaches.
    const std::vector<int32_t>& targets = tr.PositionsWithResetIdCodeKey(key);
    if (targets.empty() || static_cast<size_t>(targets.front()) > limit)
        return;
    st.holdAsReset = true;
    const VbDate now = Now();
    for (const int32_t i : targets) {
        if (static_cast<size_t>(i) > limit || st.resetTargetInService)
            break;
        const auto& obj = tr.m_IdCodes[static_cast<size_t>(i)];
        if (obj && inServiceNow(*obj, now))
            st.resetTargetInService = true;
    }
}

// Reads one key of an INI-syntax data file with the buffer of the original
// reader (at most bufferSize - 1 characters). An empty key is never found.
std::string readDataFile(std::string_view section, const std::string& key, const std::string& def,
                         const std::string& file, size_t bufferSize)
{
    if (key.empty() || file.empty())
        return def.substr(0, bufferSize - 1);
    return GetPrivateProfileString(section, key, def, file, bufferSize);
}

std::string dataCodeFile(const cTranslate& tr)
{
    return FindPathNoCase(station().DataPath + "Settings/" + tr.m_FileName + ".DataCode");
}

// The SIA zone-name file of an ID code; "" when the code cannot name a
// folder under Information/SIA.
std::string zoneFile(const std::string& idCode)
{
    if (!IsSafePathComponent(idCode) || idCode.empty()) {
        LogUnusablePath("Zones.SIA", idCode);
        return {};
    }
    return FindPathNoCase(station().DataPath + "Information/SIA/" + idCode + "/Zones.SIA");
}

void translateSiaDataCode(const AppendAlarmArgs& a, cAlarm& alarm, const cTranslate& tr)
{
    const std::string file = dataCodeFile(tr);
    std::string value;
    const std::string& bt = a.SIABlockType;
    if (bt == "N" || bt == "O") {
        value = readDataFile("Event", alarm.m_TypeCode, alarm.m_TypeCode, file, 256);
        alarm.m_SIAStatus = GetLanguageText(bt == "N" ? 1049 : 1050);
    } else if (bt == "E") {
        value = readDataFile("Environmental", alarm.m_TypeCode, alarm.m_TypeCode, file, 256);
        alarm.m_SIAStatus = GetLanguageText(1051);
    } else if (bt == "A") {
        alarm.m_SIAStatus = GetLanguageText(1052);
    }
    const std::string prioText = TrimSpaces(GetField(value, 2, ";"));
    alarm.m_TranslatedTypeCode = GetField(value, 0, ";");
    std::string reset = GetField(value, 1, ";");
    reset.erase(0, reset.find_first_not_of(' ') == std::string::npos ? reset.size() : reset.find_first_not_of(' '));
    alarm.m_ResetTypeCode = toUpperCp1252(reset);

    alarm.m_SIAModifier.clear();
    for (int i = 0;; ++i) {
        const std::string field = GetField(a.SIAModifier, i, ",");
        if (field.empty())
            break;
        if (!alarm.m_SIAModifier.empty())
            alarm.m_SIAModifier += ",";
        const std::string code = field.substr(0, 2);
        alarm.m_SIAModifier += readDataFile("Modifiers", code, code, file, 128);
        alarm.m_SIAModifier += field.size() > 2 ? field.substr(2) : std::string();
    }
    if (!a.SIAPrefixText.empty())
        alarm.m_SIAModifier += " ^" + a.SIAPrefixText + "^";

    alarm.m_SIAAddress = a.DefaultAlarmCode.size() > 2 ? a.DefaultAlarmCode.substr(2) : std::string();
    const std::string zones = zoneFile(alarm.m_IdCode);
    if (!zones.empty()) {
        std::string name = readDataFile(alarm.m_TypeCode, alarm.m_SIAAddress, "", zones, 256);
        if (name.empty())
            name = readDataFile("General", alarm.m_SIAAddress, alarm.m_SIAAddress, zones, 256);
        alarm.m_SIAAddress = name;
    }
    if (!a.SIASuffixText.empty())
        alarm.m_SIAAddress += " ^" + a.SIASuffixText + "^";
    if (!prioText.empty())
        alarm.m_TranslatedPrio = NumberText(Val(prioText));
}

void translateContactIdCode(const std::string& work, cAlarm& alarm, const cTranslate& tr)
{
    if (tr.m_TypeCode_Format_Length > 0) {
        alarm.m_TypeCode = VbMid(work, tr.m_TypeCode_Format_StartPos, tr.m_TypeCode_Format_Length);
        alarm.m_TranslatedTypeCode = alarm.m_TypeCode;
    }
    const std::string group = tr.m_Group_Format_StartPos > 0
                                  ? VbMid(work, tr.m_Group_Format_StartPos, tr.m_Group_Format_Length)
                                  : std::string();
    const std::string zone = tr.m_Zone_Format_StartPos > 0
                                 ? VbMid(work, tr.m_Zone_Format_StartPos, tr.m_Zone_Format_Length)
                                 : std::string();
    const std::string value = readDataFile("Event", alarm.m_TypeCode, alarm.m_TypeCode, dataCodeFile(tr), 256);
    if (value.empty())
        return;
    alarm.m_TranslatedTypeCode = GetField(value, 0, ";");
    const std::string kind = toUpperCp1252(GetField(value, 1, ";"));
    const std::string prioText = TrimSpaces(GetField(value, 2, ";"));
    const std::string& q = alarm.m_Prio;
    if (kind == "U") {
        if (q == "1")
            alarm.m_SIAStatus = GetLanguageText(1202);
        else if (q == "3")
            alarm.m_SIAStatus = GetLanguageText(1203);
        else if (q == "6")
            alarm.m_SIAStatus = GetLanguageText(1204);
        alarm.m_SIAAddress = GetLanguageText(1205) + group + "/" + GetLanguageText(1207) + zone;
    } else if (kind == "Z") {
        if (q == "1" || q == "E")
            alarm.m_SIAStatus = GetLanguageText(1200);
        else if (q == "3" || q == "R")
            alarm.m_SIAStatus = GetLanguageText(1201);
        else if (q == "6" || q == "P")
            alarm.m_SIAStatus = GetLanguageText(1204);
        alarm.m_SIAAddress = GetLanguageText(1205) + group + "/" + GetLanguageText(1206) + zone;
    }
    if (IsNumericText(q) && Val(q) == 1)
        alarm.m_ResetTypeCode = "*";
    if (!prioText.empty())
        alarm.m_TranslatedPrio = NumberText(Val(prioText));
}

void translateTypeCode(const AppendAlarmArgs& a, const std::string& work, cAlarm& alarm,
                       const cTranslate& tr, bool found)
{
    if (alarm.m_TypeCode.empty() || found) {
        if (tr.m_TypeCode_Format_Length > 0) {
            const std::string& src =
                (a.TranslationNumberToUse == TP::SMS && !a.Originator.empty()) ? a.DefaultAlarmCode : work;
            alarm.m_TypeCode = VbMid(src, tr.m_TypeCode_Format_StartPos, tr.m_TypeCode_Format_Length);
            alarm.m_TranslatedTypeCode = alarm.m_TypeCode;
        }
    } else {
        alarm.m_TranslatedTypeCode = alarm.m_TypeCode;
    }
    if (!a.ForcedTypeCode.empty()) {
        alarm.m_TypeCode = a.ForcedTypeCode;
        alarm.m_TranslatedTypeCode = alarm.m_TypeCode;
    }
    for (const cTypeCode& tc : tr.m_TypeCodes) {
        if (tc.m_TypeCode == alarm.m_TypeCode) {
            alarm.m_TranslatedTypeCode = tc.m_Name;
            alarm.m_ResetTypeCode = tc.m_ResetTypeCode;
            alarm.m_TranslatedPrio = Str(tc.m_Prio);
            break;
        }
    }
}

// The first line of the object's information file.
void readObjectInformation(cAlarm& alarm, const cTranslate& tr)
{
    if (station().IsNetworkClient)
        return;
    if (!IsSafePathComponent(tr.m_FileName) || !IsSafePathComponent(alarm.m_IdCode) ||
        alarm.m_IdCode.empty()) {
        LogUnusablePath("Information", tr.m_FileName + "/" + alarm.m_IdCode);
        return;
    }
    std::string text;
    if (!ReadWholeFile(station().DataPath + "Information/" + tr.m_FileName + "/" + alarm.m_IdCode + ".TXT", text))
        return;
    const size_t end = text.find_first_of("\r\n");
    alarm.m_ObjectInformation = text.substr(0, end);
}

// One translation of the walk: the object scan and the code translation.
void tryTranslation(const AppendAlarmArgs& a, const std::string& work, cAlarm& alarm, CallState& st,
                    bool alwaysApplyDefaultPrio)
{
    Station& s = station();
    const auto tr = st.current;
    alarm.m_TranslationFile = tr->m_FileName;
    alarm.m_IdCode = VbMid(work, tr->m_IdCode_Format_StartPos, tr->m_IdCode_Format_Length);
    alarm.m_TranslatedIDCode = alarm.m_IdCode;

    // Object scan: the first object whose ID code (zero-trimmed, capitals)
    // equals the event's and whose caller-id rule accepts the event.
    const std::string key = tr->IdCodeKey(alarm.m_IdCode);
    size_t matchPos = tr->m_IdCodes.size();
    for (int32_t pos : tr->PositionsWithIdCodeKey(key)) {
        const auto& obj = tr->m_IdCodes[static_cast<size_t>(pos)];
        if (obj && originatorAccepts(*obj, a, alarm)) {
            matchPos = static_cast<size_t>(pos);
            break;
        }
    }
    // Every object examined up to the match may name this event as its reset.
    if (s.UnAssociatedResetEventsTimeout > 0 && !tr->m_IdCodes.empty())
        checkResetTargets(*tr, key, std::min(matchPos, tr->m_IdCodes.size() - 1), st);

    if (matchPos < tr->m_IdCodes.size()) {
        const auto obj = tr->m_IdCodes[matchPos];
        alarm.m_ZeroTrim = tr->m_ZeroTrim;
        alarm.m_TranslatedMapName = TrimSpaces(obj->m_MapName);
        alarm.m_TranslatedIDCode = obj->m_ObjectName;
        alarm.m_Customer = obj->m_Customer;
        alarm.m_ResetIdCode = obj->m_ResetIdCode;
        readObjectInformation(alarm, *tr);
        rulesAtMatch(a, alarm, obj, tr, st.circumstances);
        notifyObjectChanged(tr, obj);
        st.foundTranslation = tr;
        st.matched = obj;
        st.found = true;
    }

    if (tr->m_Prio_Format_Length > 0 && (st.found || !alwaysApplyDefaultPrio)) {
        alarm.m_Prio = VbMid(work, tr->m_Prio_Format_StartPos, tr->m_Prio_Format_Length);
        alarm.m_TranslatedPrio = alarm.m_Prio;
    }

    st.useTypeCodes = false;
    if (isOwnEvent(a))
        st.useTypeCodes = true;
    else if (a.TranslationNumberToUse == TP::SIA)
        translateSiaDataCode(a, alarm, *tr);
    else if (a.TranslationNumberToUse == TP::ContactID)
        translateContactIdCode(work, alarm, *tr);
    else
        st.useTypeCodes = true;
    if (st.useTypeCodes)
        translateTypeCode(a, work, alarm, *tr, st.found);

    st.lastTried = tr;
}

// Alive-test restarts by the event of a matched object (step 21).
void restartAliveTests(const AppendAlarmArgs& a, cAlarm& alarm, CallState& st)
{
    Station& s = station();
    const auto& obj = st.matched;
    bool changed = false;
    const double prio = Val(alarm.m_TranslatedPrio);
    if (s.AliveTest2ResetTimerPrio != 9999 && prio == s.AliveTest2ResetTimerPrio &&
        obj->AliveTestIsToBeUsed(2)) {
        obj->CalculateNextAliveTestTime(2, obj->m_LastIncomingEvent);
        logAliveTestChange("AliveTest2", *obj, 2);
        if (obj->m_AliveTest2IntervalHasExceeded) {
            obj->m_AliveTest2IntervalHasExceeded = false;
            const auto& tr = st.lastTried;
            const std::string type = Str(s.AliveTest2TypeReset);
            AppendAlarmArgs r;
            r.AlarmTime = a.AlarmTime;
            r.ProtocolType = a.ProtocolType;
            r.DefaultPrio = -1;
            r.DefaultType = s.AliveTest2TypeReset;
            r.DefaultAlarmCode =
                GeneratedAlarmCode(obj->m_IdCode, type, tr->m_IdCode_Format_StartPos, tr->m_IdCode_Format_Length,
                                   tr->m_TypeCode_Format_StartPos, tr->m_TypeCode_Format_Length);
            r.Originator = a.Originator;
            r.ObjectID = a.ObjectID;
            r.TranslationNumberToUse = 0;
            r.SpecificTranslationToUse = tr;
            r.ForcedTypeCode = type;
            // As for the reset of alive test 1 (generateAliveTestReset).
            JournalEventAlarmOnItsWay(*st.foundTranslation, *obj, *obj, PeekNextAlarmId(), r.AlarmTime,
                                      r.ProtocolType);
            AppendAlarm(r);
        }
        alarm.m_Status = Closed;
        alarmViews().UpdateTranslationTreeIcons();
        changed = true;
    } else if (obj->AliveTestIsToBeUsed(1)) {
        obj->CalculateNextAliveTestTime(1, obj->m_LastIncomingEvent);
        logAliveTestChange("AliveTest", *obj, 1);
        changed = true;
    }
    if (changed)
        notifyObjectChanged(st.foundTranslation, obj);
}

// Offers the held reset events to the alarms presented so far; those that
// now reset one are presented and leave the collection. Only an alarm that
// has come to wait for its reset since an event was held can be reset by
// it, so the events held under the keys of such alarms are all that need
// asking, in the order they were held.
void releaseMatchedHeldEvents(const EventCircumstances& c)
{
    auto& held = station().UnAssociatedResetEvents;
    while (held.Touched()) {
        for (const HeldResetEventList::Ticket ticket : held.TakeDue()) {
            const HeldResetEventList::value_type* entry = held.Find(ticket);
            if (!entry)
                continue;
            const std::shared_ptr<cAlarm> x = *entry;
            if (x && ApplyResetToEarlierAlarms(*x)) {
                x->m_Files.held = false;
                PresentAlarm(x, c);
                held.Remove(ticket);
            }
        }
    }
}

} // namespace

IntakeAnswer ProcessEvent(const AppendAlarmArgs& a, const EventCircumstances& c)
{
    // The settings files the event reads (several keys of the main one)
    // are read once for it, and what the system told of changed names in
    // the data folder once, before its first file is touched (a change
    // between two events is seen by the second).
    SettingsReadScope settings;
    const FolderNoticesOnce notices;
    Station& s = station();
    IntakePort* port = a.PortObject;
    const int16_t kind = a.TranslationNumberToUse;
    auto alarmPtr = NewAlarmInBlocks();
    cAlarm& alarm = *alarmPtr;

    // Fields taken from the call.
    alarm.m_AlarmId = GetNextAlarmId();
    std::string work = a.DefaultAlarmCode;
    alarm.m_AlarmCode = work;
    // The texts nothing reads before they are cut to what the alarm keeps
    // (CutAlarmTexts below) are taken as far as it keeps them: a sender's
    // text of a megabyte is not copied again and again to be cut.
    alarm.m_ExtraText = AlarmTextCut(a.ExtraText);
    alarm.m_SIADataCode = a.DefaultAlarmCode.substr(0, 2);
    alarm.m_TimeStamp = a.AlarmTime;
    alarm.m_Originator = a.Originator;
    alarm.m_LineCardNumber = a.LineCardNumber;
    alarm.m_RawAlarmCode = AlarmTextCut(a.RawAlarmCode);
    alarm.m_URL = a.URL;
    if (port) {
        alarm.m_PortDescription = port->m_PortDescription;
        if (!a.LineCardNumber.empty())
            alarm.m_PortDescription += " (" + a.LineCardNumber + ")";
    }
    // Every event gets its arrival time, port or not: the age limit and the
    // time-outs of held reset events count from it.
    alarm.m_ArrivedTime = c.arrivedAt ? *c.arrivedAt : Now();

    // Priority and type code.
    if (a.DefaultPrio >= 0)
        alarm.m_Prio = Str(a.DefaultPrio);
    else if (!port || port->m_DefaultPrio < 0)
        alarm.m_Prio = ReadMainIniString("General", "NonTextDefaultPrio", "");
    else
        alarm.m_Prio = Str(port->m_DefaultPrio);
    const bool alwaysApplyDefaultPrio =
        Val(ReadMainIniString("General", "AlwaysApplyNonTextDefaultPrio", "0")) != 0;
    if (a.DefaultType >= 0)
        alarm.m_TypeCode = Str(a.DefaultType);

    // The code text kept for lists and logs.
    std::string stored =
        a.ExtraText.empty() ? std::string(AlarmTextCut(work)) : CutTrimmedJoin(work, a.ExtraText);
    ReplaceAll(stored, ";", ":");
    alarm.m_AlarmCodeToStore = std::move(stored);

    // An SMS whose sender is the object's ID code.
    if (kind == TP::SMS && !a.Originator.empty() && port && port->m_UseSenderAsIDCode) {
        std::string text = work;
        if (!a.ExtraText.empty())
            text += " " + a.ExtraText;
        else
            alarm.m_ExtraText = work;
        alarm.m_AlarmCodeToStore = text;
        alarm.m_AlarmCode = a.Originator;
        work = a.Originator;
    }

    if (kind == TP::ContactID)
        work = toUpperCp1252(work);

    if (kind == TP::SIA) {
        std::string extra = TrimSpaces(a.ExtraText);
        if (!a.ExtraText.empty())
            extra += " ";
        extra += a.SIAPrefixText;
        const bool hadText = !extra.empty();
        extra = TrimSpaces(extra);
        if (hadText)
            extra += " ";
        extra += a.SIASuffixText;

        std::string siaStored = "#" + a.ObjectID + "\\" + a.SIABlockType + a.SIAModifier;
        if (!a.SIAPrefixText.empty())
            siaStored += "^" + a.SIAPrefixText + "^";
        siaStored += a.DefaultAlarmCode;
        if (!a.SIASuffixText.empty())
            siaStored += "^" + a.SIASuffixText + "^";
        if (a.SIABlockType != "A" && !a.ExtraText.empty())
            siaStored += "\\A" + a.ExtraText;
        else
            siaStored += a.ExtraText;

        alarm.m_AlarmCodeToStore = siaStored;
        alarm.m_IdCode = a.ObjectID;
        alarm.m_TypeCode = alarm.m_SIADataCode;
        alarm.m_ExtraText = extra;
        alarm.m_RawAlarmCode = AlarmTextCut(a.RawAlarmCode);
        if (port && a.SIABlockType == "N")
            alarm.m_Prio = Str(port->m_DefaultSIAPrioN);
        else if (port && a.SIABlockType == "O")
            alarm.m_Prio = Str(port->m_DefaultSIAPrioO);
        work = a.ObjectID;
    }

    alarm.m_TranslatedPrio = alarm.m_Prio;
    alarm.m_TranslatedTypeCode = alarm.m_TypeCode;
    if (!(isOwnEvent(a) && a.DefaultType == s.SIADecodeErrorType))
        alarm.m_TranslatedIDCode = alarm.m_IdCode;
    alarm.m_ProtocolType = a.ProtocolType;

    const char* before = kind == TP::SOSXMLv4          ? "SOSAccessV4_BeforeTranslation"
                         : kind == TP::VirtualReceiver ? "VirtualReceiver_BeforeTranslation"
                         : kind == TP::MultiComXML     ? "MulticomXML_BeforeTranslation"
                                                       : nullptr;
    if (before) {
        ApplyXMLFieldMapping(port, alarm, before, a.XMLDocument);
        work = alarm.m_AlarmCode;
    }

    CallState st(c);
    if (a.IsAConfirmationSMS) {
        // An SMS that acknowledges an alarm sent out earlier: no translation.
        alarm.m_Status = Reset;
        alarm.m_AlarmCodeToStore = GetField(a.ExtraText, 0, "|");
        alarm.m_ProtocolType = GetField(a.ExtraText, 1, "|");
        alarm.m_TranslatedPrio = GetField(a.ExtraText, 2, "|");
        alarm.m_TranslatedTypeCode = GetField(a.ExtraText, 3, "|");
        alarm.m_TranslatedIDCode = GetField(a.ExtraText, 4, "|");
        alarm.m_ExtraText = GetLanguageText(1098);
        if (port)
            alarm.m_TranslatedPrio = Str(port->m_DefaultNimbusAckSMSPrio);
        alarm.m_Originator = a.Originator;
    } else {
        // The walk over the translations.
        if (!port && !s.DefaultTranslation)
            s.DefaultTranslation = std::make_shared<cTranslate>();  // start-up makes it; be sure
        std::shared_ptr<cTranslate> first =
            a.SpecificTranslationToUse ? a.SpecificTranslationToUse : GetNextTranslation(port, kind, nullptr);
        if (first && first->m_Padding_Count > 0 &&
            static_cast<int>(work.size()) < first->m_Padding_Count)
            work.insert(0, static_cast<size_t>(first->m_Padding_Count) - work.size(),
                        static_cast<char>(first->m_Padding_Character));
        st.current = first;
        while (st.current && !st.found) {
            tryTranslation(a, work, alarm, st, alwaysApplyDefaultPrio);
            st.current = a.SpecificTranslationToUse ? nullptr : GetNextTranslation(port, kind, st.current);
        }

        if (kind == TP::CLID && !st.found && port) {
            alarm.m_TranslatedTypeCode = port->m_CLIdUnknownIDCodeAliveTestType;
            alarm.m_TypeCode = alarm.m_TranslatedTypeCode;
            alarm.m_TranslatedPrio = NumberText(Val(port->m_CLIdUnknownIDCodeAliveTestPrio));
        }
        if ((kind == TP::SMS || kind == TP::Googol || kind == TP::Text) &&
            alarm.m_TranslatedIDCode == alarm.m_IdCode) {
            alarm.m_ExtraText = alarm.m_AlarmCodeToStore;
            alarm.m_TranslatedIDCode.clear();
            if (kind != TP::SMS)
                alarm.m_TranslatedTypeCode.clear();
        }
        if (isOwnEvent(a) && port) {
            alarm.m_TranslatedTypeCode += " (" + port->m_PortDescription + ")";
            if (!a.LineCardNumber.empty())
                alarm.m_TranslatedTypeCode += " (" + a.LineCardNumber + ")";
        }
        const char* after = kind == TP::SOSXMLv4          ? "SOSAccessV4_AfterTranslation"
                            : kind == TP::VirtualReceiver ? "VirtualReceiver_AfterTranslation"
                            : kind == TP::MultiComXML     ? "MulticomXML_AfterTranslation"
                                                          : nullptr;
        if (after)
            ApplyXMLFieldMapping(port, alarm, after, a.XMLDocument);

        // Status rules.
        if (Val(alarm.m_TranslatedPrio) == -1)
            alarm.m_Status = Closed;
        if (st.found)
            restartAliveTests(a, alarm, st);
        if (alarm.m_Status == New && (!alarm.m_ResetTypeCode.empty() || !alarm.m_ResetIdCode.empty()))
            alarm.m_Status = WaitingForReset;
    }

    // From here on the alarm holds what its file will: the reset matching,
    // the lists, the lines and the file all see the same texts, and the
    // memory an alarm takes follows what is kept, not what a sender sent.
    CutAlarmTexts(alarm);

    alarm.m_TranslationNumberToUse = kind;
    alarm.m_IsAConfirmationSMS = a.IsAConfirmationSMS;
    alarm.m_TranslationIsOk = st.found;
    alarm.m_MessageIsFollowedBySpeech = a.MessageIsFollowedBySpeech;

    if (!a.IsAConfirmationSMS) {
        if (ApplyResetToEarlierAlarms(alarm))
            st.holdAsReset = false;
        if (st.resetTargetInService) {
            alarm.m_Status = Closed;
            st.holdAsReset = false;
        }
        if (st.holdAsReset) {
            // Presented before a kill: it was taken then.
            if (!RecordEvents::Present(alarm))
                return IntakeAnswer::Kept;
            return HoldResetEvent(alarmPtr, c) ? IntakeAnswer::Kept : IntakeAnswer::Refused;
        }
    }
    // An event its record made and presented before a kill is not
    // presented again when the record is decoded again.
    if (!RecordEvents::Present(alarm))
        return IntakeAnswer::Kept;
    if (!c.setOff && c.storeAhead)
        c.storeAhead->OwnAlarm(alarmPtr.get());
    const bool kept = PresentAlarm(alarmPtr, c);
    // What the event sets off (released held reset events) was taken
    // already and is held to be written, never refused.
    releaseMatchedHeldEvents(c.SetOff());
    return kept ? IntakeAnswer::Kept : IntakeAnswer::Refused;
}

IntakeAnswer AppendAlarm(const AppendAlarmArgs& args)
{
    EventCircumstances c;
    c.mayBeRefused = args.MayBeRefused;
    return AppendAlarm(args, c);
}

IntakeAnswer AppendAlarm(const AppendAlarmArgs& args, const EventCircumstances& c)
{
    if (const auto& hook = AppendAlarmHookForTests())
        return hook(args);
    // While the stored alarms load, the event is noted and presented once
    // they are all there; its port answers as for one presented now.
    switch (NoteArrivalWhileHeld(args, c.mayBeRefused)) {
    case Arrival::Taken: return IntakeAnswer::Kept;
    case Arrival::Refused: return IntakeAnswer::Refused;
    case Arrival::GoesOn: break;
    }
    return ProcessEvent(args, c);
}

void CutArrivalTexts(AppendAlarmArgs& a)
{
    // A code is read at a translation's positions; the other texts as far
    // as the alarm keeps them.
    for (std::string* code : {&a.DefaultAlarmCode, &a.Originator, &a.ObjectID})
        cutText(*code, CodePositionsRead);
    for (std::string* text : {&a.ProtocolType, &a.LineCardNumber, &a.ForcedTypeCode, &a.RawAlarmCode,
                              &a.SIABlockType, &a.SIAPrefixText, &a.SIASuffixText, &a.URL})
        cutText(*text, MaxAlarmText);
    if (!a.IsAConfirmationSMS) {
        cutText(a.ExtraText, MaxAlarmText);
    } else if (a.ExtraText.size() > MaxAlarmText) {
        // An acknowledgement SMS gives its alarm the first five fields of its
        // extra text and nothing else of it.
        std::string fields;
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                fields += '|';
            fields += AlarmTextCut(GetField(a.ExtraText, i, "|"));
        }
        a.ExtraText = std::move(fields);
    }
}

void ReleaseHeldResetEvents()
{
    Station& s = station();
    if (s.IsNetworkClient || s.UnAssociatedResetEventsTimeout <= 0)
        return;
    HeldResetEventList& held = s.UnAssociatedResetEvents;
    if (held.empty() || held.ReleaseJob.Running())
        return;
    const int64_t timeoutMs = static_cast<int64_t>(s.UnAssociatedResetEventsTimeout) * 1000;
    // The events that reset an alarm now, and those whose time is up, in
    // the order they were held; many at once are presented a slice at a
    // time. A stop between two slices leaves the others held (on disk) for
    // the next start.
    auto due = std::make_shared<std::vector<HeldResetEventList::Ticket>>(held.TakeDue(DateMs(Now()) - timeoutMs));
    if (due->empty())
        return;
    auto next = std::make_shared<size_t>(0);
    held.ReleaseJob.Start([due, next, timeoutMs](SliceBudget& budget) {
        HeldResetEventList& list = station().UnAssociatedResetEvents;
        while (*next < due->size()) {
            if (budget.Spent())
                return false;
            const HeldResetEventList::Ticket ticket = (*due)[(*next)++];
            const HeldResetEventList::value_type* entry = list.Find(ticket);
            if (!entry)
                continue;  // released meanwhile by an alarm that came
            const std::shared_ptr<cAlarm> x = *entry;
            // Both tests always run: an event whose time is up still resets
            // what it matches before it is presented.
            const bool matched = x && ApplyResetToEarlierAlarms(*x);
            const bool timedOut = x && DateMs(x->m_ArrivedTime) + timeoutMs < DateMs(Now());
            if (!x || matched || timedOut) {
                list.Remove(ticket);
                if (x) {
                    x->m_Files.held = false;
                    PresentAlarm(x);
                }
            }
        }
        return true;
    });
}

} // namespace orvane

namespace orvane {

std::string GeneratedAlarmCode(std::string_view idCode, std::string_view typeCode, int16_t idStart,
                               int16_t idLength, int16_t typeStart, int16_t typeLength)
{
    std::string code(80, ' ');
    auto put = [&code](std::string_view text, int start, int length) {
        if (start < 1 || start > 80 || length <= 0)
            return;
        const size_t n = std::min({static_cast<size_t>(length), text.size(), code.size() - (static_cast<size_t>(start) - 1)});
        code.replace(static_cast<size_t>(start) - 1, n, text.substr(0, n));
    };
    put(idCode, idStart, idLength);
    put(typeCode, typeStart, typeLength);
    const size_t last = code.find_last_not_of(' ');
    code.erase(last == std::string::npos ? 0 : last + 1);
    for (char& c : code)
        if (c == ' ')
            c = '0';
    return code;
}

} // namespace orvane
