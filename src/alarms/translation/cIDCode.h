#pragma once
// One supervised object of a translation: identity, presentation data,
// service mode and the state of its two alive tests.

#include <QVariant>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Values of cIDCode::m_ServiceMode. While an object is in service its
// events are stored as closed alarms.
enum ServiceMode : int16_t {
    InUse = 0,
    LoggingOnlyUntilEnd = 1,  // until m_ServicePeriodEnd
    LoggingOnlyPeriod = 2,    // between begin and end
    LoggingOnly = 3           // without end
};

class cIDCode {
public:
    std::string m_IdCode;                 // in capitals, without originator
    std::string m_ObjectName;
    QVariant m_AliveTestExpire;           // kept for the record layout; unused
    double m_LastIncomingEvent = 0;       // 0 = no event yet
    std::string m_MapName;
    int16_t m_ServiceMode = InUse;
    double m_ServicePeriodBegin = 0;
    double m_ServicePeriodEnd = 0;
    bool m_AliveTestIntervalHasExceeded = false;
    std::string m_Originator;             // caller id the object is bound to
    std::string m_RBM600ExportAlarmCode;
    std::string m_RBM600ExportProtocol;   // "" = no export
    std::string m_Customer;
    bool m_MatchCLIDToAcceptMessage = false;
    bool m_MatchCLIDForAliveTest = false;
    std::string m_ResetIdCode;
    bool m_AliveTest2IntervalHasExceeded = false;
private:
    double m_NextAliveTestExpirationTime = 0;
    double m_NextAliveTest2ExpirationTime = 0;
public:
    std::string m_AliveTestIntervalOrTimeStamps;
    std::string m_AliveTest2IntervalOrTimeStamps;
    bool m_IsToBeDeleted = false;
    // Bookkeeping of the journal that keeps the objects' state through a
    // kill (alarms/translation/LastEvents.h): a change of this object waits to be
    // written; a fingerprint of the record last written for it (0: none).
    bool m_StateChangeNoted = false;
    uint64_t m_JournalledRecord = 0;

    // AliveTestType 1 or 2 selects the test; any other value means an
    // empty setting and no stored expiry.
    bool AliveTestHasExpired(int16_t AliveTestType, double TimeStampToUse) const;
    double GetNextAliveTestExpirationTime(int16_t AliveTestType) const;
    std::string ReadableAliveTestIntervalOrTime(int16_t AliveTestType) const;
    void SetNextAliveTestExpirationTime(int16_t AliveTestType, double NewTimeStamp);
    bool AliveTestIsToBeUsed(int16_t AliveTestType) const;
    void CalculateNextAliveTestTime(int16_t AliveTestType, double TimeStampToCalcFrom);

    // The setting of the chosen test ("" for any other type).
    const std::string& AliveTestSetting(int16_t AliveTestType) const;
};

// The next expiry for one alive-test setting computed from T; exposed for
// the tests and the list of ID codes. speedUp counts intervals in seconds.
double NextAliveTestTime(std::string_view setting, double T, bool speedUp);

// Whether a setting switches its test on (see cIDCode::AliveTestIsToBeUsed).
bool AliveTestSettingInUse(std::string_view setting);

} // namespace orvane
