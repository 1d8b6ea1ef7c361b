// Event-queue polling of an HTTP port: cycles over the accounts of
// [VirtualReceivers], one GET per account and step of the 50 ms HTTP timer,
// and the event records of the queue's answers.
#include "alarms/AppendAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "foundation/Trace.h"
#include "platform/Cp1252.h"
#include "platform/HttpControl.h"
#include "platform/VbValue.h"
#include "ports/PortControls.h"
#include "ports/PortDialogues.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <QObject>

#include <algorithm>

namespace orvane {

namespace {

constexpr int32_t SectionBufferSize = 4096;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// Entry of [VirtualReceivers]: "CSID=password,description".
void splitEntry(const std::string& entry, std::string& csid, std::string& password, std::string& description)
{
    csid = TrimSpaces(GetField(entry, 0, "="));
    const std::string rest = GetField(entry, 1, "=");
    password = TrimSpaces(GetField(rest, 0, ","));
    description = TrimSpaces(GetField(rest, 1, ","));
}

// The queue's "empty" answer, recognised however its line ends and blanks fall.
bool isEmptyQueueAnswer(const std::string& answer)
{
    std::string packed;
    packed.reserve(std::min<size_t>(answer.size(), 64));
    for (char c : answer) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t')
            continue;
        packed += c;
        if (packed.size() >= 21)
            break;
    }
    return toUpperCp1252(packed) == "ERROR:EVENTQUEUEEMPTY";
}

constexpr std::string_view RecordOpen = "<rocip100>";
constexpr std::string_view RecordClose = "</rocip100>";

// What the port keeps of a record it has taken: enough to know it again.
uint64_t recordPrint(std::string_view record)
{
    return std::hash<std::string_view>{}(record);
}

// An "OK:" answer whose last record is cut off was not received whole.
bool hasUnfinishedRecord(const std::string& answer)
{
    const std::string upper = toUpperCp1252(answer);
    size_t at = 0;
    for (;;) {
        size_t open = upper.find("<ROCIP100>", at);
        if (open == std::string::npos)
            return false;
        size_t close = upper.find("</ROCIP100>", open);
        if (close == std::string::npos)
            return true;
        at = close + 11;
    }
}

} // namespace

void cPort::CancelHTTPRequest()
{
    if (m_Inet)
        m_Inet->Cancel();
    // An answer being handed on stops where it is, so that a stop is not
    // held by a long one: the records handed on are the account's records
    // taken, and the next poll asks for the rest.
    if (m_HTTPState == 5) {
        m_HTTPState = 0;
        std::string().swap(m_HTTPAnswer);
    }
}

