// The XML field mapping: the operator copies element texts of a received
// XML alarm into alarm fields with mapping sections of the port's settings
// file, once before and once after the translation.
#include "alarms/AlarmProcessing.h"
#include "alarms/IntakePort.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Settings.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <QDate>

namespace orvane {

namespace {

// Default that no settings value can equal: tells an absent key apart from
// one that is present with an empty value.
constexpr std::string_view kAbsent = "\x01\x02" "absent" "\x02\x01";

// "YYYY-MM-DD HH:NN:SS" read by position; the separators are not checked.
bool parseTransmitterTime(std::string_view t, VbDate& out)
{
    if (t.size() < 19)
        return false;
    auto part = [&](size_t from, size_t len, int& v) {
        const std::string_view p = t.substr(from, len);
        for (char c : p)
            if (c < '0' || c > '9')
                return false;
        v = static_cast<int>(Val(p));
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!part(0, 4, y) || !part(5, 2, mo) || !part(8, 2, d) || !part(11, 2, h) || !part(14, 2, mi) ||
        !part(17, 2, s))
        return false;
    if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || s > 59)
        return false;
    out = DateSerial(y, mo, d) + TimeSerial(h, mi, s);
    return true;
}

} // namespace

void ApplyXMLFieldMapping(const IntakePort* port, cAlarm& alarm, std::string_view section,
                          std::string_view xml)
{
    if (!port)
        return;
    const std::string& portName = port->m_PortName;

    const std::string ts = ReadPortIniString(portName, section, "ParseTimeStampFromXML", "");
    if (!ts.empty()) {
        alarm.m_TimeStamp = Now();
        if (Val(ts) != 0) {
            const std::string t = GetXMLTagValue(xml, "TransmitterTime");
            VbDate parsed = 0;
            // A text that gives no valid date keeps the time of processing.
            if (!t.empty() && parseTransmitterTime(t, parsed))
                alarm.m_TimeStamp = parsed;
        }
    }

    struct Field {
        const char* key;
        std::string cAlarm::*member;
    };
    static const Field fields[] = {
        {"Prio", &cAlarm::m_Prio},
        {"TypeCode", &cAlarm::m_TypeCode},
        {"IdCode", &cAlarm::m_IdCode},
        {"AlarmCode", &cAlarm::m_AlarmCode},
        {"AlarmCodeToStore", &cAlarm::m_AlarmCodeToStore},
        {"ExtraText", &cAlarm::m_ExtraText},
        {"TranslatedPrio", &cAlarm::m_TranslatedPrio},
        {"TranslatedTypeCode", &cAlarm::m_TranslatedTypeCode},
        {"TranslatedIDCode", &cAlarm::m_TranslatedIDCode},
        {"SIAStatus", &cAlarm::m_SIAStatus},
        {"SIAAddress", &cAlarm::m_SIAAddress},
        {"SIAModifier", &cAlarm::m_SIAModifier},
        {"Originator", &cAlarm::m_Originator},
        {"User", &cAlarm::m_User},
        {"Customer", &cAlarm::m_Customer},
        {"LineCardNumber", &cAlarm::m_LineCardNumber},
    };
    // Only a key that is present maps its field: a received text that
    // happens to hold brackets is never expanded as a template.
    for (const Field& f : fields) {
        const std::string value = ReadPortIniString(portName, section, f.key, kAbsent);
        if (value == kAbsent)
            continue;
        alarm.*(f.member) = FormatXMLTemplate(xml, value);
    }
}

} // namespace orvane
