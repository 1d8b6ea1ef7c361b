// Robofon RBM600: 26-character telegrams (STX, 23 characters, ETX, check
// character) and BEL polls. Each telegram is acknowledged before its event
// is processed; a bad frame is answered NAK and drops the whole buffer.

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Charsets.h"
#include "foundation/Language.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <QDate>

namespace orvane {

namespace {

constexpr size_t TelegramLength = 26;

struct RobofonProtocol {
    int32_t languageText;  // 0: the literal "Orvane"; -1: empty protocol name
    int16_t kind;
};

RobofonProtocol protocolOf(char c)
{
    namespace TP = TranslationProtocol;
    switch (c) {
    case '0': return {2000, TP::Robofon};
    case '1': return {2001, TP::Futura};
    case '2': return {2002, TP::L400};
    case '4': return {2004, TP::LFS4};
    case '5': return {2005, TP::Ericsson};
    case '6': return {2006, TP::Multidrop};
    case '7': return {2007, TP::SIA};
    case '8': return {2008, TP::AntennaRBM};
    case '9': return {2009, TP::P100};
    case 'A': return {2010, TP::Electrolux};
    case 'B': return {2011, TP::ContactID};
    case 'C': return {2012, TP::L400Speak};
    case 'D': return {2013, TP::EricssonTT};
    case 'E': return {2014, TP::Pensionar};
    case 'F': return {2015, TP::Stentofon};
    case 'G': return {2205, TP::LA100};
    case 'H': return {2216, TP::STT};
    case 'I': return {2218, TP::Scancom};
    case 'K': return {2223, TP::Linjefel};
    case 'N': return {2224, TP::AdemcoExpress};
    case 'S': return {0, TP::Orvane};
    default: return {-1, TP::Orvane};
    }
}

// Two decimal digits at telegram position pos (1-based); false when they are
// not both digits.
bool twoDigits(std::string_view t, size_t pos, int& value)
{
    const char a = t[pos - 1];
    const char b = t[pos];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

// The telegram's own time (positions 5 to 14, no seconds). A time whose
// digits are not numeric or name no real date or time gives false, and the
// event keeps its time of reception.
bool telegramTime(std::string_view t, VbDate& out)
{
    int yy = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!twoDigits(t, 5, yy) || !twoDigits(t, 7, month) || !twoDigits(t, 9, day) ||
        !twoDigits(t, 11, hour) || !twoDigits(t, 13, minute))
        return false;
    const int year = yy < 50 ? 2000 + yy : 1900 + yy;
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59)
        return false;
    out = DateSerial(year, month, day) + TimeSerial(hour, minute, 0);
    return true;
}

std::string field(std::string_view t, size_t from, size_t to)
{
    return toUpperCp1252(TrimSpaces(t.substr(from - 1, to - from + 1)));
}

// Telegrams of kind "P" and "T" report an event.
bool raisesEvent(std::string_view t) { return t[3] == 'P' || t[3] == 'T'; }

void raiseTelegram(cPort& port, std::string_view t, TelegramIntake& intake)
{
    const char kindChar = t[3];

    VbDate alarmTime = Now();
    const auto line = static_cast<unsigned char>(t[14]);
    const std::string lineCard = std::to_string((line >> 4) & 7) + ":" + std::to_string(line & 7);
    const bool speech = (line & 0x08) != 0;
    if (kindChar == 'P' && port.m_TimeStampFromRBM)
        telegramTime(t, alarmTime);

    const char protocolChar = t[15];
    std::string code;
    if (kindChar == 'P' || protocolChar == '5')
        code = field(t, 17, 24);
    else
        code = field(t, 5, 12) + field(t, 17, 24);

    const RobofonProtocol protocol = protocolOf(protocolChar);
    std::string protocolType = protocol.languageText > 0    ? GetLanguageText(protocol.languageText)
                               : protocol.languageText == 0 ? std::string("Orvane")
                                                            : std::string();
    AppendAlarmArgs a = NewPortEvent(port, alarmTime, std::move(protocolType), protocol.kind);
    a.DefaultAlarmCode = code;
    a.LineCardNumber = lineCard;
    a.MessageIsFollowedBySpeech = speech;
    a.RawAlarmCode = code;
    intake.HandOn(a);
}

} // namespace

void ParseRobofonRBM600(cPort& port, const std::string&)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    for (;;) {
        if (TurnIsOver(port))
            return;
        while (!buffer.empty() && buffer.front() != ctl::STX) {
            if (buffer.front() == ctl::BEL) {
                SignOfLife(port);
                SendReply(port, std::string_view(&ctl::ACK, 1));
            }
            buffer.erase_front(1);
        }
        if (buffer.size() < TelegramLength)
            return;

        const std::string telegram = buffer.substr(0, TelegramLength);
        if (telegram[24] != ctl::ETX || XorChecksum(std::string_view(telegram).substr(1, 25)) != 0) {
            SendReply(port, std::string_view(&ctl::NAK, 1));
            buffer.clear();
            return;
        }
        buffer.erase_front(TelegramLength);
        if (!raisesEvent(telegram)) {
            SendReply(port, std::string_view(&ctl::ACK, 1));
            SignOfLife(port);
            continue;
        }
        // An event is answered once it is stored.
        SignOfLife(port);
        TelegramIntake intake;
        raiseTelegram(port, telegram, intake);
        AnswerStored(port, intake);
    }
}

} // namespace orvane