void cPort::CyclicHTTPCleanup(int32_t TimerInterval)
{
    if (!m_HTTPIsAlreadyInitialized || m_MessageFormat != MessageFormat::VirtualReceiver ||
        m_PortType != PortType::HTTP)
        return;
    // What the queue answers is input from outside, as a socket's bytes are.
    const OutsideInput input(m_PortName);
    Station& st = station();

    if (!m_Inet) {
        m_Inet = std::make_shared<HttpControl>(m_CommObjectIndex);
        m_Inet->MaxBodySize = ReceiveLimit;
        m_Inet->Shrink = [this](std::string& body) { ShrinkHTTPAnswer(body); };
        QObject::connect(m_Inet.get(), &HttpControl::StateChanged,
                         [](int16_t index, int16_t state) { Inet_StateChanged(index, state); });
    }

    // 1. Between cycles.
    if (m_VirtualReceiverLine.empty() && m_HTTPState == 0) {
        if (m_ClosePortIfNimbusIsLost && NimbusDataStateForPorts() != 7)
            return;
        if (m_ClosePortWhenNoNetworkClientsAreConnected >= 0 && st.IsNetworkServer &&
            CountConnectedNetworkClientsForPorts() == 0 && m_ClosePortWhenNoNetworkClientsAreConnectedTimer == 0)
            return;
        if (m_HTTPCycleCountdown > 0) {
            m_HTTPCycleCountdown -= TimerInterval;
        } else {
            m_Inet->Protocol = startsWithNoCase(m_PortSetting, "HTTPS://") ? HttpControl::icHTTPS : HttpControl::icHTTP;
            // The passwords of the accounts are read from the settings file.
            KeepPortSettingsPrivate(*this);
            std::string buffer(SectionBufferSize, ' ');
            int32_t used = ReadLocalIniSection("VirtualReceivers", buffer, SectionBufferSize,
                                               "Settings/" + m_PortName + ".ini");
            m_VirtualReceiverSection = buffer.substr(0, static_cast<size_t>(std::max(0, used)));
            m_VirtualReceiverIndex = 0;
            m_VirtualReceiverLine = GetField(m_VirtualReceiverSection, 0, std::string_view("\0", 1));
            for (auto& account : m_VirtualReceivers)
                account->m_NumberOfPolls = 0;
            m_HTTPCycleCountdown = CLng(static_cast<double>(m_HTTPGetInterval) * 1000.0);
        }
    }

    // 2. Nothing to ask.
    if (m_VirtualReceiverLine.empty())
        return;

    // 3. The account of the current entry.
    if (m_HTTPState == 0) {
        std::string csid, password, description;
        splitEntry(m_VirtualReceiverLine, csid, password, description);
        std::shared_ptr<cVirtualReceiver> account;
        for (const auto& a : m_VirtualReceivers)
            if (a->m_CSID == csid) {
                account = a;
                break;
            }
        if (!account) {
            account = std::make_shared<cVirtualReceiver>();
            account->m_CSID = csid;
            account->m_Password = password;
            account->m_Description = description;
            m_VirtualReceivers.push_back(account);
        }
        m_CurrentVirtualReceiver = account;
        account->m_HasReturnedAnEvent = false;
    }

    // 4. One step of the request.
    CyclicHTTPPoll(TimerInterval);

    // 5. The request has ended with this step.
    if (m_HTTPState == 0 && m_CurrentVirtualReceiver) {
        cVirtualReceiver& account = *m_CurrentVirtualReceiver;
        ++account.m_NumberOfPolls;
        if (!(account.m_HasReturnedAnEvent && account.m_NumberOfPolls < m_HTTPPolls)) {
            ++m_VirtualReceiverIndex;
            m_VirtualReceiverLine =
                GetField(m_VirtualReceiverSection, m_VirtualReceiverIndex, std::string_view("\0", 1));
        }
    }
}

