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

// What the hand-on takes of an answer at once, so that a turn's work stays
// small however much has arrived.
constexpr size_t TakePiece = 64 * 1024;

} // namespace

void cPort::CancelHTTPRequest()
{
    if (m_Inet)
        m_Inet->Cancel();
    // An answer being handed on stops where it is, so that a stop is not
    // held by a long one: the records handed on are the account's records
    // taken, and the next poll asks for the rest.
    if (m_HTTPState >= 3) {
        m_HTTPHandOn.Stop();
        m_HTTPState = 0;
        ResetHTTPAnswer();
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
        QObject::connect(m_Inet.get(), &HttpControl::StateChanged,
                         [](int16_t index, int16_t state) { Inet_StateChanged(index, state); });
        // What arrives of an answer is handed on in turns as it comes.
        QObject::connect(m_Inet.get(), &HttpControl::BodyArrived, [this](int16_t) { HandOnHTTPAnswerInTurns(); });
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
        ResetHTTPAnswer();
        inet->Execute(url, "GET");
        m_HTTPWaitCountdown = CLng(static_cast<double>(m_HTTPTimeout) * 1000.0);
        m_HTTPState = 3;
        break;
    }
    case 3:
        if (m_HTTPAnswerCut != HttpAnswerCut::None) {
            // The hand-on has ended the answer before its end.
            m_HTTPState = 4;
        } else if (!inet->StillExecuting() && (inetState == 11 || inetState == 12)) {
            // What a complete answer brought is handed on to its end first.
            if (inetState == 12 && (m_HTTPHandOn.Running() || inet->BodyWaiting() > 0))
                HandOnHTTPAnswerInTurns();
            else
                m_HTTPState = 4;
        } else if (!m_HTTPHandOn.Running()) {
            // Only the wait for the queue counts against the time-out, not
            // the time the station takes to hand on what it sent.
            m_HTTPWaitCountdown -= TimerInterval;
            if (m_HTTPWaitCountdown < 1)
                m_HTTPState = 4;
        }
        break;
    case 4: {
        m_HTTPState = 0;
        const std::string accountText = " (CSID=" + account.m_CSID + ") '" + account.m_Description + "'";
        if (inetState != 12 && m_HTTPAnswerCut == HttpAnswerCut::None) {
            WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1036) + " " +
                         Str(m_HTTPTimeout) + " " + GetLanguageText(1037) + accountText,
                     3, LogKind::Outside);
            // The records handed on before stay taken; the next poll asks
            // for the answer again and passes them over.
            ResetHTTPAnswer();
            break;
        }

        if (m_HTTPAnswerKind == HttpAnswerKind::Records) {
            EndHTTPRecords();
        } else if (m_HTTPAnswerKind != HttpAnswerKind::Ignored && !IsResponseIgnored()) {
            // The whole answer, or its start up to the bound.
            const std::string& answer = m_HTTPAnswer;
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
                // An answer without event, "OK:" and "[" (one with events is
                // handed on as it comes).
                if (answer.size() >= 4 && account.m_LastEvent != 0) {
                    ++account.m_EmptyPolls;
                    if (account.m_EmptyPolls >= 10) {
                        account.m_LastEvent = 0;
                        account.m_RecordsTaken.clear();
                        account.m_EmptyPolls = 0;
                    }
                }
            }
        }
        ResetHTTPAnswer();
        TestTelegramReceived();
        break;
    }
    default:
        m_HTTPState = 0;
        break;
    }
}

void cPort::ResetHTTPAnswer()
{
    std::string().swap(m_HTTPAnswer);
    m_HTTPAnswerAt = 0;
    m_HTTPSearchAt = 0;
    m_HTTPRecordAt = std::string::npos;
    m_HTTPAnswerKind = HttpAnswerKind::NotKnown;
    m_HTTPAnswerNumbered = false;
    m_HTTPAnswerNext = 0;
    m_HTTPAnswerCut = HttpAnswerCut::None;
    m_HTTPRecordsEnded = false;
    m_HTTPTakenMatched = 0;
    m_HTTPRecordsHandedOn = 0;
}

void cPort::HandOnHTTPAnswerInTurns()
{
    if (m_HTTPHandOn.Running() || m_HTTPState != 3)
        return;
    m_HTTPHandOn.SetDetail(m_PortName);
    GiveReceiveTurnShare(m_HTTPHandOn);
    m_HTTPHandOn.Start([this](SliceBudget& budget) { return HandOnHTTPAnswer(budget); });
}

