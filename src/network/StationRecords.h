#pragma once
// The records and payloads that travel between stations: an alarm, an
// object's state, a type code, a whole translation, one object's update, the
// translation tree, and the object messages (alive-test reset, service
// mode). Each is a plain run of fields in a fixed order, with no lengths or
// tags, so writer and reader agree on the order alone; every field written
// reads back into the same field.
//
// Readers decode into their own values first and report whether the whole
// record was there; a caller that gets false changes nothing.
#include "network/StationProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;
class cIDCode;
class cTranslate;
class cTypeCode;
class TranslationTreeModel;

// ---- alarm ----------------------------------------------------------------
// 34 fields in the declaration order of cAlarm from m_FilePointer to
// m_RawAlarmCode, without m_RepeatedCompareTime. Not carried: the compare
// time, m_URL, the list row, the translation kind, the SMS flag, the SIA data
// code, m_TranslationIsOk, the speech flag and m_ZeroTrim.
void AppendNetworkAlarmRecord(std::string& Out, const cAlarm& Alarm);
std::string NetworkAlarmRecord(const cAlarm& Alarm);
// Reads one record into Into's carried fields (the others keep their
// values). False, and Into unchanged, when the record is incomplete.
bool ReadNetworkAlarmRecord(PayloadReader& In, cAlarm& Into);
// Copies the 34 carried fields of From into Into.
void AssignCarriedAlarmFields(cAlarm& Into, const cAlarm& From);

// ---- object (ID code) ---------------------------------------------------------
// The 18 fields of one object as the record carries them; the two expiries
// are what GetNextAliveTestExpirationTime gives when the record is built.
struct NetworkIDCodeState {
    std::string AliveTestIntervalOrTimeStamps;
    bool AliveTestIntervalHasExceeded = false;
    std::string IdCode;
    VbDate LastIncomingEvent = 0;
    VbDate NextAliveTestExpiration = 0;
    std::string MapName;
    int16_t ServiceMode = 0;
    VbDate ServicePeriodBegin = 0;
    VbDate ServicePeriodEnd = 0;
    std::string ObjectName;
    std::string Originator;
    std::string RBM600ExportAlarmCode;
    std::string RBM600ExportProtocol;
    std::string Customer;
    std::string ResetIdCode;
    std::string AliveTest2IntervalOrTimeStamps;
    bool AliveTest2IntervalHasExceeded = false;
    VbDate NextAliveTest2Expiration = 0;
};
// Every field into the object, the expiries through
// SetNextAliveTestExpirationTime (1 and 2).
void ApplyIDCodeState(const NetworkIDCodeState& State, cIDCode& Object);
void AppendNetworkIDCodeRecord(std::string& Out, const cIDCode& Object);
bool ReadNetworkIDCodeRecord(PayloadReader& In, NetworkIDCodeState& Out);

// ---- type code --------------------------------------------------------------
// m_Name, m_Prio, m_ResetTypeCode, m_TypeCode.
void AppendNetworkTypeCodeRecord(std::string& Out, const cTypeCode& TypeCode);
bool ReadNetworkTypeCodeRecord(PayloadReader& In, cTypeCode& Out);

// ---- TRANSLATION ---------------------------------------------------------------
// The name, the ID-code count and every object's record, the type-code count
// and every type code's record. A count above 32767 is cut to 32767 (logged).
std::string TranslationPayload(const cTranslate& Translation);
void AppendTranslationPayload(std::string& Out, const cTranslate& Translation);
// The same payload made a few records at a time, from the objects and type
// codes the translation held when the maker was made.
class TranslationPayloadMaker {
public:
    explicit TranslationPayloadMaker(const cTranslate& Translation);
    ~TranslationPayloadMaker();
    // Appends up to Records more records; true once the payload is complete.
    bool Make(size_t Records);
    std::string& Payload() { return m_out; }

private:
    std::string m_out;
    std::vector<std::shared_ptr<cIDCode>> m_objects;
    std::vector<cTypeCode> m_types;
    size_t m_next = 0;
    bool m_typesBegun = false;
};
// A new translation holding what the payload carries; none when the payload
// is incomplete or a count is negative.
std::shared_ptr<cTranslate> ReadTranslationPayload(std::string_view Payload);

// ---- UPDATEIDCODE ------------------------------------------------------------
// The translation's name, the ID code, then the object's record without its
// field 3 (the ID code).
std::string UpdateIDCodePayload(const cTranslate& Translation, const cIDCode& Object);
struct UpdateIDCodeMessage {
    std::string TranslationName;
    NetworkIDCodeState State;  // State.IdCode names the object
};
bool ReadUpdateIDCodePayload(std::string_view Payload, UpdateIDCodeMessage& Out);

// ---- RESETALIVETESTTIMER and SETSERVICEMODE ----------------------------------------
struct ObjectMessage {
    std::string TranslationName;
    std::string IdCode;
    // SETSERVICEMODE only.
    int16_t ServiceMode = 0;
    VbDate ServicePeriodBegin = 0;
    VbDate ServicePeriodEnd = 0;
};
std::string ResetAliveTestTimerPayload(std::string_view TranslationName, std::string_view IdCode);
bool ReadResetAliveTestTimerPayload(std::string_view Payload, ObjectMessage& Out);
// The object's present mode and period.
std::string ServiceModePayload(std::string_view TranslationName, const cIDCode& Object);
std::string ServiceModePayload(const ObjectMessage& Message);
bool ReadServiceModePayload(std::string_view Payload, ObjectMessage& Out);

// ---- PORTTREE --------------------------------------------------------------------
// Every node of the tree in the order it was built, one String16 each, no
// count: a top-level node as it is, its children behind "\", their children
// behind "\\".
std::string PortTreeNodeList(const TranslationTreeModel& Tree);
struct PortTreeEntry {
    std::string Text;  // without its prefix
    int Level = 0;     // 0 top, 1 kind, 2 translation
    int Parent = -1;   // index of the parent entry, -1 for a top-level node
};
// Reads until the payload is used up. A "\\" entry hangs below the last
// "\" entry read, a "\" entry below the last top-level entry; an entry whose
// parent has not come yet hangs below the nearest ancestor there is (or at
// the top). False when a String16 is incomplete; the entries read so far are
// kept in Out.
bool ReadPortTreeNodeList(std::string_view Payload, std::vector<PortTreeEntry>& Out);

} // namespace orvane
