// GSM modem dialogue of a line-format port: the command/answer primitive, the
// modem's unsolicited lines (new SMS, caller id), and the cyclic work of the
// port timer: alive probe, modem set-up and the SMS poll of the SIM, each
// command a step of the dialogue in turns (ports/GsmDialogue.h) that runs
// the next once its answer or its time-out has come.
#include "alarms/intake/AppendAlarm.h"
#include "alarms/ProcessingHelpers.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Md5.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "ports/GsmDialogue.h"
#include "ports/PortDialogues.h"
#include "ports/PortMemory.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <algorithm>
#include <memory>
#include <vector>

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

void cPort::CommResponse(const std::string& SendString, const std::string& Rsp0, const std::string& Rsp1,
                         const std::string& Rsp2, const std::string& Rsp3, int16_t SecondsToWait,
                         const std::string& Rsp4, bool ClearBuffer, std::function<void(int16_t Mask)> Then)
{
    ModemDialogue().Command(SendString, {Rsp0, Rsp1, Rsp2, Rsp3}, SecondsToWait, Rsp4, ClearBuffer, std::move(Then));
}

GsmDialogue& cPort::ModemDialogue()
{
    if (!m_GsmDialogue)
        m_GsmDialogue = std::make_unique<GsmDialogue>(*this);
    return *m_GsmDialogue;
}

bool cPort::ModemDialogueRunning() const { return m_GsmDialogue && m_GsmDialogue->Running(); }

bool cPort::ModemCommandWaits() const { return m_GsmDialogue && m_GsmDialogue->CommandWaits(); }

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

void cPort::GSMAliveProbe(int32_t TimerInterval)
{
    // A dialogue still under way (a silent modem) has this tick's steps
    // wait: the tick goes on to the next port at once.
    if (ModemDialogueRunning())
        return;
    if (!m_HaventReceivedTestTelegram && m_TestTelegramInterval >= 1 &&
        (Now() - m_LastDataTime) * SecondsPerDay > m_TestTelegramInterval - 10) {
        CommResponse("AT\r", "OK", "", "", "", m_CommandTimeout, "", true, [this, TimerInterval](int16_t r) {
            if (r == 1)
                TestTelegramReceived();
            GSMSetupAndPoll(TimerInterval);
        });
        return;
    }
    GSMSetupAndPoll(TimerInterval);
}

