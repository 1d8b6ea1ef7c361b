// DED-02: a receiver gateway that forwards the alarms of many transmitter
// protocols. It polls (BEL), asks for the time (ENQ) and sends length-framed
// telegrams whose data blocks, joined, form one alarm record; the record's
// protocol character names the transmitter protocol. A record may carry a
// caller id behind its code, or be a caller id alone, or hold an XML alarm
// request.

#include "alarms/ProcessingHelpers.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"
#include "ports/SiaParser.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <algorithm>
#include <initializer_list>

namespace orvane {

namespace {

namespace TP = TranslationProtocol;

constexpr std::string_view GatewayHello = "\x02VAVIZEROZ\x03";
constexpr size_t MinimumWait = 17;

unsigned byteAt(std::string_view telegram, size_t position)
{
    return static_cast<unsigned char>(telegram[position - 1]);
}

// ------------------------------------------------------------------------
// Records
// ------------------------------------------------------------------------

struct Record {
    std::string text;     // as collected
    VbDate time = 0;      // from the last telegram
    std::string lineCard;  // one character
    char protocol = 0;
    bool speech = false;
};

// Everything one record hands on; the URL and the XML document belong to
// this record alone.
struct Decoded {
    std::string protocolType;
    int16_t kind = 0;
    std::string alarmCode;
    std::string callerId;
    std::string freeText;
    std::string url;
    std::string xmlDocument;
};

std::string languageTexts(std::initializer_list<int32_t> ids)
{
    std::string out;
    for (int32_t id : ids) {
        if (!out.empty())
            out += " ";
        out += GetLanguageText(id);
    }
    return out;
}

// Protocol name and translation kind of a protocol character; false for a
// character the gateway does not define (and for "n", decided later).
bool protocolOf(char c, Decoded& d)
{
    auto set = [&d](std::initializer_list<int32_t> ids, int16_t kind) {
        d.protocolType = languageTexts(ids);
        d.kind = kind;
        return true;
    };
    switch (c) {
    case '0': d.protocolType = "Orvane"; d.kind = TP::Orvane; return true;
    case '1': return set({2200}, TP::Robofon);
    case '2': return set({2201}, TP::Ademco);
    case '3': return set({2202}, TP::Franklin);
    case '4': return set({2203}, TP::Franklin);
    case '5': return set({2204}, TP::ContactID);
    case '6': return set({2205}, TP::LA100);
    case '7': return set({2220}, TP::Antenna);
    case '8': return set({2207}, TP::L400Speak);
    case '9': return set({2208}, TP::Futura);
    case 'A': case 'a': return set({2209}, TP::P100);
    case 'B': case 'b': return set({2210}, TP::Ericsson);
    case 'C': case 'c': return set({2211}, TP::SIA);
    case 'D': case 'd': return set({2212}, TP::L400);
    case 'E': case 'e': return set({2216}, TP::STT);
    case 'F': case 'f': return set({2221}, TP::Antenna);
    case 'G': case 'g': return set({2222}, TP::Antenna);
    case 'H': case 'h': return set({2219}, TP::TMA2);
    case 'I': case 'i': return set({2218}, TP::Scancom);
    case 'J': case 'j': return set({2217}, TP::L400RBM);
    case 'K': case 'k': return set({2215}, TP::Electrolux);
    case 'L': case 'l': return set({2213}, TP::Robofon);
    case 'M': return set({2214}, TP::CLID);
    case 'm': return set({2231}, TP::SIA);
    case 'N': return set({2224}, TP::AdemcoExpress);
    case 'P': return set({2227}, TP::TM2_TAM2);
    case 'R': case 'r': case 'S': case 's': return set({2230}, TP::HE_P100);
    case 'T': case 't': return set({2231}, TP::HE_P100_RAW);
    case 'q': return set({2200, 2236}, TP::Robofon);
    case 'p': return set({2204, 2236}, TP::ContactID);
    case 'o': return set({2211, 2236}, TP::SIA);
    case 'x': return set({2237}, TP::SMS);
    default: return false;
    }
}

int16_t settingAsType(const std::string& text)
{
    return CInt(Val(text));
}

// The SIA block string of an "832" request: the account block, then the
// two hexadecimal SIA blocks of the additional information, each without its
// length and parity bytes.
std::string siaBlocksOf(const std::string& transmitter, const std::string& addInfo)
{
    std::string blocks(1, static_cast<char>(transmitter.size() & 0xFF));
    blocks += "#" + transmitter;
    for (int i = 0; i < 2; ++i) {
        const std::string block = HexToString(GetField(addInfo, i, "#"));
        if (block.size() <= 2)
            continue;
        const std::string rest = block.substr(1, block.size() - 2);
        blocks += "\\";
        blocks += static_cast<char>((rest.size() - 1) & 0xFF);
        blocks += rest;
    }
    return blocks;
}

std::string linkIn(const std::string& addInfo)
{
    size_t at = FindNoCase(addInfo, "http://");
    if (at == std::string::npos)
        at = FindNoCase(addInfo, "https://");
    if (at == std::string::npos)
        return {};
    return GetField(addInfo.substr(at), 0, "|");
}

// An XML alarm request (protocol character "n"). False when the record is
// filtered out.
bool decodeXmlRequest(const cPort& port, const Record& r, const std::string& cleaned, Decoded& d)
{
    const std::string request = GetXMLTagValue(cleaned, "AlarmRequest");
    const std::string transmitter = GetXMLTagValue(request, "TransmCode");
    const std::string alarmType = GetXMLTagValue(request, "AlarmType");
    const std::string eventCode = GetXMLTagValue(request, "EventCode");
    const std::string addInfo = GetXMLTagValue(r.text, "AddInfo");
    d.url = linkIn(addInfo);
    d.protocolType = GetLanguageText(2232);

    if (port.m_MultiComBehaviour == 0) {
        if (eventCode == "831") {
            d.protocolType = GetLanguageText(2234);
            d.kind = TP::ContactID;
            d.alarmCode = transmitter + "/" + addInfo.substr(0, addInfo.empty() ? 0 : addInfo.size() - 1);
            d.callerId = transmitter;
        } else if (eventCode == "832") {
            d.protocolType = GetLanguageText(2233);
            d.kind = TP::SIA;
            d.alarmCode = siaBlocksOf(transmitter, addInfo);
            d.callerId = transmitter;
        } else if (eventCode == "833") {
            d.protocolType = GetLanguageText(2235);
            d.kind = TP::Robofon;
            d.alarmCode = addInfo;
            d.callerId = transmitter;
        } else {
            d.kind = TP::MultiComXML;
            d.alarmCode.clear();
            d.xmlDocument = cleaned;
        }
        return true;
    }

    if (toUpperCp1252(alarmType) == "AI" &&
        (port.m_MultiComBehaviour == 1 || (port.m_MultiComBehaviour == 3 && d.url.empty())))
        return false;
    d.kind = TP::MultiComXML;
    d.xmlDocument = cleaned;
    if (IsNumericWord(eventCode)) {
        const double value = Val(eventCode);
        if (value >= 0 && value <= 99)
            d.alarmCode.clear();
        else if (eventCode.size() == 3 && value >= 100 && value <= 700)
            d.protocolType = GetLanguageText(2234);
        else
            return false;
    } else {
        d.protocolType = GetLanguageText(2233);
    }
    if (!d.url.empty()) {
        const std::string linkNote = GetLanguageText(2238);
        if (!linkNote.empty())
            d.protocolType += " " + linkNote;
    }
    return true;
}

// The object that expects calls from callerId: translations in the
// station's order, only those the port uses, first match within each.
bool findCallerObject(const cPort& port, const std::string& callerId, std::shared_ptr<cTranslate>& translation,
                      std::shared_ptr<cIDCode>& object)
{
    for (const auto& tr : station().TranslationCollection) {
        if (!tr)
            continue;
        const bool used = std::any_of(port.m_Translations.begin(), port.m_Translations.end(), [&tr](const auto& list) {
            return std::find(list.begin(), list.end(), tr) != list.end();
        });
        if (!used)
            continue;
        if (auto found = tr->FindAliveTestCallerId(callerId)) {
            translation = tr;
            object = found;
            return true;
        }
    }
    return false;
}

void decodeRecord(cPort& port, const Record& r, TelegramIntake& intake)
{
    std::string cleaned;
    cleaned.reserve(r.text.size());
    for (char c : r.text)
        if (static_cast<unsigned char>(c) > 30)
            cleaned += c;

    Decoded d;
    const std::string upper = toUpperCp1252(r.text);
    size_t mark = upper.find("[D");
    if (mark == std::string::npos)
        mark = upper.find("[A");
    if (mark == std::string::npos)
        mark = upper.find("[B");
    if (mark != std::string::npos) {
        const std::string fromMark = TrimSpaces(std::string_view(r.text).substr(mark));
        d.callerId = upper[mark + 1] == 'B' ? GetLanguageText(1060) : fromMark.substr(2);
        d.alarmCode = r.text.substr(0, mark);
        if (toUpperCp1252(d.alarmCode) == "B9999900")
            d.alarmCode.clear();
    } else {
        d.alarmCode = r.text;
    }

    if (r.protocol == 'n') {
        if (!decodeXmlRequest(port, r, cleaned, d))
            return;
    } else if (!protocolOf(r.protocol, d)) {
        return;
    }

    if (r.protocol == 'x') {
        std::string code = d.alarmCode;
        const int replacement = port.m_SMSCrLfReplaceCharacter;
        ReplaceAll(code, "\r\n", std::string(1, static_cast<char>((replacement >= 0 && replacement <= 255) ? replacement : 9)));
        std::replace(code.begin(), code.end(), ctl::CR, ' ');
        std::replace(code.begin(), code.end(), ctl::LF, ' ');
        d.alarmCode = code;
        if (port.m_ParseNumericIDCodeFieldUsingSpace) {
            const size_t space = code.find(' ');
            const std::string firstWord = code.substr(0, space);
            if (IsNumericWord(firstWord)) {
                d.alarmCode = firstWord;
                d.freeText = space == std::string::npos ? std::string() : code.substr(space + 1);
            }
        }
    }

    AppendAlarmArgs a = NewPortEvent(port, r.time, d.protocolType, d.kind);
    a.LineCardNumber = r.lineCard;
    a.MessageIsFollowedBySpeech = r.speech;
    a.RawAlarmCode = cleaned;
    a.URL = d.url;
    a.Originator = d.callerId;

    if (d.alarmCode.empty() && !d.callerId.empty()) {
        if (port.m_ParseCLIDasProtocol) {
            a.ProtocolType = GetLanguageText(2214);
            a.TranslationNumberToUse = TP::CLID;
            a.DefaultType = settingAsType(port.m_CLIdTranslatedDefaultAliveTestType);
            a.DefaultAlarmCode = d.callerId;
            a.ObjectID = d.callerId;
            intake.HandOn(a);
            return;
        }
        std::shared_ptr<cTranslate> translation;
        std::shared_ptr<cIDCode> object;
        if (!findCallerObject(port, d.callerId, translation, object))
            return;
        a.AlarmTime = Now();
        a.ProtocolType = "Orvane";
        a.TranslationNumberToUse = TP::Orvane;
        a.SpecificTranslationToUse = translation;
        a.ObjectID = object->m_IdCode;
        if (d.kind == TP::SIA || d.kind == TP::ContactID) {
            a.DefaultType = settingAsType(d.kind == TP::SIA ? port.m_CLIdTranslatedSIAAliveTestType
                                                            : port.m_CLIdTranslatedContactIDAliveTestType);
            a.MessageIsFollowedBySpeech = false;
        } else {
            a.DefaultAlarmCode = object->m_IdCode + port.m_CLIdTranslatedDefaultAliveTestType;
        }
        intake.HandOn(a);
        return;
    }

    if (d.kind == TP::SIA) {
        ParseSIABlocks(port, d.alarmCode, MessageFormat::DED02, d.callerId, r.lineCard, false, d.url, intake);
        return;
    }
    a.DefaultAlarmCode = d.alarmCode;
    a.ExtraText = (d.alarmCode == "A9999994" || d.alarmCode == "A9999995")
                      ? port.m_PortDescription + " (" + r.lineCard + ")"
                      : d.freeText;
    a.XMLDocument = d.xmlDocument;
    intake.HandOn(a);
}

// ------------------------------------------------------------------------
// Framing
// ------------------------------------------------------------------------

void sendTimeReply(cPort& port)
{
    const VbDate now = Now();
    const int year = Year(now);
    if (year < 2000 || year > 2255)
        return;
    std::string reply = {ctl::STX, 0, 0, 0x0C, 'I'};
    for (int v : {year - 2000, Month(now), Day(now), Hour(now), Minute(now), Second(now)})
        reply += static_cast<char>(v);
    reply += Sum16Checksum(std::string_view(reply).substr(1, 10));
    reply += ctl::ETX;
    SendReply(port, reply);
}

void logBadTelegram(const cPort& port, int32_t text, std::string_view between)
{
    WriteLog(GetLanguageText(text) + std::string(between) + port.m_PortDescription, LogWarning, LogKind::Outside);
}

// The record time from telegram positions 6 to 10; values out of range
// carry over into the next unit.
VbDate telegramTime(std::string_view t)
{
    const unsigned yy = byteAt(t, 6);
    const int year = yy < 50 ? 2000 + static_cast<int>(yy) : 1900 + static_cast<int>(yy);
    return DateSerial(year, static_cast<int>(byteAt(t, 7)), static_cast<int>(byteAt(t, 8))) +
           TimeSerial(static_cast<int>(byteAt(t, 9)), static_cast<int>(byteAt(t, 10)), 0);
}

} // namespace

void ParseDED02(cPort& port, const std::string&)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    for (;;) {
        if (TurnIsOver(port))
            return;
        // Bytes in front of a telegram: polls and time requests are answered.
        size_t skip = 0;
        while (skip < buffer.size() && buffer[skip] != ctl::STX) {
            const char c = buffer[skip++];
            if (c == ctl::BEL) {
                SignOfLife(port);
                SendReply(port, std::string_view(&ctl::ACK, 1));
            } else if (c == ctl::ENQ) {
                SignOfLife(port);
                sendTimeReply(port);
            }
        }
        buffer.erase_front(skip);

        if (buffer.starts_with(GatewayHello)) {
            port.m_ThisPortIsConnectedToVAVizeroz = true;
            buffer.erase_front(GatewayHello.size());
            // What follows the hello is read as from the start of a pass, so
            // a poll right behind it is still a poll.
            continue;
        }

        if (buffer.size() < MinimumWait)
            return;
        const size_t L = static_cast<unsigned char>(buffer[3]);
        if (buffer.size() < L + 2)
            return;
        if (L < 14) {
            WriteLog(GetLanguageText(1164) + "(MessageLength < 14) - " + port.m_PortDescription,
                     LogWarning, LogKind::Outside);
            buffer.clear();
            port.m_RSM02RecordText.clear();
            return;
        }
        const std::string telegram = buffer.substr(0, L + 2);
        if (telegram[L + 1] != ctl::ETX) {
            SendReply(port, std::string_view(&ctl::NAK, 1));
            logBadTelegram(port, 1167, " - ");
            buffer.clear();
            return;
        }
        buffer.erase_front(L + 2);
        if (Sum16Checksum(std::string_view(telegram).substr(1, L - 2)) != telegram.substr(L - 1, 2)) {
            SendReply(port, std::string_view(&ctl::NAK, 1));
            logBadTelegram(port, 1166, " - ");
            continue;
        }
        const unsigned flags = L > 15 ? byteAt(telegram, 13) : 0;
        // The last block of a record is answered once the record is stored;
        // every other telegram at once, as the receiver sends the next block
        // only after that answer.
        const bool completesRecord = L > 15 && telegram[4] == 'P' && !(flags & 0x10);
        if (!completesRecord)
            SendReply(port, std::string_view(&ctl::ACK, 1));
        if (L <= 15) {
            logBadTelegram(port, 1165, " - ");
            continue;
        }
        if (telegram[4] != 'P')
            continue;

        std::string block = TrimSpaces(std::string_view(telegram).substr(14, L - 15));
        RemoveChar(block, '\xFF');
        if (flags & 0x10) {
            // More blocks follow: collected, up to the limit of what a port keeps.
            if (flags & 0x20)
                port.m_RSM02RecordText.clear();
            port.m_RSM02RecordText += block;
            port.DropWhenOverLimit(port.m_RSM02RecordText);
            continue;
        }
        const std::string textBefore = port.m_RSM02RecordText;
        if (flags & 0x20)
            port.m_RSM02RecordText.clear();
        port.m_RSM02RecordText += block;

        SignOfLife(port);
        Record r;
        r.text = port.m_RSM02RecordText;
        r.time = port.m_TimeStampFromRBM ? telegramTime(telegram) : Now();
        r.lineCard = std::string(1, telegram[10]);
        r.protocol = telegram[11];
        r.speech = (flags & 0x01) != 0;
        // Whether handed on or skipped, the record's text is done with: a
        // skipped record must not leak into the next one.
        port.m_RSM02RecordText.clear();
        TelegramIntake intake;
        decodeRecord(port, r, intake);
        AnswerStored(port, intake);
        // Refused: the receiver sends this last block again, and it must
        // find the earlier blocks of its record still collected.
        if (!intake.AllStored())
            port.m_RSM02RecordText = textBefore;
    }
}

} // namespace orvane