void cPort::CyclicHTTPPoll(int32_t TimerInterval)
{
    Station& st = station();
    HttpControl* inet = m_Inet.get();
    if (!inet || !m_CurrentVirtualReceiver)
        return;
    const size_t element = static_cast<size_t>(m_CommObjectIndex);
    int16_t& inetState = element < st.InetState.size() ? st.InetState[element] : st.InetState[0];
    cVirtualReceiver& account = *m_CurrentVirtualReceiver;

    switch (m_HTTPState) {
    case 0:
        if (inet->StillExecuting()) {
            // The request is given the time-out in milliseconds to wind down.
            m_HTTPWaitCountdown = m_HTTPTimeout;
            inet->Cancel();
            m_HTTPState = 1;
        } else {
            m_HTTPState = 2;
        }
        break;
    case 1:
        if (!inet->StillExecuting() && (inetState == 11 || inetState == 12)) {
            m_HTTPState = 2;
        } else {
            m_HTTPWaitCountdown -= TimerInterval;
            if (m_HTTPWaitCountdown < 1)
                m_HTTPState = 2;
        }
        break;
    case 2: {
        std::string digestText = "CSID" + account.m_CSID + "Event" + Str(account.m_LastEvent) + "Pass" +
                                 account.m_Password;
        std::string pass = toLowerCp1252(m_MD5->DigestStrToHexStr(digestText));
        std::string url = m_PortSetting + "?" + "csid=" + account.m_CSID + "&event=" + Str(account.m_LastEvent) +
                          "&pass=" + pass;
        DebugTrace(url, DirectionSent, m_PortDescription);
        inetState = 0;
        m_HTTPTakenMatched = 0;
        m_HTTPShrinkAt = 0;
        inet->Execute(url, "GET");
        m_HTTPWaitCountdown = CLng(static_cast<double>(m_HTTPTimeout) * 1000.0);
        m_HTTPState = 3;
        break;
    }
    case 3:
        if (!inet->StillExecuting() && (inetState == 11 || inetState == 12)) {
            m_HTTPState = 4;
        } else {
            m_HTTPWaitCountdown -= TimerInterval;
            if (m_HTTPWaitCountdown < 1)
                m_HTTPState = 4;
        }
        break;
    case 4: {
        m_HTTPState = 0;
        const std::string accountText = " (CSID=" + account.m_CSID + ") '" + account.m_Description + "'";
        if (inetState != 12) {
            WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1036) + " " +
                         Str(m_HTTPTimeout) + " " + GetLanguageText(1037) + accountText,
                     3, LogKind::Outside);
            break;
        }
        // The whole answer, or its start up to the bound.
        std::string answer;
        for (;;) {
            std::string chunk = inet->GetChunk(4096);
            if (chunk.empty())
                break;
            answer += chunk;
        }
        const bool cut = inet->AnswerCut();
        DebugTrace(answer, DirectionReceived, m_PortDescription);

        if (!IsResponseIgnored()) {
            const std::string head = toUpperCp1252(answer.substr(0, 6));
            if (head == "ERROR:" && !isEmptyQueueAnswer(answer)) {
                std::string reason = GetField(answer, 1, ":");
                reason.erase(std::remove(reason.begin(), reason.end(), '\n'), reason.end());
                WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1133) +
                             accountText + " -> '" + LogSafe(reason) + "'",
                         3, LogKind::Outside);
                account.m_LastEvent = 0;
                account.m_RecordsTaken.clear();
            } else if (head.compare(0, 3, "OK:") == 0) {
                if (answer.size() >= 4 && answer[3] != '[') {
                    // The event number is taken only with every record of
                    // the answer; one cut off on its way is asked for again.
                    // Of an answer longer than the port holds, the records
                    // within the bound are taken, and the queue is asked for
                    // the rest from the same position, those passed over.
                    if (cut || !hasUnfinishedRecord(answer)) {
                        const int32_t next = CLng(Val(answer.size() > 4 ? std::string_view(answer).substr(4)
                                                                        : std::string_view()));
                        // The queue position moves on only past events that
                        // are stored: one refused on a full disk is asked for
                        // again at the next cycle.
                        // Its records are handed on a turn of the loop at
                        // a time, from this tick on (state 5).
                        account.m_EmptyPolls = 0;
                        m_HTTPAnswer = std::move(answer);
                        m_HTTPAnswerNext = next;
                        m_HTTPAnswerCut = cut;
                        m_HTTPAnswerAt = 0;
                        m_HTTPRecordsHandedOn = 0;
                        m_HTTPState = 5;
                        HandOnHTTPAnswer();
                    }
                } else if (answer.size() >= 4 && account.m_LastEvent != 0) {
                    ++account.m_EmptyPolls;
                    if (account.m_EmptyPolls >= 10) {
                        account.m_LastEvent = 0;
                        account.m_RecordsTaken.clear();
                        account.m_EmptyPolls = 0;
                    }
                }
            }
        }
        TestTelegramReceived();
        break;
    }
    case 5:
        HandOnHTTPAnswer();
        break;
    default:
        m_HTTPState = 0;
        break;
    }
}

void cPort::HandOnHTTPAnswer()
{
    const OutsideInput input(m_PortName);
    SliceBudget budget = ReceiveTurnBudget();
    const DecodeTurn turn(&budget);
    const bool all = ParseVirtualReceiverEvent(m_HTTPAnswer);
    if (!all && turn.Cut())
        return;  // the other records at the next tick
    m_HTTPState = 0;
    if (all && m_CurrentVirtualReceiver) {
        cVirtualReceiver& account = *m_CurrentVirtualReceiver;
        if (!m_HTTPAnswerCut) {
            account.m_LastEvent = m_HTTPAnswerNext;
            account.m_RecordsTaken.clear();
            account.m_HasReturnedAnEvent = true;
        } else if (m_HTTPRecordsHandedOn > 0) {
            // The rest is asked for at once.
            account.m_HasReturnedAnEvent = true;
        } else {
            // Not one whole record more within the bound: one record is
            // longer than the port holds. It is asked for again, and said
            // once.
            ReportOverLimit("received an answer whose record is longer than " + std::to_string(ReceiveLimit) +
                            " bytes; it is asked for again (CSID=" + account.m_CSID + ") '" +
                            account.m_Description + "'");
        }
    }
    std::string().swap(m_HTTPAnswer);
}

