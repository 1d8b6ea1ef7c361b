// Event-queue polling of an HTTP port: cycles over the accounts of
// [VirtualReceivers], one GET per account and step of the 50 ms HTTP timer,
// and the event records of the queue's answers.
#include "alarms/intake/AppendAlarm.h"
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
#include "ports/PortMemory.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <QObject>

#include <algorithm>
#include <climits>
#include <map>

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

// What the port keeps of a record it has taken: enough to know it again,
// the same in every run of the program (FNV-1a of 64 bits), since the
// journal of the queue positions carries it across a restart.
uint64_t recordPrint(std::string_view record)
{
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : record) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A line of the journal of the queue positions: the account's CSID (in
// hexadecimal digits, whatever it holds), its event number, how many of its
// records taken the lines before leave, and the prints of the records taken
// after those (16 hexadecimal digits each).
constexpr char HexDigits[] = "0123456789abcdef";

void putHex(std::string& out, std::string_view bytes)
{
    for (const unsigned char c : bytes) {
        out += HexDigits[c >> 4];
        out += HexDigits[c & 15];
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool readHex(std::string_view hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += char(high * 16 + low);
    }
    return true;
}

bool readNumber(std::string_view text, int64_t& value)
{
    if (text.empty() || text.size() > 18)
        return false;
    bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    return true;
}

std::string positionLine(const std::string& csid, int32_t lastEvent, size_t base, const std::vector<uint64_t>& taken)
{
    std::string line;
    line.reserve(csid.size() * 2 + 24 + (taken.size() - std::min(base, taken.size())) * 16);
    putHex(line, csid);
    line += ' ';
    line += std::to_string(lastEvent);
    line += ' ';
    line += std::to_string(base);
    line += ' ';
    for (size_t i = base; i < taken.size(); ++i)
        for (int shift = 60; shift >= 0; shift -= 4)
            line += HexDigits[(taken[i] >> shift) & 15];
    return line;
}

// One line read into the positions; false (nothing changed) when it is not
// one of the journal's lines.
bool readPositionLine(std::string_view line, std::map<std::string, cPort::HttpKeptPosition>& positions)
{
    std::string_view fields[4];
    for (int i = 0; i < 3; ++i) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return false;
        fields[i] = line.substr(0, space);
        line.remove_prefix(space + 1);
    }
    fields[3] = line;
    std::string csid;
    int64_t lastEvent = 0, base = 0;
    if (!readHex(fields[0], csid) || !readNumber(fields[1], lastEvent) || !readNumber(fields[2], base) ||
        lastEvent < INT32_MIN || lastEvent > INT32_MAX || base < 0 || fields[3].size() % 16 != 0)
        return false;
    std::vector<uint64_t> prints;
    prints.reserve(fields[3].size() / 16);
    for (size_t at = 0; at < fields[3].size(); at += 16) {
        uint64_t print = 0;
        for (size_t i = at; i < at + 16; ++i) {
            const int digit = hexValue(fields[3][i]);
            if (digit < 0)
                return false;
            print = print << 4 | uint64_t(digit);
        }
        prints.push_back(print);
    }
    cPort::HttpKeptPosition& kept = positions[csid];
    kept.lastEvent = int32_t(lastEvent);
    if (size_t(base) < kept.taken.size())
        kept.taken.resize(size_t(base));
    kept.taken.insert(kept.taken.end(), prints.begin(), prints.end());
    return true;
}

// The journal is written whole again once it is longer than this beside
// twice the lines of the positions it holds.
constexpr int64_t JournalSlack = 64 * 1024;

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
    NoteHTTPQueuePositions();
}

void cPort::ReadHTTPQueuePositions()
{
    m_HTTPKeptPositions.clear();
    for (const std::string& line : ReadPortJournal(m_PortName, HttpQueuePositionKind, m_HTTPNoteEnd))
        readPositionLine(line, m_HTTPKeptPositions);
    // An account met already (the settings read again) keeps its own.
    for (const auto& account : m_VirtualReceivers)
        m_HTTPKeptPositions.erase(account->m_CSID);
}

void cPort::NoteHTTPQueuePositions()
{
    std::vector<std::string> lines;
    for (const auto& account : m_VirtualReceivers) {
        cVirtualReceiver& a = *account;
        if (a.m_LastEvent != a.m_NotedLastEvent || a.m_NotedRecords != a.m_RecordsTaken.size())
            lines.push_back(positionLine(a.m_CSID, a.m_LastEvent, a.m_NotedRecords, a.m_RecordsTaken));
    }
    if (lines.empty())
        return;
    // The lines the positions take when written whole.
    int64_t whole = 0;
    for (const auto& account : m_VirtualReceivers)
        whole += int64_t(account->m_CSID.size() * 2 + 32 + account->m_RecordsTaken.size() * 16);
    for (const auto& [csid, kept] : m_HTTPKeptPositions)
        whole += int64_t(csid.size() * 2 + 32 + kept.taken.size() * 16);
    bool noted = false;
    if (m_HTTPNoteEnd > 2 * whole + JournalSlack) {
        lines.clear();
        for (const auto& account : m_VirtualReceivers)
            if (account->m_LastEvent != 0 || !account->m_RecordsTaken.empty())
                lines.push_back(positionLine(account->m_CSID, account->m_LastEvent, 0, account->m_RecordsTaken));
        for (const auto& [csid, kept] : m_HTTPKeptPositions)
            lines.push_back(positionLine(csid, kept.lastEvent, 0, kept.taken));
        noted = WritePortMemory(m_PortName, HttpQueuePositionKind, lines);
        if (noted) {
            m_HTTPNoteEnd = 0;
            for (const std::string& line : lines)
                m_HTTPNoteEnd += int64_t(line.size() + 2);
        }
    } else {
        noted = AppendPortJournal(m_PortName, HttpQueuePositionKind, m_HTTPNoteEnd, lines);
    }
    // What could not be noted is tried again at the next turn.
    if (!noted)
        return;
    for (const auto& account : m_VirtualReceivers) {
        account->m_NotedLastEvent = account->m_LastEvent;
        account->m_NotedRecords = account->m_RecordsTaken.size();
    }
}

