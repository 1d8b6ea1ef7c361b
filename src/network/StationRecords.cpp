/*
 * Converts alarms, alarm objects, type codes, whole translations and the port tree into message
 * payloads and back, on top of the Append functions and PayloadReader. Records are purely
 * positional, so a writer and its reader must list the same fields in the same order, and a list
 * is preceded by its count, except for the port tree, which runs to the end of the payload. Apart
 * from the port tree reader, the readers fill a local value and hand it over once the reader is
 * still Ok at the end, so a damaged payload does not leave half a record behind. A translation can
 * be written in portions through TranslationPayloadMaker or in one go.
 */
#include "network/StationRecords.h"

#include "alarms/cAlarm.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "lists/TranslationTreeModel.h"

#include <algorithm>

namespace orvane {

namespace {

// True goes out as FF FF. DecodeBoolean takes any nonzero Integer as true.
int16_t boolean(bool value) { return value ? -1 : 0; }

} // namespace

// ---- alarm ----------------------------------------------------------------

void AppendNetworkAlarmRecord(std::string& Out, const cAlarm& a)
{
    // The order of these lines is the wire format. A field added here must be added at the same
    // place in ReadNetworkAlarmRecord and also in AssignCarriedAlarmFields, or it is read and then
    // dropped. With all texts empty a record takes 102 bytes: 48 for the numbers and dates in
    // front, 50 for 25 text lengths and 4 for m_AlarmId. AppendLong turns a negative m_FilePointer
    // or m_AlarmId into 0.
    AppendLong(Out, a.m_FilePointer);
    AppendInteger(Out, boolean(a.m_IsStored));
    AppendInteger(Out, a.m_Status);
    AppendInteger(Out, a.m_Repeated);
    AppendInteger(Out, a.m_SentToNimbus);
    AppendDateTime(Out, a.m_TimeStamp);
    AppendDateTime(Out, a.m_AckedTime);
    AppendDateTime(Out, a.m_ArrivedTime);
    AppendString16(Out, a.m_AlarmCodeToStore);
    AppendString16(Out, a.m_AlarmCode);
    AppendString16(Out, a.m_ExtraText);
    AppendString16(Out, a.m_ProtocolType);
    AppendString16(Out, a.m_TranslatedPrio);
    AppendString16(Out, a.m_TranslatedTypeCode);
    AppendString16(Out, a.m_TranslatedIDCode);
    AppendString16(Out, a.m_TranslatedMapName);
    AppendString16(Out, a.m_TranslationFile);
    AppendString16(Out, a.m_ResetTypeCode);
    AppendString16(Out, a.m_Prio);
    AppendString16(Out, a.m_TypeCode);
    AppendString16(Out, a.m_IdCode);
    AppendString16(Out, a.m_SIAStatus);
    AppendString16(Out, a.m_SIAAddress);
    AppendString16(Out, a.m_SIAModifier);
    AppendString16(Out, a.m_SmallComment);
    AppendString16(Out, a.m_Originator);
    AppendString16(Out, a.m_User);
    AppendString16(Out, a.m_PortDescription);
    AppendString16(Out, a.m_Customer);
    AppendString16(Out, a.m_LineCardNumber);
    // This Long sits between texts. Moving it beside the other numbers would shift the fields that
    // follow for a reader of the present layout.
    AppendLong(Out, a.m_AlarmId);
    AppendString16(Out, a.m_ResetIdCode);
    AppendString16(Out, a.m_ObjectInformation);
    AppendString16(Out, a.m_RawAlarmCode);
}

std::string NetworkAlarmRecord(const cAlarm& Alarm)
{
    std::string out;
    // A starting size, not a limit: the string grows when the texts need more.
    out.reserve(256);
    AppendNetworkAlarmRecord(out, Alarm);
    return out;
}

// Reads the fields in the order AppendNetworkAlarmRecord writes them. On false, Into is unchanged,
// but the reader has consumed part of the payload and stays failed.
bool ReadNetworkAlarmRecord(PayloadReader& In, cAlarm& Into)
{
    cAlarm a;
    a.m_FilePointer = In.DecodeLong();
    a.m_IsStored = In.DecodeBoolean();
    a.m_Status = In.DecodeInteger();
    a.m_Repeated = In.DecodeInteger();
    a.m_SentToNimbus = In.DecodeInteger();
    a.m_TimeStamp = In.DecodeDateTime();
    a.m_AckedTime = In.DecodeDateTime();
    a.m_ArrivedTime = In.DecodeDateTime();
    a.m_AlarmCodeToStore = In.DecodeString16();
    a.m_AlarmCode = In.DecodeString16();
    a.m_ExtraText = In.DecodeString16();
    a.m_ProtocolType = In.DecodeString16();
    a.m_TranslatedPrio = In.DecodeString16();
    a.m_TranslatedTypeCode = In.DecodeString16();
    a.m_TranslatedIDCode = In.DecodeString16();
    a.m_TranslatedMapName = In.DecodeString16();
    a.m_TranslationFile = In.DecodeString16();
    a.m_ResetTypeCode = In.DecodeString16();
    a.m_Prio = In.DecodeString16();
    a.m_TypeCode = In.DecodeString16();
    a.m_IdCode = In.DecodeString16();
    a.m_SIAStatus = In.DecodeString16();
    a.m_SIAAddress = In.DecodeString16();
    a.m_SIAModifier = In.DecodeString16();
    a.m_SmallComment = In.DecodeString16();
    a.m_Originator = In.DecodeString16();
    a.m_User = In.DecodeString16();
    a.m_PortDescription = In.DecodeString16();
    a.m_Customer = In.DecodeString16();
    a.m_LineCardNumber = In.DecodeString16();
    a.m_AlarmId = In.DecodeLong();
    a.m_ResetIdCode = In.DecodeString16();
    a.m_ObjectInformation = In.DecodeString16();
    a.m_RawAlarmCode = In.DecodeString16();
    // One check after the last field is enough, because a failed reader stays failed and gives 0
    // or "" from then on.
    if (!In.Ok())
        return false;
    // Copies just the carried fields instead of assigning the whole alarm, so members of Into that
    // the record does not hold keep their values.
    AssignCarriedAlarmFields(Into, a);
    return true;
}

// Covers the 34 fields of the network alarm record and no others. Keep it in step with the alarm
// writer and reader.
void AssignCarriedAlarmFields(cAlarm& Into, const cAlarm& From)
{
    Into.m_FilePointer = From.m_FilePointer;
    Into.m_IsStored = From.m_IsStored;
    Into.m_Status = From.m_Status;
    Into.m_Repeated = From.m_Repeated;
    Into.m_SentToNimbus = From.m_SentToNimbus;
    Into.m_TimeStamp = From.m_TimeStamp;
    Into.m_AckedTime = From.m_AckedTime;
    Into.m_ArrivedTime = From.m_ArrivedTime;
    Into.m_AlarmCodeToStore = From.m_AlarmCodeToStore;
    Into.m_AlarmCode = From.m_AlarmCode;
    Into.m_ExtraText = From.m_ExtraText;
    Into.m_ProtocolType = From.m_ProtocolType;
    Into.m_TranslatedPrio = From.m_TranslatedPrio;
    Into.m_TranslatedTypeCode = From.m_TranslatedTypeCode;
    Into.m_TranslatedIDCode = From.m_TranslatedIDCode;
    Into.m_TranslatedMapName = From.m_TranslatedMapName;
    Into.m_TranslationFile = From.m_TranslationFile;
    Into.m_ResetTypeCode = From.m_ResetTypeCode;
    Into.m_Prio = From.m_Prio;
    Into.m_TypeCode = From.m_TypeCode;
    Into.m_IdCode = From.m_IdCode;
    Into.m_SIAStatus = From.m_SIAStatus;
    Into.m_SIAAddress = From.m_SIAAddress;
    Into.m_SIAModifier = From.m_SIAModifier;
    Into.m_SmallComment = From.m_SmallComment;
    Into.m_Originator = From.m_Originator;
    Into.m_User = From.m_User;
    Into.m_PortDescription = From.m_PortDescription;
    Into.m_Customer = From.m_Customer;
    Into.m_LineCardNumber = From.m_LineCardNumber;
    Into.m_AlarmId = From.m_AlarmId;
    Into.m_ResetIdCode = From.m_ResetIdCode;
    Into.m_ObjectInformation = From.m_ObjectInformation;
    Into.m_RawAlarmCode = From.m_RawAlarmCode;
}

// ---- object -----------------------------------------------------------------

void ApplyIDCodeState(const NetworkIDCodeState& s, cIDCode& o)
{
    // Overwrites the 18 members the record carries and touches no others directly. The two
    // expiration times go through a setter that takes 1 or 2 for the test they belong to.
    o.m_AliveTestIntervalOrTimeStamps = s.AliveTestIntervalOrTimeStamps;
    o.m_AliveTestIntervalHasExceeded = s.AliveTestIntervalHasExceeded;
    o.m_IdCode = s.IdCode;
    o.m_LastIncomingEvent = s.LastIncomingEvent;
    o.SetNextAliveTestExpirationTime(1, s.NextAliveTestExpiration);
    o.m_MapName = s.MapName;
    o.m_ServiceMode = s.ServiceMode;
    o.m_ServicePeriodBegin = s.ServicePeriodBegin;
    o.m_ServicePeriodEnd = s.ServicePeriodEnd;
    o.m_ObjectName = s.ObjectName;
    o.m_Originator = s.Originator;
    o.m_RBM600ExportAlarmCode = s.RBM600ExportAlarmCode;
    o.m_RBM600ExportProtocol = s.RBM600ExportProtocol;
    o.m_Customer = s.Customer;
    o.m_ResetIdCode = s.ResetIdCode;
    o.m_AliveTest2IntervalOrTimeStamps = s.AliveTest2IntervalOrTimeStamps;
    o.m_AliveTest2IntervalHasExceeded = s.AliveTest2IntervalHasExceeded;
    o.SetNextAliveTestExpirationTime(2, s.NextAliveTest2Expiration);
}

namespace {

// The record's fields; with withIdCode false field 3 is left out (the
// UPDATEIDCODE payload carries the ID code up front).
void appendIDCodeFields(std::string& Out, const cIDCode& o, bool withIdCode)
{
    // With all texts empty the fields take 86 bytes, or 84 without the ID code: five dates of 12
    // bytes, three Integers and the text lengths. readIDCodeFields must be called with the same
    // withIdCode, or it takes the next date for a text.
    AppendString16(Out, o.m_AliveTestIntervalOrTimeStamps);
    AppendInteger(Out, boolean(o.m_AliveTestIntervalHasExceeded));
    if (withIdCode)
        AppendString16(Out, o.m_IdCode);
    AppendDateTime(Out, o.m_LastIncomingEvent);
    AppendDateTime(Out, o.GetNextAliveTestExpirationTime(1));
    AppendString16(Out, o.m_MapName);
    AppendInteger(Out, o.m_ServiceMode);
    AppendDateTime(Out, o.m_ServicePeriodBegin);
    AppendDateTime(Out, o.m_ServicePeriodEnd);
    AppendString16(Out, o.m_ObjectName);
    AppendString16(Out, o.m_Originator);
    AppendString16(Out, o.m_RBM600ExportAlarmCode);
    AppendString16(Out, o.m_RBM600ExportProtocol);
    AppendString16(Out, o.m_Customer);
    AppendString16(Out, o.m_ResetIdCode);
    AppendString16(Out, o.m_AliveTest2IntervalOrTimeStamps);
    AppendInteger(Out, boolean(o.m_AliveTest2IntervalHasExceeded));
    AppendDateTime(Out, o.GetNextAliveTestExpirationTime(2));
}

// Counterpart of appendIDCodeFields. With withIdCode false the caller must have put the ID code
// into Out beforehand. Out changes only on success.
bool readIDCodeFields(PayloadReader& In, NetworkIDCodeState& Out, bool withIdCode)
{
    NetworkIDCodeState s;
    s.AliveTestIntervalOrTimeStamps = In.DecodeString16();
    s.AliveTestIntervalHasExceeded = In.DecodeBoolean();
    if (withIdCode)
        s.IdCode = In.DecodeString16();
    s.LastIncomingEvent = In.DecodeDateTime();
    s.NextAliveTestExpiration = In.DecodeDateTime();
    s.MapName = In.DecodeString16();
    s.ServiceMode = In.DecodeInteger();
    s.ServicePeriodBegin = In.DecodeDateTime();
    s.ServicePeriodEnd = In.DecodeDateTime();
    s.ObjectName = In.DecodeString16();
    s.Originator = In.DecodeString16();
    s.RBM600ExportAlarmCode = In.DecodeString16();
    s.RBM600ExportProtocol = In.DecodeString16();
    s.Customer = In.DecodeString16();
    s.ResetIdCode = In.DecodeString16();
    s.AliveTest2IntervalOrTimeStamps = In.DecodeString16();
    s.AliveTest2IntervalHasExceeded = In.DecodeBoolean();
    s.NextAliveTest2Expiration = In.DecodeDateTime();
    if (!In.Ok())
        return false;
    // Out is replaced as a whole below, so the ID code the caller already read is carried over
    // first. Doing this after the Ok check leaves Out intact on failure.
    if (!withIdCode)
        s.IdCode = std::move(Out.IdCode);
    Out = std::move(s);
    return true;
}

// A count for a 16-bit field: at most 32767, the cut logged.
size_t countToSend(size_t count, std::string_view what)
{
    // Lists of up to 32767 entries pass unchanged; 40000 entries give 32767 and a log line. A
    // larger count would read back as negative and the receiver would refuse the payload. The text
    // in what starts the logged sentence.
    if (count <= MaxRecordCount)
        return count;
    ReportCutList(std::string(what) + " of " + std::to_string(count) + " entries was cut to " +
                  std::to_string(MaxRecordCount) + " to fit a message to a client station");
    return MaxRecordCount;
}

} // namespace

void AppendNetworkIDCodeRecord(std::string& Out, const cIDCode& Object) { appendIDCodeFields(Out, Object, true); }

bool ReadNetworkIDCodeRecord(PayloadReader& In, NetworkIDCodeState& Out) { return readIDCodeFields(In, Out, true); }

// ---- type code ----------------------------------------------------------------

void AppendNetworkTypeCodeRecord(std::string& Out, const cTypeCode& t)
{
    // Three texts and one Integer, at least 8 bytes, in the order ReadNetworkTypeCodeRecord takes
    // them.
    AppendString16(Out, t.m_Name);
    AppendInteger(Out, t.m_Prio);
    AppendString16(Out, t.m_ResetTypeCode);
    AppendString16(Out, t.m_TypeCode);
}

bool ReadNetworkTypeCodeRecord(PayloadReader& In, cTypeCode& Out)
{
    cTypeCode t;
    t.m_Name = In.DecodeString16();
    t.m_Prio = In.DecodeInteger();
    t.m_ResetTypeCode = In.DecodeString16();
    t.m_TypeCode = In.DecodeString16();
    // Out keeps its old value when the payload ends early.
    if (!In.Ok())
        return false;
    Out = std::move(t);
    return true;
}

// ---- TRANSLATION -----------------------------------------------------------------

TranslationPayloadMaker::TranslationPayloadMaker(const cTranslate& t)
{
    // The counts are fixed here and the lists copied to match, so entries added to or removed from
    // the translation between calls of Make cannot make the announced count wrong. The objects are
    // reached through pointers and read when their record is written.
    const size_t objects = countToSend(t.m_IdCodes.size(), "The object list of translation " + t.m_FileName);
    const size_t types = countToSend(t.m_TypeCodes.size(), "The type-code list of translation " + t.m_FileName);
    m_objects.assign(t.m_IdCodes.begin(), t.m_IdCodes.begin() + std::ptrdiff_t(objects));
    m_types.assign(t.m_TypeCodes.begin(), t.m_TypeCodes.begin() + std::ptrdiff_t(types));
    // An estimate to avoid repeated growth: 10 objects and 20 type codes reserve 64 + 960 + 640 =
    // 1664 bytes.
    m_out.reserve(64 + objects * 96 + types * 32);
    AppendString16(m_out, t.m_FileName);
    // The number of objects goes out before the first record; the number of type codes has to wait
    // until the last object is written.
    AppendInteger(m_out, static_cast<int32_t>(objects));
}

TranslationPayloadMaker::~TranslationPayloadMaker() = default;

// Writes at most Records further records, objects first and then type codes, and returns true once
// the payload is complete. With 3 objects and 2 type codes, Make(3) writes the objects and the
// type-code count and returns false; Make(2) then writes the type codes and returns true.
// Payload() holds a whole message only after true.
bool TranslationPayloadMaker::Make(size_t Records)
{
    // A null entry is written as a default object, because leaving it out would give fewer records
    // than the count announces.
    static const cIDCode empty;
    for (; Records > 0 && m_next < m_objects.size(); --Records, ++m_next)
        AppendNetworkIDCodeRecord(m_out, m_objects[m_next] ? *m_objects[m_next] : empty);
    if (m_next < m_objects.size())
        return false;
    // Runs once, when the objects are done, even if Records is used up. The flag keeps a later
    // call from writing the count a second time.
    if (!m_typesBegun) {
        m_typesBegun = true;
        AppendInteger(m_out, static_cast<int32_t>(m_types.size()));
        // m_next now counts type codes. Clearing m_objects is what makes the object loop and its
        // check above pass straight through on later calls; otherwise m_next would be taken for an
        // object index again.
        m_next = 0;
        m_objects.clear();
    }
    for (; Records > 0 && m_next < m_types.size(); --Records, ++m_next)
        AppendNetworkTypeCodeRecord(m_out, m_types[m_next]);
    return m_next >= m_types.size();
}

void AppendTranslationPayload(std::string& Out, const cTranslate& t)
{
    TranslationPayloadMaker maker(t);
    // Both lists hold at most 32767 entries, so this budget finishes the payload in one call and
    // the result needs no check.
    maker.Make(SIZE_MAX);
    Out += maker.Payload();
}

std::string TranslationPayload(const cTranslate& Translation)
{
    TranslationPayloadMaker maker(Translation);
    maker.Make(SIZE_MAX);
    // The maker ends with this function, so its buffer is moved out instead of copied.
    return std::move(maker.Payload());
}

// Builds a new translation from the layout TranslationPayloadMaker writes. It is all or nothing: a
// negative count or a record cut short gives nullptr, and the objects read so far are released.
std::shared_ptr<cTranslate> ReadTranslationPayload(std::string_view Payload)
{
    PayloadReader in(Payload);
    auto t = std::make_shared<cTranslate>();
    t->m_FileName = in.DecodeString16();
    const int16_t objects = in.DecodeInteger();
    // A count of FF FF reads as -1 and is refused here, before it could become a huge size in
    // reserve.
    if (!in.Ok() || objects < 0)
        return nullptr;
    t->m_IdCodes.reserve(size_t(objects));
    for (int16_t i = 0; i < objects; ++i) {
        NetworkIDCodeState state;
        if (!ReadNetworkIDCodeRecord(in, state))
            return nullptr;
        // Each state gets an object of its own, filled only after its record was read in full.
        auto o = std::make_shared<cIDCode>();
        ApplyIDCodeState(state, *o);
        t->m_IdCodes.push_back(std::move(o));
    }
    const int16_t types = in.DecodeInteger();
    if (!in.Ok() || types < 0)
        return nullptr;
    t->m_TypeCodes.reserve(size_t(types));
    for (int16_t i = 0; i < types; ++i) {
        cTypeCode code;
        if (!ReadNetworkTypeCodeRecord(in, code))
            return nullptr;
        t->m_TypeCodes.push_back(std::move(code));
    }
    // The lists were filled directly, so this comes after the last entry is in place.
    t->InvalidateIndex();
    return t;
}

// ---- UPDATEIDCODE ---------------------------------------------------------------

std::string UpdateIDCodePayload(const cTranslate& Translation, const cIDCode& Object)
{
    // The ID code goes second, right after the translation name, so a receiver knows which object
    // is meant before the remaining fields. It is therefore left out of the fields that follow.
    std::string out;
    AppendString16(out, Translation.m_FileName);
    AppendString16(out, Object.m_IdCode);
    appendIDCodeFields(out, Object, false);
    return out;
}

bool ReadUpdateIDCodePayload(std::string_view Payload, UpdateIDCodeMessage& Out)
{
    PayloadReader in(Payload);
    UpdateIDCodeMessage m;
    m.TranslationName = in.DecodeString16();
    m.State.IdCode = in.DecodeString16();
    // State.IdCode must be set before this call, since readIDCodeFields with false keeps the code
    // it finds there.
    if (!in.Ok() || !readIDCodeFields(in, m.State, false))
        return false;
    Out = std::move(m);
    return true;
}

// ---- object messages ---------------------------------------------------------------

std::string ResetAliveTestTimerPayload(std::string_view TranslationName, std::string_view IdCode)
{
    // Two String16 fields: the name "M" and the code "12" give 00 01 4D 00 02 31 32.
    std::string out;
    AppendString16(out, TranslationName);
    AppendString16(out, IdCode);
    return out;
}

bool ReadResetAliveTestTimerPayload(std::string_view Payload, ObjectMessage& Out)
{
    PayloadReader in(Payload);
    ObjectMessage m;
    m.TranslationName = in.DecodeString16();
    m.IdCode = in.DecodeString16();
    if (!in.Ok())
        return false;
    // The whole message is replaced, so the service mode and period in Out become those of a fresh
    // ObjectMessage.
    Out = std::move(m);
    return true;
}

std::string ServiceModePayload(const ObjectMessage& m)
{
    std::string out;
    AppendString16(out, m.TranslationName);
    AppendString16(out, m.IdCode);
    // The mode and the two dates add a fixed 26 bytes after the texts.
    AppendInteger(out, m.ServiceMode);
    AppendDateTime(out, m.ServicePeriodBegin);
    AppendDateTime(out, m.ServicePeriodEnd);
    return out;
}

std::string ServiceModePayload(std::string_view TranslationName, const cIDCode& Object)
{
    // Goes through an ObjectMessage so that the byte layout is defined in one overload only.
    ObjectMessage m;
    m.TranslationName = std::string(TranslationName);
    m.IdCode = Object.m_IdCode;
    m.ServiceMode = Object.m_ServiceMode;
    m.ServicePeriodBegin = Object.m_ServicePeriodBegin;
    m.ServicePeriodEnd = Object.m_ServicePeriodEnd;
    return ServiceModePayload(m);
}

// Reads what both ServiceModePayload overloads write; Out changes only when the five fields are
// complete.
bool ReadServiceModePayload(std::string_view Payload, ObjectMessage& Out)
{
    PayloadReader in(Payload);
    ObjectMessage m;
    m.TranslationName = in.DecodeString16();
    m.IdCode = in.DecodeString16();
    m.ServiceMode = in.DecodeInteger();
    m.ServicePeriodBegin = in.DecodeDateTime();
    m.ServicePeriodEnd = in.DecodeDateTime();
    if (!in.Ok())
        return false;
    Out = std::move(m);
    return true;
}

// ---- PORTTREE ------------------------------------------------------------------------

std::string PortTreeNodeList(const TranslationTreeModel& Tree)
{
    std::string out;
    // The tree is flattened in nodeAt order without a count. Depth is carried by the prefix alone,
    // so the reader can attach a node only to one listed before it.
    for (int i = 0; i < Tree.nodeCount(); ++i) {
        const TranslationTreeModel::Node* node = Tree.nodeAt(i);
        std::string text;
        if (node->parent)
            text = node->parent->parent ? "\\\\" : "\\";
        text += node->text;
        AppendString16(out, text);
    }
    return out;
}

// Rebuilds parents from the order and prefixes of the texts. The list "A", "\B", "\\C", "D", "\\E"
// makes A the parent of B and B the parent of C; E goes under D, as D has no child of its own yet.
// Entries are appended to Out, Parent is an index into Out, and on false the entries read before
// the bad text are still there.
bool ReadPortTreeNodeList(std::string_view Payload, std::vector<PortTreeEntry>& Out)
{
    PayloadReader in(Payload);
    int lastRoot = -1;
    int lastKind = -1;
    while (!in.AtEnd()) {
        const std::string raw = in.DecodeString16();
        if (!in.Ok())
            return false;
        PortTreeEntry e;
        // The double backslash is tested first, because such a text also starts with a single one.
        if (raw.rfind("\\\\", 0) == 0) {
            e.Text = raw.substr(2);
            e.Parent = lastKind >= 0 ? lastKind : lastRoot;
        } else if (raw.rfind('\\', 0) == 0) {
            e.Text = raw.substr(1);
            e.Parent = lastRoot;
        } else {
            e.Text = raw;
        }
        // A parent was pushed earlier, so its index is valid and its level is known.
        e.Level = e.Parent < 0 ? 0 : Out[size_t(e.Parent)].Level + 1;
        Out.push_back(std::move(e));
        const int index = int(Out.size()) - 1;
        // Entries with two backslashes do not become parents, so both markers stay as they are.
        if (raw.rfind("\\\\", 0) == 0)
            continue;
        if (raw.rfind('\\', 0) == 0) {
            // An entry with one backslash but no root before it gets level 0 and is not taken as a
            // parent for later ones.
            if (Out.back().Level == 1)
                lastKind = index;
        } else {
            lastRoot = index;
            // A new root ends the previous branch; without the reset its deeper nodes could be
            // attached under the root before.
            lastKind = -1;
        }
    }
    return true;
}

} // namespace orvane
