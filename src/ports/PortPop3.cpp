// POP3 mail intake: the visit to the mail box (connect, log in, list,
// retrieve, delete, quit), one alarm per accepted mail, and the decoding of
// quoted-printable headers and bodies.
#include "alarms/intake/AppendAlarm.h"
#include "alarms/ProcessingHelpers.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/Trace.h"
#include "platform/Cp1252.h"
#include "platform/HoldWatch.h"
#include "platform/VbValue.h"
#include "ports/PortControls.h"
#include "ports/PortDialogues.h"
#include "ports/PortMemory.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <algorithm>

namespace orvane {

namespace {

// Mails kept in mind as "became an alarm, deletion not confirmed".
constexpr size_t UnconfirmedMailsKept = 1000;

enum class LineClass { Ok, End, Error, Data };

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The most of the mail box's answers one item of a turn takes from the
// socket.
constexpr size_t MailPieceSize = size_t(cPort::ReceiveBufferSize);

void keepUnconfirmedMails(const cPort& port)
{
    WritePortMemory(port.m_PortName, UnconfirmedMailsKind,
                    std::vector<std::string>(port.m_POP3UnconfirmedMails.begin(), port.m_POP3UnconfirmedMails.end()));
}

} // namespace

namespace {

// FirstLineOnly: the decoding ends once it has made its first CR LF, which
// is all of a mail's text that its alarm is made of.
std::string decodeQP(std::string_view Text, bool FirstLineOnly)
{
    // Every "=?ISO-8859-1?Q?" (any case) goes, also one that only the
    // removal of another forms: the marker has no part that is both its
    // beginning and its end, so taking each one off as soon as the text
    // built so far ends with it removes exactly these, in one pass.
    static const std::string marker = "=?ISO-8859-1?Q?";
    std::string unmarked;
    unmarked.reserve(Text.size());
    for (char c : Text) {
        unmarked += c;
        if (c == '?' && unmarked.size() >= marker.size() &&
            toUpperCp1252(std::string_view(unmarked).substr(unmarked.size() - marker.size())) == marker)
            unmarked.resize(unmarked.size() - marker.size());
    }
    // Then every "?=", left to right; a pair that a removal forms with the
    // character before it stays.
    std::string s;
    s.reserve(unmarked.size());
    for (size_t i = 0; i < unmarked.size(); ++i) {
        if (unmarked[i] == '?' && i + 1 < unmarked.size() && unmarked[i + 1] == '=')
            ++i;
        else
            s += unmarked[i];
    }

    // Positions are 1-based and the walk runs over the length of the
    // original text; beyond the end of s a position reads as nothing.
    const size_t length = Text.size();
    std::string out;
    if (!FirstLineOnly)
        out.reserve(s.size());
    size_t p = 1;
    while (p <= length) {
        if (FirstLineOnly && out.ends_with("\r\n"))
            break;
        if (p + 1 <= s.size() && s[p - 1] == '.' && s[p] == '.') {
            out += '.';
            p += 2;
            continue;
        }
        if (p <= s.size() && s[p - 1] == '=') {
            if (p == length) {
                ++p;
                continue;
            }
            if (p + 2 <= length && p < s.size()) {
                std::string hex = s.substr(p, 2);
                if (std::all_of(hex.begin(), hex.end(), isHexDigit)) {
                    out += static_cast<char>(HexToLong(hex) & 0xFF);
                    p += 3;
                    continue;
                }
            }
            ++p;
            continue;
        }
        if (p <= s.size())
            out += s[p - 1];
        ++p;
    }
    return out;
}

} // namespace

std::string DecodeMailHeaderQP(std::string_view Text) { return decodeQP(Text, false); }

std::string DecodeMailFirstLineQP(std::string_view Text)
{
    std::string out = decodeQP(Text, true);
    out.resize(std::min(out.size(), out.find("\r\n")));
    return out;
}

void cPort::POP3SendDataRow(const std::string& Message)
{
    SocketControl* socket = portControls().pop3(m_CommObjectIndex);
    if (!socket || socket->State() != SocketControl::sckConnected)
        return;
    const std::string row = Message + "\r\n";
    socket->SendData(row);
    DebugTrace(row, DirectionSent, m_PortDescription);
}

void cPort::POP3Connect()
{
    POP3Close();
    SocketControl* socket = portControls().pop3(m_CommObjectIndex);
    std::string error;
    // The mail password is read from the port settings file.
    KeepPortSettingsPrivate(*this);
    // Bound to the configured address on a port of the system's choosing: a
    // fixed local port would collide with the previous visit's connection.
    if (socket && !m_BindSocketToAddress.empty() && !socket->Bind(0, m_BindSocketToAddress))
        error = socket->ErrorDescription();
    m_POP3State = 1;
    if (!socket) {
        error = "No socket";
    } else if (const std::string problem = FixedPortNumberProblem(m_PortNumber); !problem.empty()) {
        error = problem;
    } else {
        socket->Protocol = SocketControl::sckTCPProtocol;
        if (!socket->Connect(m_PortSetting, m_PortNumber))
            error = socket->ErrorDescription();
    }
    if (!error.empty())
        WriteLog(GetLanguageText(1154) + " " + m_PortSetting + ":" + Str(m_PortNumber) + " '" + error + "'", 3,
                 LogKind::Outside);
}

void cPort::POP3Close()
{
    SocketControl* socket = portControls().pop3(m_CommObjectIndex);
    // Deletions take effect only with QUIT: a visit that ends after a DELE,
    // however it ends, says QUIT first while the line is still up.
    const bool deleteSent =
        m_POP3State == 8 || ((m_POP3State == 6 || m_POP3State == 7) && m_POP3MessageIndex > 0);
    if (deleteSent && socket && socket->State() == SocketControl::sckConnected)
        POP3SendDataRow("QUIT");
    if (socket)
        socket->Close();
    // What the visit had not handled yet goes with it.
    m_POP3Turns.Stop();
    m_POP3Left.clear();
    m_POP3Ended = nullptr;
    m_POP3Buffer.clear();
    m_POP3MailText.clear();
    m_POP3MailDigest.MD5Init();
    m_POP3MailCutTold = false;
    m_POP3ReplyText.clear();
    m_POP3MessageText.clear();
    m_POP3MailText.shrink_to_fit();
    m_POP3State = 0;
    m_POP3MessageCount = 0;
    m_POP3MessageIndex = 0;
    m_POP3ConnectionElapsed = 0;
    m_POP3SessionDeleted.clear();
}

void cPort::POP3DataArrival(int16_t Index)
{
    // A turn under way (or waiting for its next turn of the loop) takes
    // what has come when it gets to it.
    if (m_POP3Turns.Running())
        return;
    m_POP3Turns.SetDetail(m_PortName);
    GiveReceiveTurnShare(m_POP3Turns);
    m_POP3Turns.Start([this](SliceBudget& budget) { return POP3ReceiveSlice(budget); });
}

bool cPort::POP3ReceiveSlice(SliceBudget& Budget)
{
    const OutsideInput input(m_PortName);
    SocketControl* socket = portControls().pop3(m_CommObjectIndex);
    for (;;) {
        const bool waiting = !m_POP3Left.empty() || (socket && socket->DataWaiting());
        if (!waiting)
            break;
        if (Budget.Spent())
            return false;
        std::string data;
        if (!m_POP3Left.empty()) {
            data = std::move(m_POP3Left.front());
            m_POP3Left.pop_front();
        } else if (!socket->GetData(data, MailPieceSize) || data.empty()) {
            break;
        }
        POP3TakeLines(data);
        // The visit has ended: what it left unread went with it.
        if (m_POP3State == 0)
            return true;
    }
    if (m_POP3Ended) {
        const std::function<void()> ended = std::move(m_POP3Ended);
        m_POP3Ended = nullptr;
        ended();
    }
    return true;
}

void cPort::POP3ConnectionEnded(std::function<void()> Ended)
{
    SocketControl* socket = portControls().pop3(m_CommObjectIndex);
    if (socket && socket->DataWaiting()) {
        // Taken before the socket goes: handled in turns like the rest.
        std::string rest;
        while (socket->DataWaiting() && socket->GetData(rest, MailPieceSize) && !rest.empty())
            m_POP3Left.push_back(std::move(rest));
    }
    if (m_POP3Left.empty() && !m_POP3Turns.Running()) {
        Ended();
        return;
    }
    m_POP3Ended = std::move(Ended);
    if (!m_POP3Turns.Running())
        POP3DataArrival(m_CommObjectIndex);
}

void cPort::POP3TakeLines(const std::string& data)
{
    DebugTrace(data, DirectionReceived, m_PortDescription);
    // The lines are taken from the front of the received text by position
    // and the rest kept once at the end, and the text from before this
    // chunk holds no line end: a long mail or a long line costs its length.
    std::string received;
    received.swap(m_POP3Buffer);
    size_t searchFrom = received.size();
    received += data;
    size_t from = 0;

    LineClass previous = LineClass::Ok;
    for (size_t lf = received.find('\n', searchFrom); lf != std::string::npos; lf = received.find('\n', from)) {
        std::string line = received.substr(from, lf - from);
        from = lf + 1;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());

        LineClass cls = LineClass::Data;
        if (line == ".")
            cls = LineClass::End;
        else if (!line.empty() && line[0] == '.')
            cls = previous;
        else if (!line.empty() && line[0] == '+')
            cls = LineClass::Ok;
        else if (!line.empty() && line[0] == '-')
            cls = LineClass::Error;
        previous = cls;
        const bool ok = cls == LineClass::Ok;
        // Every reply has the whole connection time-out for itself.
        m_POP3ConnectionElapsed = 0;

        const auto refused = [this] {
            return GetLanguageText(1155) + " " + m_PortName + ": '" + m_PortDescription + "'";
        };
        switch (m_POP3State) {
        case 0:
        case 1:
            if (!ok) {
                POP3Close();
            } else if (!m_POP3User.empty()) {
                POP3SendDataRow("USER " + m_POP3User);
                m_POP3State = 2;
            } else {
                POP3SendDataRow("LIST");
                m_POP3State = 4;
            }
            break;
        case 2:
            if (ok) {
                POP3SendDataRow("PASS " + m_POP3Password);
                m_POP3State = 3;
            } else {
                WriteLog(refused(), 3, LogKind::Outside);
                POP3Close();
            }
            break;
        case 3:
            if (ok) {
                POP3SendDataRow("LIST");
                m_POP3State = 4;
            } else {
                WriteLog(refused(), 3, LogKind::Outside);
                POP3Close();
            }
            break;
        case 4:
            if (ok)
                m_POP3State = 5;
            else
                POP3Close();
            break;
        case 5:
            if (cls == LineClass::End) {
                m_POP3MessageIndex = 0;
                if (m_POP3MessageCount == 0) {
                    POP3SendDataRow("QUIT");
                    m_POP3State = 9;
                } else {
                    POP3SendDataRow("RETR " + m_POP3MessageSlots[0]);
                    m_POP3State = 6;
                }
            } else {
                std::string number = GetField(line, 0, " ");
                if (IsNumericText(number) && m_POP3MessageCount < m_POP3MaxMessages) {
                    if (m_POP3MessageSlots.size() <= static_cast<size_t>(m_POP3MessageCount))
                        m_POP3MessageSlots.resize(static_cast<size_t>(m_POP3MessageCount) + 1);
                    m_POP3MessageSlots[static_cast<size_t>(m_POP3MessageCount)] = number;
                    ++m_POP3MessageCount;
                }
            }
            break;
        case 6:
            if (ok)
                m_POP3State = 7;
            else
                POP3Close();
            break;
        case 7:
            if (cls == LineClass::End) {
                // A mail that became an alarm on an earlier visit whose QUIT
                // never confirmed the deletion is only deleted now.
                m_POP3MailDigest.MD5Final();
                const std::string digest = m_POP3MailDigest.GetValues();
                m_POP3MailDigest.MD5Init();
                auto known = std::find(m_POP3UnconfirmedMails.begin(), m_POP3UnconfirmedMails.end(), digest);
                if (known == m_POP3UnconfirmedMails.end()) {
                    std::string mail;
                    mail.swap(m_POP3MailText);
                    if (!ParseMailMessage(mail)) {
                        // Its alarm cannot be stored (a full disk): the mail
                        // stays on the server, and so do the ones after it;
                        // the next visit takes them in their order.
                        if (m_POP3State != 7)
                            break;  // the visit ended while the mail was processed
                        POP3SendDataRow("QUIT");
                        m_POP3State = 9;
                        break;
                    }
                    // Kept on disk before the deletion is asked for, so that
                    // a restart meeting the mail again deletes it without a
                    // second alarm.
                    m_POP3UnconfirmedMails.push_back(digest);
                    while (m_POP3UnconfirmedMails.size() > UnconfirmedMailsKept)
                        m_POP3UnconfirmedMails.pop_front();
                    keepUnconfirmedMails(*this);
                }
                m_POP3MailText.clear();
                m_POP3MailCutTold = false;
                m_POP3SessionDeleted.push_back(digest);
                if (m_POP3State != 7)
                    break;  // the visit ended while the mail was processed
                POP3SendDataRow("DELE " + m_POP3MessageSlots[static_cast<size_t>(m_POP3MessageIndex)]);
                m_POP3State = 8;
            } else if (m_POP3MailText.size() < ReceiveLimit) {
                line += "\r\n";
                m_POP3MailText += line;
                m_POP3MailDigest.MD5Update(int32_t(line.size()), reinterpret_cast<const unsigned char*>(line.data()));
            } else {
                // What a mail alarm is made of (the headers and the first
                // line of the text) lies at its start: the rest of a long
                // mail (an attachment) is not kept. Said once a mail, not
                // once for each line past its start.
                if (!m_POP3MailCutTold)
                    ReportOverLimit("received a mail longer than " + std::to_string(ReceiveLimit) +
                                    " bytes; only its start is read");
                m_POP3MailCutTold = true;
            }
            break;
        case 8:
            if (ok) {
                ++m_POP3MessageIndex;
                if (m_POP3MessageIndex >= m_POP3MessageCount) {
                    POP3SendDataRow("QUIT");
                    m_POP3State = 9;
                } else {
                    POP3SendDataRow("RETR " + m_POP3MessageSlots[static_cast<size_t>(m_POP3MessageIndex)]);
                    m_POP3State = 6;
                }
            } else {
                POP3Close();
            }
            break;
        case 9:
            if (ok) {
                // The server has carried out the deletions of this visit.
                bool changed = false;
                for (const std::string& digest : m_POP3SessionDeleted) {
                    auto at = std::find(m_POP3UnconfirmedMails.begin(), m_POP3UnconfirmedMails.end(), digest);
                    if (at != m_POP3UnconfirmedMails.end()) {
                        m_POP3UnconfirmedMails.erase(at);
                        changed = true;
                    }
                }
                if (changed)
                    keepUnconfirmedMails(*this);
            }
            POP3Close();
            break;
        default:
            POP3Close();
            break;
        }
        // The visit has ended: what it left unread goes with it.
        if (m_POP3State == 0)
            return;
    }
    // A line still arriving is kept without a copy of all of it.
    if (from == 0)
        m_POP3Buffer.swap(received);
    else
        m_POP3Buffer = received.substr(from);
    DropWhenOverLimit(m_POP3Buffer);
}

