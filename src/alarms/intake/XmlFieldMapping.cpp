// The XML field mapping: the operator copies element texts of a received
// XML alarm into alarm fields with mapping sections of the port's settings
// file, once before and once after the translation.
#include "alarms/intake/XmlFieldMapping.h"
#include "alarms/intake/IntakePort.h"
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

    // Setters rather than member pointers: some fields are key fields
    // (alarms/AlarmKeyFields.h), not plain texts.
    struct Field {
        const char* key;
        void (*set)(cAlarm& alarm, std::string text);
    };
    static const Field fields[] = {
        {"Prio", [](cAlarm& a, std::string t) { a.m_Prio = std::move(t); }},
        {"TypeCode", [](cAlarm& a, std::string t) { a.m_TypeCode = std::move(t); }},
        {"IdCode", [](cAlarm& a, std::string t) { a.m_IdCode = std::move(t); }},
        {"AlarmCode", [](cAlarm& a, std::string t) { a.m_AlarmCode = std::move(t); }},
        {"AlarmCodeToStore", [](cAlarm& a, std::string t) { a.m_AlarmCodeToStore = std::move(t); }},
        {"ExtraText", [](cAlarm& a, std::string t) { a.m_ExtraText = std::move(t); }},
        {"TranslatedPrio", [](cAlarm& a, std::string t) { a.m_TranslatedPrio = std::move(t); }},
        {"TranslatedTypeCode", [](cAlarm& a, std::string t) { a.m_TranslatedTypeCode = std::move(t); }},
        {"TranslatedIDCode", [](cAlarm& a, std::string t) { a.m_TranslatedIDCode = std::move(t); }},
        {"SIAStatus", [](cAlarm& a, std::string t) { a.m_SIAStatus = std::move(t); }},
        {"SIAAddress", [](cAlarm& a, std::string t) { a.m_SIAAddress = std::move(t); }},
        {"SIAModifier", [](cAlarm& a, std::string t) { a.m_SIAModifier = std::move(t); }},
        {"Originator", [](cAlarm& a, std::string t) { a.m_Originator = std::move(t); }},
        {"User", [](cAlarm& a, std::string t) { a.m_User = std::move(t); }},
        {"Customer", [](cAlarm& a, std::string t) { a.m_Customer = std::move(t); }},
        {"LineCardNumber", [](cAlarm& a, std::string t) { a.m_LineCardNumber = std::move(t); }},
    };
    // Only a key that is present maps its field: a received text that
    // happens to hold brackets is never expanded as a template.
    for (const Field& f : fields) {
        const std::string value = ReadPortIniString(portName, section, f.key, kAbsent);
        if (value == kAbsent)
            continue;
        f.set(alarm, FormatXMLTemplate(xml, value));
    }
}

} // namespace orvane
