// The XML alarm formats: SOS Access XML (Mini) and Aptus XML (Mini), one
// LarmTelegram element per alarm answered by larmtelegramkvittens; and SOS
// Access XML (V4), AlarmRequest elements answered by alarmresponse and
// PingRequest elements answered by pingresponse. Each alarm is processed
// first and answered afterwards, in the order the requests arrived; each
// answer leaves as soon as its request is done, so that what waits for the
// sender to take it is counted answer by answer (ports/AnswerPace.h).
//
// A sender relies on the answer's status to fail over to another receiver,
// so status 0 is given only to an alarm the station has kept; an empty
// element is answered and removed rather than left blocking the line; where
// the port holds a credential, a request must carry it.

#include "alarms/intake/ArrivalNote.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace orvane {

namespace {

namespace TP = TranslationProtocol;

// Shown in place of a credential that arrived as the originator.
constexpr std::string_view CredentialMask = "****";

// Status values of the answers besides 0 (OK).
constexpr std::string_view MiniRefused = "1";           // larmtelegramkvittens: not taken
constexpr std::string_view MiniNotAuthorized = "2";     // larmtelegramkvittens: wrong Losen
constexpr std::string_view V4OtherError = "99";         // alarmresponse: not stored, empty request
constexpr std::string_view V4NotAuthorized = "3";       // alarmresponse / pingresponse: wrong Authentication

constexpr std::string_view XmlDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"";

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix)
{
    if (text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[at + i]) != lowerAscii(prefix[i]))
            return false;
    return true;
}

// The earliest "<name>" of any of names from position from on; which gives
// the index of the name. npos when none.
size_t findFirstOpenTag(std::string_view text, const std::vector<std::string>& openTags, size_t& which)
{
    size_t at = 0;
    while (at < text.size()) {
        const void* hit = std::memchr(text.data() + at, '<', text.size() - at);
        if (!hit)
            return std::string_view::npos;
        at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        for (size_t i = 0; i < openTags.size(); ++i) {
            if (startsWithNoCase(text, at, openTags[i])) {
                which = i;
                return at;
            }
        }
        ++at;
    }
    return std::string_view::npos;
}

bool containsAnyNoCase(std::string_view text, const std::vector<std::string>& tags)
{
    size_t at = 0;
    while (at < text.size()) {
        const void* hit = std::memchr(text.data() + at, '<', text.size() - at);
        if (!hit)
            return false;
        at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        for (const auto& tag : tags)
            if (startsWithNoCase(text, at, tag))
                return true;
        ++at;
    }
    return false;
}

// Text for the inside of an element of an answer: markup characters escaped,
// an "&" that already starts a character or entity reference kept, and
// characters XML cannot carry left out.
std::string escapeForAnswer(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            size_t k = i + 1;
            if (k < text.size() && text[k] == '#')
                ++k;
            const size_t nameStart = k;
            while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) != 0))
                ++k;
            const bool reference = k > nameStart && k < text.size() && text[k] == ';';
            out += reference ? "&" : "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// Equal texts, compared in a time that does not depend on where they differ.
bool sameCredential(std::string_view given, std::string_view expected)
{
    size_t difference = given.size() ^ expected.size();
    const size_t n = std::max(given.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<size_t>(a ^ b);
    }
    return difference == 0;
}

const std::string& configuredCredential(cPort& port)
{
    if (!port.m_XMLPasswordRead) {
        port.m_XMLPassword = ReadPortIniString(port.m_PortName, "General", "XMLPassword", "");
        port.m_XMLPasswordRead = true;
    }
    return port.m_XMLPassword;
}

// True when the port asks for no credential or the request carries it; a
// refusal is logged without the credential.
bool authorized(cPort& port, std::string_view given)
{
    const std::string& expected = configuredCredential(port);
    if (expected.empty() || sameCredential(given, expected))
        return true;
    WriteLog(GetLanguageText(1190) + " '" + port.m_PortDescription + "'", LogFailure, LogKind::Outside);
    return false;
}

// Every element of that name in the document with its text replaced by the
// mask, so no mapping of the document can carry the credential further.
std::string maskElement(const std::string& document, std::string_view name)
{
    std::string masked;
    size_t copied = 0;
    ForEachElement(document, name, [&](size_t textStart, size_t textEnd) {
        if (textEnd > textStart) {
            masked.append(document, copied, textStart - copied);
            masked += CredentialMask;
            copied = textEnd;
        }
        return true;
    });
    masked.append(document, copied, std::string::npos);
    return masked;
}