namespace {

// One command of the modem's set-up.
struct SetUpCommand {
    std::string text;
    bool endsWhenSilent = false;  // no answer ends the set-up (an ERROR does not)
    float pauseAfter = 0;         // seconds
    bool usesThePin = false;
};

using SetUpCommands = std::shared_ptr<const std::vector<SetUpCommand>>;

// Command `step` of the set-up and the ones after it; `then` runs once the
// set-up has ended, complete or not.
void setUpFrom(cPort& port, const SetUpCommands& commands, size_t step, const std::function<void()>& then)
{
    if (step >= commands->size()) {
        port.m_GSMInitCountdown = CLng(static_cast<double>(port.m_InitInterval) * 1000.0);
        port.m_AlarmBuffer.clear();
        then();
        return;
    }
    const SetUpCommand& c = (*commands)[step];
    if (c.usesThePin)
        KeepPortSettingsPrivate(port);
    port.CommResponse(c.text + "\r", "OK", "ERROR", "", "", port.m_CommandTimeout, "", true,
                      [&port, commands, step, then](int16_t r) {
                          const SetUpCommand& done = (*commands)[step];
                          port.ModemDialogue().Pause(done.pauseAfter, [&port, commands, step, then, r] {
                              const size_t next = (*commands)[step].endsWhenSilent && r == 0 ? commands->size()
                                                                                              : step + 1;
                              setUpFrom(port, commands, next, then);
                          });
                      });
}

// Where an SMS poll of the SIM stands.
struct SimPoll {
    bool indicated = false;  // started by a new-message indication
    int32_t location = 0;
    int32_t emptyLocations = 0;
    int16_t last = 0;  // the answer mask of the last command
};

void readLocation(cPort& port, const std::shared_ptr<SimPoll>& poll);

// The end of one location: the next one, unless the poll is over.
void afterLocation(cPort& port, const std::shared_ptr<SimPoll>& poll)
{
    port.m_AlarmBuffer.clear();
    port.ModemDialogue().Pause(static_cast<float>(port.m_PauseBetweenEachPoll) / 1000.0f, [&port, poll] {
        if (poll->indicated && poll->emptyLocations >= port.m_EmptyLocationsToPoll) {
            port.m_GSMReadingSMS = false;
            return;
        }
        ++poll->location;
        readLocation(port, poll);
    });
}

// The answer to reading the poll's location: its message becomes an event
// and is deleted.
void takeMessage(cPort& port, const std::shared_ptr<SimPoll>& poll)
{
    port.TestTelegramReceived();
    StoredMessage m = readStoredMessage(port, port.m_AlarmBuffer.str());
    if (!m.hasHeader) {
        ++poll->emptyLocations;
        afterLocation(port, poll);
        return;
    }
    const auto location = static_cast<int16_t>(poll->location);
    const std::string digest = cMD5().DigestStrToHexStr(m.identity);
    const bool handedOnBefore = m.usable && port.m_GSMUndeletedMessages.count(location) != 0 &&
                                port.m_GSMUndeletedMessages[location] == digest;
    bool taken = true;
    if (m.usable && !handedOnBefore && !(m.sender.empty() && m.extraText.empty() && m.alarmCode.empty())) {
        AppendAlarmArgs a;
        a.AlarmTime = Now();
        a.ProtocolType = GetLanguageText(1038);
        a.DefaultPrio = -1;
        a.DefaultType = -1;
        a.DefaultAlarmCode = m.alarmCode;
        a.ExtraText = m.extraText;
        a.Originator = m.sender;
        a.PortObject = &port;
        a.TranslationNumberToUse = TranslationProtocol::SMS;
        a.RawAlarmCode = m.rawText;
        a.MayBeRefused = true;
        const IntakeAnswer answer = AppendAlarm(a);
        // An alarm that cannot be stored (a full disk) leaves its message on
        // the SIM: the next poll reads it again.
        taken = answer == IntakeAnswer::Kept;
        if (taken) {
            // Kept on disk before the modem is asked to delete it: a restart
            // before the deletion must not make a second event of it.
            port.m_GSMUndeletedMessages[location] = digest;
            port.KeepUndeletedSms();
        }
    }
    const float pause = static_cast<float>(port.m_PauseBetweenEachPoll) / 1000.0f;
    auto next = [&port, poll, pause] {
        port.ModemDialogue().Pause(pause, [&port, poll] {
            poll->emptyLocations = 0;
            afterLocation(port, poll);
        });
    };
    if (!taken) {
        next();
        return;
    }
    port.CommResponse("AT+CMGD=" + Str(poll->location) + "\r", "OK\r", "ERROR", "", "", port.m_CommandTimeout, "",
                      true, [&port, poll, location, next](int16_t r) {
                          poll->last = r;
                          // A message the modem did not delete is read again
                          // by the next poll; it must not become a second
                          // event then.
                          if (r == 1 && port.m_GSMUndeletedMessages.erase(location) != 0)
                              port.KeepUndeletedSms();
                          next();
                      });
}

void readLocation(cPort& port, const std::shared_ptr<SimPoll>& poll)
{
    if (poll->location > port.m_MaxSIMIndex || poll->last == 0) {
        port.m_GSMReadingSMS = false;
        return;
    }
    port.m_AlarmBuffer.clear();
    port.CommResponse("AT+CMGR=" + Str(poll->location) + "\r", "OK\r", "ERROR\r", "", "", port.m_CommandTimeout, "",
                      true, [&port, poll](int16_t r) {
                          poll->last = r;
                          if (r == 1) {
                              takeMessage(port, poll);
                              return;
                          }
                          ++poll->emptyLocations;
                          afterLocation(port, poll);
                      });
}

} // namespace

void cPort::GSMSetupAndPoll(int32_t TimerInterval)
{
    // Set-up of the modem; the poll follows it.
    if (m_InitInterval > 0) {
        if (m_GSMInitCountdown > 0) {
            m_GSMInitCountdown -= TimerInterval;
        } else {
            auto commands = std::make_shared<std::vector<SetUpCommand>>();
            if (!m_PIN.empty())
                commands->push_back({"AT+CPIN=\"" + m_PIN + "\"", true, 0.5f, true});
            if (!m_InitString.empty())
                commands->push_back({m_InitString, true, 0.5f});
            if (!m_SMSCNumber.empty())
                commands->push_back({"AT+CSCA=\"" + m_SMSCNumber + "\"", false, 0.5f});
            commands->push_back({"AT+CMGF=1", false, 0.5f});
            if (!m_CharSet.empty())
                commands->push_back({"AT+CSCS=\"" + m_CharSet + "\""});
            commands->push_back({"AT+CSMP=" + m_FO + "," + m_VP + "," + m_PID + "," + m_DCS});
            setUpFrom(*this, commands, 0, [this, TimerInterval] { GSMPoll(TimerInterval); });
            return;
        }
    }
    GSMPoll(TimerInterval);
}

void cPort::GSMPoll(int32_t TimerInterval)
{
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
    auto poll = std::make_shared<SimPoll>();
    poll->indicated = m_GSMNewSMSIndicated;
    m_GSMNewSMSIndicated = false;
    CommResponse("AT\r", "OK\r", "ERROR\r", "", "", m_CommandTimeout, "", true, [this, poll](int16_t r) {
        poll->last = r;
        poll->location = m_MinSIMIndex;
        readLocation(*this, poll);
    });
}

} // namespace orvane
