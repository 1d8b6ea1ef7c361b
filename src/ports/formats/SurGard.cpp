// Sur-Gard MLR2-DG: text records ended by DC4, one answer byte each. The
// receiver's own system messages, Contact ID records, "H" records and SIA
// records (whose ASCII text block may follow in a record of its own) become
// events; a record of no known kind is answered NAK and still reported.

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"
#include "ports/SiaParser.h"
#include "ports/SurGardWaiting.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <array>

namespace orvane {

namespace {

namespace TP = TranslationProtocol;

// Characters from 1-based position "from", at most count, as far as the
// record reaches.
std::string_view part(std::string_view record, size_t from, size_t count = std::string_view::npos)
{
    if (from == 0 || from > record.size())
        return {};
    return record.substr(from - 1, count);
}

char at(std::string_view record, size_t position)
{
    return (position >= 1 && position <= record.size()) ? record[position - 1] : '\0';
}

std::string lineCardOf(std::string_view record)
{
    return std::to_string(HexToLong(part(record, 2, 2))) + ":" + std::to_string(HexToLong(part(record, 4, 1)));
}

// The text of a receiver system message; false for a code outside the table.
bool systemMessageText(std::string_view record, std::string& text)
{
    static const std::array<std::pair<std::string_view, std::string_view>, 18> fixed = {{
        {"A00", "Indicate Operator activity for C or ESC mode"},
        {"A01", "Printer Error"},
        {"R02", "Printer Restored"},
        {"A03", "12V Battery Low"},
        {"R04", "12V Battery Restored"},
        {"A05", "COM#1 Absent"},
        {"R06", "COM#1 Restored"},
        {"A07", "UPS AC Fail"},
        {"R08", "UPS AC Restored"},
        {"A11", "9V Batt. Low"},
        {"R12", "9V Batt. Restr"},
        {"A13", "COM#2 Absent"},
        {"R14", "COM#2 Restored"},
        {"A15", "AC Failure"},
        {"R16", "AC Restored"},
        {"A17", "UPS Low Battery"},
        {"R18", "UPS Low Batt Restr"},
        {"T19", "CPM2 Master Fail"},
    }};
    const std::string code = toUpperCp1252(part(record, 5, 3));
    for (const auto& [known, message] : fixed) {
        if (code == known) {
            text = message;
            return true;
        }
    }
    if (code == "AD0") {
        text = "CPM2 Reset";
        return true;
    }
    // Families of 14 codes: a prefix and one of 1..9, A..E.
    const bool unit = code.size() == 3 && ((code[2] >= '1' && code[2] <= '9') || (code[2] >= 'A' && code[2] <= 'E'));
    if (unit && code.starts_with("AC")) {
        text = "Internal communication error";
        return true;
    }
    if (unit && (code.starts_with("AF") || code.starts_with("RE"))) {
        text = "Line Card " + std::string(1, at(record, 7)) + (code[0] == 'A' ? " Absent" : " Restored");
        return true;
    }
    text = "Unknown system message: " + std::string(part(record, 5));
    return false;
}

void raise(cPort& port, TelegramIntake& intake, VbDate when, std::string protocol, int16_t kind, int16_t prio,
           std::string code, std::string extra, std::string lineCard, std::string_view record)
{
    AppendAlarmArgs a = NewPortEvent(port, when, std::move(protocol), kind);
    a.DefaultPrio = prio;
    a.DefaultAlarmCode = std::move(code);
    a.ExtraText = std::move(extra);
    a.LineCardNumber = std::move(lineCard);
    a.RawAlarmCode = std::string(record);
    intake.HandOn(a);
}

void contactId(cPort& port, TelegramIntake& intake, VbDate when, std::string_view record, const std::string& lineCard)
{
    const size_t length = record.size();
    size_t p = 8;
    if (length > 15) {
        p = length - 8;
    } else {
        while (p < length && record[p - 1] >= '0' && record[p - 1] <= '9')
            ++p;
    }
    const char q = toUpperCp1252(std::string(1, at(record, p)))[0];
    const int16_t number = q == 'R' ? 3 : q == 'P' ? 6 : 1;
    std::string code = std::string(part(record, 8, p > 8 ? p - 8 : 0));
    code += part(record, 6, 2);
    if (port.m_MLR2QualifierAsNumber)
        code += std::to_string(number);
    else if (q != '\0')
        code += q;
    code += part(record, p + 1, 8);
    raise(port, intake, when, GetLanguageText(2011), TP::ContactID, number, std::move(code), "", lineCard, record);
}

void parseSia(cPort& port, TelegramIntake& intake, const std::string& packet, const std::string& lineCard)
{
    ParseSIABlocks(port, packet, MessageFormat::SurGardMLR2DG, "", lineCard, false, "", intake);
}

// An SIA record is answered as every record that reports an alarm is: ACK
// once what it brought is kept (its alarms stored or in the reserve for a
// full disk, or the record itself on disk to wait for its text), NAK when it
// could be put nowhere, and the receiver sends it again. A waiting record of
// the same account that this one sets going had its answer long ago: its
// alarm is never refused (and its record stays on disk until the alarm is).
void siaRecord(cPort& port, VbDate when, std::string_view record, const std::string& lineCard,
               TelegramIntake& intake)
{
    const std::string packet(part(record, 5));
    if (station().WaitForMLR2SIAASCIIBlockTimeout <= 0) {
        parseSia(port, intake, packet, lineCard);
        AnswerStored(port, intake);
        return;
    }

    const std::string head = GetField(packet, 0, "|");
    const std::string account = head.find('[') == std::string::npos ? std::string() : GetField(head, 1, "[");
    auto& waiting = port.m_MLR2_SIA_EventCollection;
    const bool earlier = waiting.HasAccount(account);
    const std::string second = GetField(packet, 1, "|");
    if (earlier && second.starts_with('A')) {
        // The text block of a waiting event: the two are one alarm now. When
        // that alarm can be put nowhere, the event waits on as it was and the
        // receiver sends the block again.
        const auto joined = waiting.JoinOfAccount(
            port, account, [&](std::string text) { return SurGardWaitingRecords::JoinedPacket(std::move(text), second); },
            lineCard);
        SendReply(port, std::string_view(joined == SurGardWaitingRecords::Joined::Kept ? &ctl::ACK : &ctl::NAK, 1));
        return;
    }
    cMRL5SIAEvent e;
    e.m_Port = &port;
    e.m_SenderID = account;
    e.m_Packet = packet;
    e.m_MessageFormat = MessageFormat::SurGardMLR2DG;
    e.m_LineCardNumber = lineCard;
    e.m_TimeStamp = when;
    // A text block whose record may be one of the last run's, which do not
    // wait again before the stored alarms are whole: it waits for them.
    const bool block = second.starts_with('A');
    if (block && waiting.MayWaitForItsRecord() && waiting.MayWait(e)) {
        SendReply(port, std::string_view(waiting.Wait(port, std::move(e)) ? &ctl::ACK : &ctl::NAK, 1));
        return;
    }
    if (!block)
        waiting.AccountSpokeDuringTheLoad(port, account);
    // It brings its own text block, or it is one that may not wait (longer
    // than an alarm keeps, or past the bound of all waiting records): raised
    // at once, as it would be when its time ran out.
    if (packet.empty() || packet.find("|A") != std::string::npos || !waiting.MayWait(e)) {
        // Another event of the same account came first: the waiting one
        // goes on without its text.
        if (earlier)
            waiting.RaiseOfAccount(port, account);
        if (!packet.empty())
            parseSia(port, intake, packet, lineCard);
        AnswerStored(port, intake);
        return;
    }
    // It waits for its text: on disk before the receiver is told it has it.
    // Where it can be put nowhere (a full disk, the reserve full), it is
    // refused and the receiver sends it again; a waiting one stays as it is.
    if (!waiting.Wait(port, std::move(e))) {
        SendReply(port, std::string_view(&ctl::NAK, 1));
        return;
    }
    SendReply(port, std::string_view(&ctl::ACK, 1));
    if (earlier)
        waiting.RaiseOfAccount(port, account);
}

void handleRecord(cPort& port, std::string_view record, VbDate when)
{
    SignOfLife(port);
    const std::string lineCard = lineCardOf(record);
    const char type = at(record, 1);
    // A record that reports an alarm is answered once the alarm is kept
    // (an SIA record that waits for its text once the record is); a negative
    // answer goes out first, as the receiver expects it.
    TelegramIntake intake;

    if (type == '1' && at(record, 16) == '@') {
        SendReply(port, std::string_view(&ctl::ACK, 1));
    } else if (record.starts_with("0000")) {
        std::string text;
        const bool known = systemMessageText(record, text);
        if (!known)
            SendReply(port, std::string_view(&ctl::NAK, 1));
        raise(port, intake, when, "Orvane", TP::Orvane, -1, std::string(record), std::move(text), "0", record);
        if (known)
            AnswerStored(port, intake);
    } else if (type == 'S' || type == 's') {
        siaRecord(port, when, record, lineCard, intake);
    } else if (type == '5') {
        contactId(port, intake, when, record, lineCard);
        AnswerStored(port, intake);
    } else if (type == 'H' || type == 'h') {
        std::string code = std::string(part(record, 9, 6)) + std::string(part(record, 19, 2));
        raise(port, intake, when, GetLanguageText(2000), TP::Robofon, -1, std::move(code), "", lineCard, record);
        AnswerStored(port, intake);
    } else {
        SendReply(port, std::string_view(&ctl::NAK, 1));
        raise(port, intake, when, "Orvane", TP::Orvane, -1, "00000000", GetLanguageText(1059), lineCard, record);
    }
}

} // namespace

void ParseSurGardMLR2DG(cPort& port, const std::string& Chunk)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    // Every call ends with no DC4 left in the buffer (unless its turn was
    // over first), so only a chunk that brings one can complete a record; a
    // long record without its end stays cheap to receive.
    if (!port.m_DecodeUnfinished && Chunk.size() <= buffer.size() && Chunk.find(ctl::DC4) == std::string::npos)
        return;
    // The records of one chunk arrived together: one time of reception.
    const VbDate received = Now();
    for (size_t end = buffer.find(ctl::DC4); end != DecodeBuffer::npos; end = buffer.find(ctl::DC4)) {
        if (TurnIsOver(port))
            return;
        const std::string record = buffer.substr(0, end);
        buffer.erase_front(end + 1);
        handleRecord(port, record, received);
    }
}

} // namespace orvane