// Hands the event to the intake and tells whether the station kept it: a
// new alarm stored (on a station that writes no files: added), or a reset
// event held for its alarm (on disk). One that cannot be stored is refused:
// the sender, answered so, sends it again.
bool appendAndConfirm(cPort& port, const AppendAlarmArgs& a)
{
    Station& s = station();
    const cAlarm* lastAlarm = s.AlarmCollection.empty() ? nullptr : s.AlarmCollection.back().get();
    const cAlarm* lastHeld = s.UnAssociatedResetEvents.empty() ? nullptr : s.UnAssociatedResetEvents.back().get();
    const uint64_t notedBefore = ArrivalsNoted();
    TelegramIntake intake;
    AppendAlarmArgs event = a;
    // The event is stored or refused; what it released (held reset events,
    // perhaps only held to be written) may stand last in the collection, so
    // the intake's answer alone says whether it was refused.
    if (intake.HandOn(event) == IntakeAnswer::Refused)
        return false;
    // Noted while the stored alarms load: kept, and presented after them.
    if (ArrivalsNoted() != notedBefore)
        return true;
    const cAlarm* last = s.AlarmCollection.empty() ? nullptr : s.AlarmCollection.back().get();
    const cAlarm* held = s.UnAssociatedResetEvents.empty() ? nullptr : s.UnAssociatedResetEvents.back().get();
    return (last && last != lastAlarm) || (held && held != lastHeld);
}

// The request elements of a format with their tags.
struct RequestTags {
    explicit RequestTags(std::initializer_list<const char*> names)
    {
        for (const char* n : names) {
            openTags.push_back("<" + std::string(n) + ">");
            closeTags.push_back("</" + std::string(n) + ">");
            longestOpen = std::max(longestOpen, openTags.back().size());
            longestClose = std::max(longestClose, closeTags.back().size());
        }
    }
    std::vector<std::string> openTags, closeTags;
    size_t longestOpen = 0, longestClose = 0;
};

// Cuts every complete request element from the head of the buffer, in the
// order of arrival, and hands its name index and text to handle.
template <typename Handler>
void cutElements(cPort& port, const std::string& chunk, const RequestTags& tags, Handler handle)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    const auto& openTags = tags.openTags;
    const auto& closeTags = tags.closeTags;
    const size_t longestOpen = tags.longestOpen;
    const size_t longestClose = tags.longestClose;

    // A call ends with no complete element left (unless its turn was over
    // first), so only a closing tag that the new bytes finish can complete
    // one; and the first element, whose closing tag was missing, can end only
    // there.
    size_t closeFrom = 0;
    if (!port.m_DecodeUnfinished && chunk.size() <= buffer.size()) {
        const size_t oldSize = buffer.size() - chunk.size();
        const size_t from = oldSize >= longestClose - 1 ? oldSize - (longestClose - 1) : 0;
        if (!containsAnyNoCase(buffer.view().substr(from), closeTags))
            return;
        closeFrom = from;
    }

    for (;;) {
        if (TurnIsOver(port))
            return;
        size_t which = 0;
        const std::string_view text = buffer.view();
        const size_t open = findFirstOpenTag(text, openTags, which);
        if (open == std::string_view::npos) {
            // Nothing here can become part of an element except the start of
            // an opening tag at the very end.
            if (buffer.size() >= longestOpen)
                buffer.erase_front(buffer.size() - (longestOpen - 1));
            return;
        }
        const size_t textStart = open + openTags[which].size();
        const size_t close = FindNoCase(text, closeTags[which], std::max(textStart, closeFrom));
        closeFrom = 0;
        if (close == std::string_view::npos) {
            // What stands in front of the element is no part of any.
            buffer.erase_front(open);
            return;
        }
        std::string element(text.substr(textStart, close - textStart));
        buffer.erase_front(close + closeTags[which].size());
        handle(which, element);
    }
}

// ------------------------------------------------------------------------
// SOS Access XML (Mini) and Aptus XML (Mini)
// ------------------------------------------------------------------------

std::string miniAnswer(std::string_view larmId, std::string_view status)
{
    return "<larmtelegramkvittens><larmid>" + escapeForAnswer(larmId) + "</larmid><status>" + std::string(status) +
           "</status></larmtelegramkvittens>";
}

