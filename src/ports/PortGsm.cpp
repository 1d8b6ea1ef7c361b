// GSM modem dialogue of a line-format port: the command/answer primitive, the
// modem's unsolicited lines (new SMS, caller id), and the cyclic work of the
// port timer: alive probe, modem set-up and the SMS poll of the SIM.
#include "alarms/AppendAlarm.h"
#include "alarms/ProcessingHelpers.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Md5.h"
#include "foundation/MessageBox.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "ports/PortDialogues.h"
#include "ports/PortMemory.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace orvane {

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr char Mark = '\xFF';  // stands for a CR LF while an answer is read

// One stored message as the answer to "AT+CMGR=" gives it.
struct StoredMessage {
    bool hasHeader = false;  // the answer holds "+CMGR:"
    bool usable = false;     // ... and a header line that ends
    std::string identity;    // header without its status field, and the text
    std::string sender;
    std::string alarmCode;
    std::string extraText;
    std::string rawText;
};

StoredMessage readStoredMessage(const cPort& port, std::string answer)
{
    StoredMessage m;
    ReplaceAll(answer, "\r\n", std::string(1, Mark));
    std::replace(answer.begin(), answer.end(), '\r', ' ');
    std::replace(answer.begin(), answer.end(), '\n', ' ');

    size_t start = answer.find("+CMGR:");
    if (start == std::string::npos)
        return m;
    m.hasHeader = true;
    answer.erase(0, start);
    size_t end = answer.find(Mark);
    if (end == std::string::npos)
        return m;
    m.usable = true;
    const std::string header = TrimSpaces(answer.substr(0, end));

    m.sender = GetField(header, 1, ",");
    m.sender.erase(std::remove(m.sender.begin(), m.sender.end(), '"'), m.sender.end());
    ReplaceAll(m.sender, "+", "00");

    std::string text = TrimSpaces(answer.substr(end + 1));
    std::replace(text.begin(), text.end(), Mark, '\r');
    size_t ok = toUpperCp1252(text).find("\rOK\r");
    if (ok != std::string::npos)
        text.erase(ok);
    // The status field ("REC UNREAD" / "REC READ") changes once the modem has
    // shown the message; the rest of the header and the text stay.
    size_t comma = header.find(',');
    m.identity = (comma == std::string::npos ? std::string() : header.substr(comma)) + Mark + text;

    const char replaceChar = static_cast<char>(port.m_SMSCrLfReplaceCharacter);
    std::replace(text.begin(), text.end(), '\r', replaceChar);
    text = TrimSpaces(text);
    if (port.m_AdjustTabAndSpace) {
        std::replace(text.begin(), text.end(), '\t', ' ');
        text = CollapseSpaces(text);
    }
    if (!text.empty() && text.back() == replaceChar) {
        text.pop_back();
        text = TrimSpaces(text);
    }

    m.rawText = text;
    m.alarmCode = text;
    if (port.m_ParseNumericIDCodeFieldUsingSpace) {
        size_t space = text.find(' ');
        std::string first = space == std::string::npos ? text : text.substr(0, space);
        if (IsNumericText(first)) {
            m.alarmCode = first;
            m.extraText = space == std::string::npos ? std::string() : text.substr(space + 1);
        }
    }
    if (port.m_IA5toISOLatin1 != 0) {
        m.extraText = GsmAlphabetToAnsi(m.extraText);
        m.alarmCode = GsmAlphabetToAnsi(m.alarmCode);
        m.rawText = GsmAlphabetToAnsi(m.rawText);
    }
    if (port.m_DOS8bitASCIItoISOLatin1) {
        m.extraText = DosToAnsiChars(m.extraText);
        m.alarmCode = DosToAnsiChars(m.alarmCode);
        m.rawText = DosToAnsiChars(m.rawText);
    }
    if (m.alarmCode == "OK" || m.alarmCode == "O" || m.alarmCode == "K")
        m.alarmCode.clear();
    if (m.sender == "0" || m.sender == "00" || !IsNumericText(m.sender))
        m.sender.clear();
    return m;
}

} // namespace