bool cPort::ParseMailMessage(const std::string& MailText)
{
    std::string from, to, subject;
    // The body is looked at where it lies in the mail: a mail may be a
    // megabyte, and its alarm is made of the body's first line.
    std::string_view body;
    size_t pos = 0;
    for (;;) {
        size_t eol = MailText.find("\r\n", pos);
        if (eol == std::string::npos) {
            body = std::string_view(MailText).substr(std::min(pos, MailText.size()));
            break;
        }
        std::string line = TrimSpaces(std::string_view(MailText).substr(pos, eol - pos));
        pos = eol + 2;
        if (line.empty()) {
            body = std::string_view(MailText).substr(pos);
            break;
        }
        const std::string name = toUpperCp1252(GetField(line, 0, ":"));
        if (name == "FROM" || name == "TO" || name == "SUBJECT") {
            size_t colon = line.find(':');
            std::string value = DecodeMailHeaderQP(TrimSpaces(std::string_view(line).substr(colon + 1)));
            (name == "FROM" ? from : name == "TO" ? to : subject) = value;
        }
    }

    // Subject filter: the first matching item accepts, an empty item ends.
    bool accepted = false;
    const std::string upperSubject = toUpperCp1252(subject);
    const size_t items = static_cast<size_t>(std::count(m_SubjectFilter.begin(), m_SubjectFilter.end(), ',')) + 1;
    for (size_t i = 0; i < items; ++i) {
        std::string item = TrimSpaces(GetField(m_SubjectFilter, static_cast<int>(i), ","));
        if (item.empty())
            break;
        if (MatchesWildcard(upperSubject, toUpperCp1252(item))) {
            accepted = true;
            break;
        }
    }
    if (!accepted) {
        WriteLog(GetLanguageText(1157) + ": '" + LogSafe(from) + "', " + GetLanguageText(1158) + ": '" + LogSafe(to) +
                     "', " + GetLanguageText(1159) + ": '" + LogSafe(subject) + "'",
                 2, LogKind::Outside);
        return true;
    }

    if (m_MailParsingRule != 0)
        return true;
    while (body.starts_with("\r\n"))
        body.remove_prefix(2);
    if (body.ends_with("\r\n"))
        body.remove_suffix(2);
    const std::string text = DecodeMailFirstLineQP(body);
    std::string alarmCode = text;
    std::string extraText;
    if (m_ParseNumericIDCodeFieldUsingSpace) {
        size_t space = text.find(' ');
        std::string first = space == std::string::npos ? text : text.substr(0, space);
        if (IsNumericText(first)) {
            alarmCode = first;
            extraText = space == std::string::npos ? std::string() : text.substr(space + 1);
        }
    }
    AppendAlarmArgs a;
    a.AlarmTime = Now();
    a.ProtocolType = GetLanguageText(1156);
    a.DefaultPrio = -1;
    a.DefaultType = -1;
    a.DefaultAlarmCode = alarmCode;
    a.ExtraText = extraText;
    a.Originator = from;
    a.PortObject = this;
    a.TranslationNumberToUse = TranslationProtocol::MAIL;
    a.RawAlarmCode = text;
    a.MayBeRefused = true;
    return AppendAlarm(a) == IntakeAnswer::Kept;
}

} // namespace orvane