void cPort::ShrinkHTTPAnswer(std::string& Body)
{
    if (!m_CurrentVirtualReceiver || m_HTTPTakenMatched < 0 || Body.size() < 3 ||
        toUpperCp1252(Body.substr(0, 3)) != "OK:")
        return;
    const std::vector<uint64_t>& taken = m_CurrentVirtualReceiver->m_RecordsTaken;
    size_t eraseFrom = std::string::npos, eraseTo = 0;
    ForEachElement(std::string_view(Body).substr(m_HTTPShrinkAt), "rocip100", [&](size_t textStart, size_t textEnd) {
        const size_t at = m_HTTPShrinkAt;
        if (size_t(m_HTTPTakenMatched) >= taken.size() ||
            taken[size_t(m_HTTPTakenMatched)] != recordPrint(std::string_view(Body).substr(at + textStart, textEnd - textStart))) {
            return false;
        }
        ++m_HTTPTakenMatched;
        if (eraseFrom == std::string::npos)
            eraseFrom = at + textStart - RecordOpen.size();
        eraseTo = at + textEnd + RecordClose.size();
        return true;
    });
    if (eraseFrom == std::string::npos)
        return;
    Body.erase(eraseFrom, eraseTo - eraseFrom);
    m_HTTPShrinkAt = eraseFrom;
}

bool cPort::ParseVirtualReceiverEvent(const std::string& Reply)
{
    if (m_MessageFormat != MessageFormat::VirtualReceiver)
        return true;
    // Records of an earlier answer to this position that became alarms
    // (when a record after them could not be stored, the answer was longer
    // than the port holds, or the port closed); the queue gives them first.
    std::vector<uint64_t> noTaken;
    std::vector<uint64_t>& taken = m_CurrentVirtualReceiver ? m_CurrentVirtualReceiver->m_RecordsTaken : noTaken;
    bool allStored = true;
    bool turnOver = false;
    // Where the records not yet looked at begin; an answer shorter than
    // that (not the one handed on) is looked at from its start.
    const size_t from = m_HTTPAnswerAt <= Reply.size() ? m_HTTPAnswerAt : 0;
    // Each record is cut after its own closing tag (a stray closing tag in
    // front of a record does not make it count twice), and the answer costs
    // its length.
    ForEachElement(std::string_view(Reply).substr(from), "rocip100", [&](size_t textStart, size_t textEnd) {
        if (textEnd == textStart)
            return false;
        const std::string_view record = std::string_view(Reply).substr(from + textStart, textEnd - textStart);
        const size_t after = from + textEnd + RecordClose.size();
        const uint64_t print = recordPrint(record);
        if (m_HTTPTakenMatched >= 0) {
            if (size_t(m_HTTPTakenMatched) < taken.size() && taken[size_t(m_HTTPTakenMatched)] == print) {
                ++m_HTTPTakenMatched;
                m_HTTPAnswerAt = after;
                return true;
            }
            taken.resize(size_t(m_HTTPTakenMatched));
            m_HTTPTakenMatched = -1;
        }
        if (TurnIsOver()) {
            turnOver = true;
            return false;
        }
        const StoreWatch watch;
        AppendAlarmArgs a;
        a.AlarmTime = Now();
        a.ProtocolType = GetLanguageText(2226);
        a.DefaultPrio = -1;
        a.DefaultType = CInt(Val(GetXMLTagValue(record, "EventCode")));
        a.DefaultAlarmCode = GetXMLTagValue(record, "site");
        a.ExtraText = GetXMLTagValue(record, "EventText");
        a.PortObject = this;
        a.TranslationNumberToUse = TranslationProtocol::VirtualReceiver;
        a.XMLDocument = std::string(record);
        AppendAlarm(a);
        if (!watch.AllStored()) {
            allStored = false;
            return false;
        }
        taken.push_back(print);
        ++m_HTTPRecordsHandedOn;
        m_HTTPAnswerAt = after;
        return true;
    });
    return allStored && !turnOver;
}

} // namespace orvane