int16_t cPort::CommResponse(const std::string& SendString, const std::string& Rsp0, const std::string& Rsp1,
                            const std::string& Rsp2, const std::string& Rsp3, int16_t SecondsToWait,
                            const std::string& Rsp4, bool ClearBuffer)
{
    Station& st = station();
    m_ResponseMask = 0;
    if (ClearBuffer) {
        // No stale line end of earlier traffic may end a line of the answer.
        m_ReceiveBufferLength = 0;
        std::fill(m_ReceiveBuffer.begin(), m_ReceiveBuffer.end(), '\0');
    }
    m_ExpectedResponse = {toUpperCp1252(Rsp0), toUpperCp1252(Rsp1), toUpperCp1252(Rsp2), toUpperCp1252(Rsp3)};
    m_CancelResponse = Rsp4;
    SendBytes(SendString);

    // The wait ends by its own deadline; WaitCountdown shows it to the code
    // that reads it (other waits may share that value).
    st.WaitCountdown = static_cast<float>(SecondsToWait);
    const int64_t deadline = MonotonicMs() + int64_t(SecondsToWait) * 1000;
    while (MonotonicMs() < deadline && m_ResponseMask == 0 && !st.ShuttingDown) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (m_ResponseMask != 0)
            break;
        QThread::msleep(10);
    }
    for (std::string& expected : m_ExpectedResponse)
        expected.clear();
    return m_ResponseMask;
}

void cPort::ParseGSMLine(const std::string& Line)
{
    if (m_MessageFormat != MessageFormat::GSM)
        return;
    const std::string_view head = std::string_view(Line).substr(0, 6);
    if (head == "+CMTI:") {
        m_GSMNewSMSIndicated = true;
        return;
    }
    if (head != "+CLIP:")
        return;

    const std::string rest = Line.substr(6);
    std::string number = TrimSpaces(GetField(rest, 0, ","));
    number.erase(std::remove(number.begin(), number.end(), '"'), number.end());
    const double numberType = Val(GetField(rest, 1, ","));
    if (numberType == 129 && !number.empty() && number[0] == '0' && number.compare(0, 2, "00") != 0)
        number = m_DefaultCountryCode + number.substr(1);
    ReplaceAll(number, "+", "00");

    const VbDate now = Now();
    if (number != m_LastCallerNumber || (now - m_LastCallerTime) * SecondsPerDay > 15.0) {
        AppendAlarmArgs a;
        a.AlarmTime = now;
        a.ProtocolType = GetLanguageText(1038);
        a.DefaultPrio = -1;
        a.DefaultType = -1;
        a.DefaultAlarmCode = number;
        a.Originator = number;
        a.ObjectID = number;
        a.PortObject = this;
        // Caller ids are translated through the port's SMS list.
        a.TranslationNumberToUse = TranslationProtocol::SMS;
        AppendAlarm(a);
        m_LastCallerNumber = number;
    }
    m_LastCallerTime = now;
}

void cPort::ReadUndeletedSms()
{
    m_GSMUndeletedMessages.clear();
    for (const std::string& entry : ReadPortMemory(m_PortName, UndeletedSmsKind)) {
        const size_t semicolon = entry.find(';');
        int16_t location = 0;
        if (semicolon == std::string::npos || !TryCInt(Val(entry.substr(0, semicolon)), location))
            continue;
        m_GSMUndeletedMessages[location] = entry.substr(semicolon + 1);
    }
}

void cPort::KeepUndeletedSms() const
{
    std::vector<std::string> entries;
    for (const auto& [location, digest] : m_GSMUndeletedMessages)
        entries.push_back(std::to_string(location) + ";" + digest);
    WritePortMemory(m_PortName, UndeletedSmsKind, entries);
}

void cPort::GSMAliveProbe()
{
    if (m_HaventReceivedTestTelegram || m_TestTelegramInterval < 1)
        return;
    if ((Now() - m_LastDataTime) * SecondsPerDay > m_TestTelegramInterval - 10)
        if (CommResponse("AT\r", "OK", "", "", "", m_CommandTimeout, "", true) == 1)
            TestTelegramReceived();
}