bool cPort::HandOnHTTPAnswer(SliceBudget& Budget)
{
    HttpControl* inet = m_Inet.get();
    // A request that has ended, timed out or been cut off takes nothing more.
    if (!inet || !m_CurrentVirtualReceiver || m_HTTPState != 3 || m_HTTPAnswerCut != HttpAnswerCut::None)
        return true;
    const OutsideInput input(m_PortName);
    const DecodeTurn turn(&Budget);
    for (;;) {
        if (m_HTTPAnswerKind == HttpAnswerKind::Records && !m_HTTPRecordsEnded) {
            // The event number comes before the first record: the text up to
            // the first "<" holds all of it.
            if (!m_HTTPAnswerNumbered) {
                if (const size_t lt = m_HTTPAnswer.find('<', 4); lt != std::string::npos) {
                    m_HTTPAnswerNext = CLng(Val(std::string_view(m_HTTPAnswer).substr(4, lt - 4)));
                    m_HTTPAnswerNumbered = true;
                }
            }
            if (m_HTTPAnswerNumbered) {
                switch (ParseVirtualReceiverEvent(m_HTTPAnswer)) {
                case HttpRecords::TurnOver:
                    return false;
                case HttpRecords::Refused:
                    // The queue keeps the rest and gives it again.
                    m_HTTPAnswerCut = HttpAnswerCut::Refused;
                    inet->Cancel();
                    return true;
                case HttpRecords::Ended:
                    // A record without content ends the answer's records:
                    // the rest is read to its end and passed by.
                    m_HTTPRecordsEnded = true;
                    std::string().swap(m_HTTPAnswer);
                    m_HTTPAnswerAt = m_HTTPSearchAt = 0;
                    break;
                case HttpRecords::NeedMore:
                    break;
                }
                // What was handed on goes: the port holds what waits.
                if (m_HTTPAnswerAt >= TakePiece) {
                    const size_t gone = m_HTTPAnswerAt;
                    m_HTTPAnswer.erase(0, gone);
                    m_HTTPAnswerAt = 0;
                    m_HTTPSearchAt -= std::min(m_HTTPSearchAt, gone);
                    if (m_HTTPRecordAt != std::string::npos)
                        m_HTTPRecordAt -= gone;
                }
            }
        }
        if (TurnIsOver())
            return false;
        const bool passedBy = m_HTTPAnswerKind == HttpAnswerKind::Ignored || m_HTTPRecordsEnded;
        const size_t held = m_HTTPAnswer.size() - m_HTTPAnswerAt;
        if (held >= ReceiveLimit) {
            // Not one whole record more within the bound (or an answer of
            // another kind as long): the transfer ends here.
            m_HTTPAnswerCut = HttpAnswerCut::OverLimit;
            inet->Cancel();
            return true;
        }
        const std::string piece = inet->TakeBody(std::min(TakePiece, ReceiveLimit - held));
        if (piece.empty())
            return true;  // the rest comes with BodyArrived, or the answer is complete
        DebugTrace(piece, DirectionReceived, m_PortDescription);
        if (passedBy)
            continue;
        m_HTTPAnswer += piece;
        if (m_HTTPAnswerKind == HttpAnswerKind::NotKnown && m_HTTPAnswer.size() >= 4) {
            if (IsResponseIgnored()) {
                m_HTTPAnswerKind = HttpAnswerKind::Ignored;
                std::string().swap(m_HTTPAnswer);
            } else if (toUpperCp1252(m_HTTPAnswer.substr(0, 3)) == "OK:" && m_HTTPAnswer[3] != '[') {
                // An answer with events: its records are handed on as they
                // come, a turn at a time.
                m_HTTPAnswerKind = HttpAnswerKind::Records;
                m_CurrentVirtualReceiver->m_EmptyPolls = 0;
            } else {
                m_HTTPAnswerKind = HttpAnswerKind::Whole;
            }
        }
    }
}