void parseMini(cPort& port, const std::string& chunk, bool aptus)
{
    static const RequestTags tags{"LarmTelegram"};
    const int16_t kind = aptus ? TP::AptusXMLMini : TP::SOSXMLMini;
    cutElements(port, chunk, tags, [&](size_t, const std::string& telegram) {
        if (telegram.empty()) {
            SendReply(port, miniAnswer("", MiniRefused));
            return;
        }
        const std::string larmId = GetXMLTagValue(telegram, "LarmId");
        if (!authorized(port, GetXMLTagValue(telegram, "Losen"))) {
            SendReply(port, miniAnswer(larmId, MiniNotAuthorized));
            return;
        }
        const std::string tillaggsInfo = GetXMLTagValue(telegram, "TillaggsInfo");
        AppendAlarmArgs a = NewPortEvent(port, Now(), GetLanguageText(aptus ? 2229 : 2228), kind);
        a.DefaultType = LeadingNumberAsType(GetXMLTagValue(telegram, "LarmTyp"));
        a.DefaultAlarmCode = aptus ? tillaggsInfo : larmId;
        a.ExtraText = aptus ? larmId : tillaggsInfo;
        a.Originator = GetXMLTagValue(telegram, "Anvandare");
        const bool kept = appendAndConfirm(port, a);
        SignOfLife(port);
        SendReply(port, miniAnswer(larmId, kept ? "0" : MiniRefused));
    });
}

// ------------------------------------------------------------------------
// SOS Access XML (V4)
// ------------------------------------------------------------------------

std::string alarmResponse(std::string_view reference, std::string_view status, std::string_view info)
{
    return std::string(XmlDeclaration) + "?><alarmresponse><reference>" + escapeForAnswer(reference) +
           "</reference><status>" + std::string(status) + "</status><info>" + std::string(info) +
           "</info></alarmresponse>";
}

std::string pingResponse(std::string_view reference, std::string_view status, std::string_view info)
{
    return std::string(XmlDeclaration) + "?><pingresponse><reference>" + escapeForAnswer(reference) +
           "</reference><status>" + std::string(status) + "</status><info>" + std::string(info) +
           "</info><arrivaltime>" + FormatVbDate(Now(), "YYYY-MM-DD HH:NN:SS") + ".666</arrivaltime></pingresponse>";
}

} // namespace

void ParseSOSAccessXMLMini(cPort& port, const std::string& Chunk)
{
    parseMini(port, Chunk, false);
}

void ParseAptusXMLMini(cPort& port, const std::string& Chunk)
{
    parseMini(port, Chunk, true);
}

void ParseSOSAccessXMLv4(cPort& port, const std::string& Chunk)
{
    static const RequestTags tags{"AlarmRequest", "PingRequest"};
    cutElements(port, Chunk, tags, [&](size_t which, const std::string& request) {
        const bool ping = which == 1;
        const std::string reference = GetXMLTagValue(request, "Reference");
        if (request.empty()) {
            SendReply(port, ping ? pingResponse("", V4OtherError, "Empty request")
                                 : alarmResponse("", V4OtherError, "Empty request"));
            return;
        }
        const std::string credential = GetXMLTagValue(request, "Authentication");
        if (!authorized(port, credential)) {
            SendReply(port, ping ? pingResponse(reference, V4NotAuthorized, "Not authorized")
                                 : alarmResponse(reference, V4NotAuthorized, "Not authorized"));
            return;
        }
        if (ping) {
            SignOfLife(port);
            SendReply(port, pingResponse(reference, "0", "OK"));
            return;
        }
        AppendAlarmArgs a = NewPortEvent(port, Now(), GetLanguageText(2225), TP::SOSXMLv4);
        a.DefaultType = LeadingNumberAsType(GetXMLTagValue(request, "EventCode"));
        a.DefaultAlarmCode = GetXMLTagValue(request, "TransmitterCode");
        a.ExtraText = GetXMLTagValue(request, "EventText");
        // The authentication is a password: it neither becomes the alarm's
        // originator nor reaches the field mapping.
        a.Originator = credential.empty() ? std::string() : std::string(CredentialMask);
        a.XMLDocument = maskElement(request, "Authentication");
        const bool kept = appendAndConfirm(port, a);
        SignOfLife(port);
        SendReply(port, kept ? alarmResponse(reference, "0", "OK") : alarmResponse(reference, V4OtherError, "Not stored"));
    });
}

} // namespace orvane