bool cPort::HTTPQueueNoted() const
{
    for (const auto& account : m_VirtualReceivers)
        if (account->m_LastEvent != account->m_NotedLastEvent ||
            account->m_NotedRecords != account->m_RecordsTaken.size())
            return false;
    return true;
}

void cPort::CyclicHTTPCleanup(int32_t TimerInterval)
{
    // A stopping station asks the queue nothing more: its ports are closed,
    // and an answer would come to no one (the loop still turns while the
    // stop writes what it keeps).
    if (!m_HTTPIsAlreadyInitialized || m_MessageFormat != MessageFormat::VirtualReceiver ||
        m_PortType != PortType::HTTP || station().ShuttingDown)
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

    // No new request while the journal does not hold what was taken: the
    // note is tried again at each tick.
    if (m_HTTPState == 0 && !HTTPQueueNoted()) {
        NoteHTTPQueuePositions();
        if (!HTTPQueueNoted())
            return;
    }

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
            // The position the account had when the station last ended.
            if (auto kept = m_HTTPKeptPositions.find(csid); kept != m_HTTPKeptPositions.end()) {
                account->m_LastEvent = account->m_NotedLastEvent = kept->second.lastEvent;
                account->m_RecordsTaken = std::move(kept->second.taken);
                account->m_NotedRecords = account->m_RecordsTaken.size();
                m_HTTPKeptPositions.erase(kept);
            }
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
    NoteHTTPQueuePositions();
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
                account.ForgetRecordsTaken();
            } else if (head.compare(0, 3, "OK:") == 0) {
                // An answer without event, "OK:" and "[" (one with events is
                // handed on as it comes).
                if (answer.size() >= 4 && account.m_LastEvent != 0) {
                    ++account.m_EmptyPolls;
                    if (account.m_EmptyPolls >= 10) {
                        account.m_LastEvent = 0;
                        account.ForgetRecordsTaken();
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
    m_HTTPHandOn.Start([this](SliceBudget& budget) {
        const bool done = HandOnHTTPAnswer(budget);
        // What the turn took is noted once, at its end: a kill repeats at
        // most the records of one turn.
        NoteHTTPQueuePositions();
        if (!HTTPQueueNoted() && m_HTTPAnswerCut == HttpAnswerCut::None) {
            // The journal cannot be written: no record more is taken. The
            // answer ends here, as for a record that could not be stored,
            // and is asked for again once the journal holds what was taken.
            m_HTTPAnswerCut = HttpAnswerCut::Refused;
            if (m_Inet)
                m_Inet->Cancel();
            return true;
        }
        return done;
    });
}

bool cPort::HandOnHTTPAnswer(SliceBudget& Budget)
{
    HttpControl* inet = m_Inet.get();
    // A request that has ended, timed out or been cut off takes nothing more.
    if (!inet || !m_CurrentVirtualReceiver || m_HTTPState != 3 || m_HTTPAnswerCut != HttpAnswerCut::None)
        return true;
    const OutsideInput input(m_PortName);
    const DecodeTurn turn(*this, &Budget);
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
        if (TurnIsOver(*this))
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
        // Every record of this answer was one taken before: the queue gave
        // the position a shorter answer than the one they came from, and
        // those taken past it are the first of the next answer.
        if (m_HTTPTakenMatched > 0)
            account.MoveRecordsTakenOn(size_t(m_HTTPTakenMatched));
        else
            account.ForgetRecordsTaken();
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
    cVirtualReceiver noAccount;
    cVirtualReceiver& account = m_CurrentVirtualReceiver ? *m_CurrentVirtualReceiver : noAccount;
    std::vector<uint64_t>& taken = account.m_RecordsTaken;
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
            account.ForgetRecordsTaken(size_t(m_HTTPTakenMatched));
            m_HTTPTakenMatched = -1;
        }
        if (TurnIsOver(*this))
            return HttpRecords::TurnOver;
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
        // The queue gives a record that was refused again: its position does
        // not move on.
        a.MayBeRefused = true;
        if (AppendAlarm(a) == IntakeAnswer::Refused)
            return HttpRecords::Refused;
        taken.push_back(print);
        ++m_HTTPRecordsHandedOn;
        m_HTTPAnswerAt = m_HTTPSearchAt = after;
        m_HTTPRecordAt = std::string::npos;
    }
}

} // namespace orvane