void cPort::EndHTTPRecords()
{
    cVirtualReceiver& account = *m_CurrentVirtualReceiver;
    switch (m_HTTPAnswerCut) {
    case HttpAnswerCut::Refused:
        // The queue position stays: the queue gives the record that could
        // not be stored again, the records stored before it passed over.
        break;
    case HttpAnswerCut::OverLimit:
        if (m_HTTPRecordsHandedOn > 0) {
            // The rest is asked for at once.
            account.m_HasReturnedAnEvent = true;
        } else {
            // Not one whole record more within the bound: one record is
            // longer than the port holds. It is asked for again, and said
            // within the bound of what outsiders cause.
            ReportOverLimit("received an answer whose record is longer than " + std::to_string(ReceiveLimit) +
                            " bytes; it is asked for again (CSID=" + account.m_CSID + ") '" +
                            account.m_Description + "'");
        }
        break;
    case HttpAnswerCut::None:
        // The event number is taken only with every record of the answer;
        // one cut off on its way is asked for again, with the records
        // handed on before it passed over.
        if (!m_HTTPRecordsEnded && m_HTTPRecordAt != std::string::npos)
            break;
        if (!m_HTTPAnswerNumbered)
            m_HTTPAnswerNext = CLng(Val(std::string_view(m_HTTPAnswer).substr(4)));
        account.m_LastEvent = m_HTTPAnswerNext;
        account.m_RecordsTaken.clear();
        account.m_HasReturnedAnEvent = true;
        break;
    }
}

cPort::HttpRecords cPort::ParseVirtualReceiverEvent(const std::string& Reply)
{
    if (m_MessageFormat != MessageFormat::VirtualReceiver)
        return HttpRecords::Ended;
    // Records of an earlier answer to this position that became alarms
    // (when a record after them could not be stored, the answer was longer
    // than the port holds or ended early, or the port closed); the queue
    // gives them first.
    std::vector<uint64_t> noTaken;
    std::vector<uint64_t>& taken = m_CurrentVirtualReceiver ? m_CurrentVirtualReceiver->m_RecordsTaken : noTaken;
    const std::string_view text(Reply);
    // An answer shorter than where the records not yet looked at begin is
    // not the one handed on: it is looked at from its start.
    if (m_HTTPAnswerAt > text.size() || m_HTTPSearchAt > text.size()) {
        m_HTTPAnswerAt = m_HTTPSearchAt = 0;
        m_HTTPRecordAt = std::string::npos;
    }
    for (;;) {
        // Each record is cut after its own closing tag (a stray closing tag
        // in front of a record does not make it count twice). What has been
        // searched is not searched again when more comes, so an answer costs
        // its length however it arrives.
        if (m_HTTPRecordAt == std::string::npos) {
            const size_t open = FindNoCase(text, RecordOpen, std::max(m_HTTPAnswerAt, m_HTTPSearchAt));
            if (open == std::string::npos) {
                // Nothing before its last few bytes can begin a record.
                m_HTTPAnswerAt = std::max(m_HTTPAnswerAt, text.size() - std::min(text.size(), RecordOpen.size() - 1));
                m_HTTPSearchAt = m_HTTPAnswerAt;
                return HttpRecords::NeedMore;
            }
            m_HTTPRecordAt = open + RecordOpen.size();
            m_HTTPSearchAt = m_HTTPRecordAt;
        }
        const size_t textStart = m_HTTPRecordAt;
        const size_t textEnd = FindNoCase(text, RecordClose, std::max(textStart, m_HTTPSearchAt));
        if (textEnd == std::string::npos) {
            m_HTTPSearchAt = std::max(textStart, text.size() - std::min(text.size(), RecordClose.size() - 1));
            return HttpRecords::NeedMore;
        }
        m_HTTPSearchAt = textEnd;
        if (textEnd == textStart)
            return HttpRecords::Ended;
        const std::string_view record = text.substr(textStart, textEnd - textStart);
        const size_t after = textEnd + RecordClose.size();
        const uint64_t print = recordPrint(record);
        if (m_HTTPTakenMatched >= 0) {
            if (size_t(m_HTTPTakenMatched) < taken.size() && taken[size_t(m_HTTPTakenMatched)] == print) {
                ++m_HTTPTakenMatched;
                m_HTTPAnswerAt = m_HTTPSearchAt = after;
                m_HTTPRecordAt = std::string::npos;
                continue;
            }
            taken.resize(size_t(m_HTTPTakenMatched));
            m_HTTPTakenMatched = -1;
        }
        if (TurnIsOver())
            return HttpRecords::TurnOver;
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
        if (!watch.AllStored())
            return HttpRecords::Refused;
        taken.push_back(print);
        ++m_HTTPRecordsHandedOn;
        m_HTTPAnswerAt = m_HTTPSearchAt = after;
        m_HTTPRecordAt = std::string::npos;
    }
}

} // namespace orvane