void cPort::GSMSetupAndPoll(int32_t TimerInterval)
{
    const std::string cr = "\r";
    auto command = [&](const std::string& text, const std::string& ok, const std::string& error) {
        return CommResponse(text + cr, ok, error, "", "", m_CommandTimeout, "", true);
    };

    // Set-up of the modem.
    if (m_InitInterval > 0) {
        if (m_GSMInitCountdown > 0) {
            m_GSMInitCountdown -= TimerInterval;
        } else {
            [&] {
                if (!m_PIN.empty()) {
                    KeepPortSettingsPrivate(*this);
                    int16_t r = command("AT+CPIN=\"" + m_PIN + "\"", "OK", "ERROR");
                    WaitForCountdown(0.5f);
                    if (r == 0)
                        return;
                }
                if (!m_InitString.empty()) {
                    int16_t r = command(m_InitString, "OK", "ERROR");
                    WaitForCountdown(0.5f);
                    if (r == 0)
                        return;
                }
                if (!m_SMSCNumber.empty()) {
                    command("AT+CSCA=\"" + m_SMSCNumber + "\"", "OK", "ERROR");
                    WaitForCountdown(0.5f);
                }
                command("AT+CMGF=1", "OK", "ERROR");
                WaitForCountdown(0.5f);
                if (!m_CharSet.empty())
                    command("AT+CSCS=\"" + m_CharSet + "\"", "OK", "ERROR");
                command("AT+CSMP=" + m_FO + "," + m_VP + "," + m_PID + "," + m_DCS, "OK", "ERROR");
            }();
            m_GSMInitCountdown = CLng(static_cast<double>(m_InitInterval) * 1000.0);
            m_AlarmBuffer.clear();
        }
    }

    // Poll schedule.
    if (!(m_PollInterval > 0 || m_GSMNewSMSIndicated))
        return;
    if (m_GSMPollCountdown > 0 && !m_GSMNewSMSIndicated) {
        m_GSMPollCountdown -= TimerInterval;
        return;
    }
    m_GSMPollCountdown = CLng(static_cast<double>(m_PollInterval) * 1000.0);

    // Poll of the SIM.
    m_GSMReadingSMS = true;
    const bool indicated = m_GSMNewSMSIndicated;
    m_GSMNewSMSIndicated = false;
    const float pause = static_cast<float>(m_PauseBetweenEachPoll) / 1000.0f;
    int16_t last = command("AT", "OK" + cr, "ERROR" + cr);
    int32_t emptyLocations = 0;
    for (int32_t i = m_MinSIMIndex; i <= m_MaxSIMIndex && last != 0; ++i) {
        m_AlarmBuffer.clear();
        last = command("AT+CMGR=" + Str(i), "OK" + cr, "ERROR" + cr);
        if (last == 1) {
            TestTelegramReceived();
            StoredMessage m = readStoredMessage(*this, m_AlarmBuffer.str());
            if (m.hasHeader) {
                const auto location = static_cast<int16_t>(i);
                const std::string digest = cMD5().DigestStrToHexStr(m.identity);
                const bool handedOnBefore = m.usable && m_GSMUndeletedMessages.count(location) != 0 &&
                                            m_GSMUndeletedMessages[location] == digest;
                if (m.usable && !handedOnBefore &&
                    !(m.sender.empty() && m.extraText.empty() && m.alarmCode.empty())) {
                    AppendAlarmArgs a;
                    a.AlarmTime = Now();
                    a.ProtocolType = GetLanguageText(1038);
                    a.DefaultPrio = -1;
                    a.DefaultType = -1;
                    a.DefaultAlarmCode = m.alarmCode;
                    a.ExtraText = m.extraText;
                    a.Originator = m.sender;
                    a.PortObject = this;
                    a.TranslationNumberToUse = TranslationProtocol::SMS;
                    a.RawAlarmCode = m.rawText;
                    AppendAlarm(a);
                    // Kept on disk before the modem is asked to delete it: a
                    // restart before the deletion must not make a second
                    // event of it.
                    m_GSMUndeletedMessages[location] = digest;
                    KeepUndeletedSms();
                }
                last = command("AT+CMGD=" + Str(i), "OK" + cr, "ERROR");
                // A message the modem did not delete is read again by the next
                // poll; it must not become a second event then.
                if (last == 1 && m_GSMUndeletedMessages.erase(location) != 0)
                    KeepUndeletedSms();
                WaitForCountdown(pause);
                emptyLocations = 0;
            } else {
                ++emptyLocations;
            }
        } else {
            ++emptyLocations;
        }
        m_AlarmBuffer.clear();
        WaitForCountdown(pause);
        if (indicated && emptyLocations >= m_EmptyLocationsToPoll)
            break;
    }
    m_GSMReadingSMS = false;
}

} // namespace orvane
