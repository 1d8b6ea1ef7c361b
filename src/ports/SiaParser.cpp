/*
 * Turns a SIA message into alarms for a TelegramIntake. In format 4 the message already is a block
 * string; in format 13 it is a Sur-Gard record that is first rewritten as one, with blocks too
 * long for a length character set aside. The blocks are then read in order: "#" sets the account
 * for those after it, "A" carries a text, the other valid codes yield events. A fault is handed on
 * while reading, the events only after the last block, when ASCII texts have found their events.
 */
#include "ports/SiaParser.h"

#include "alarms/intake/AppendAlarm.h"
#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

// A block whose function code is not in this list is skipped with a decode error; the blocks after
// it are still read.
constexpr std::string_view ValidFunctionCodes = "0123456789CENOP@?#&AXLVvI";
constexpr std::string_view InvalidFormatText = "Invalid SIA format!";
constexpr std::string_view InvalidBlockTypeText = "Invalid SIA block type!";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isHexUpper(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isZoneChar(char c) { return isDigit(c) || c == ',' || c == '.' || c == '-'; }

// The number of characters in a row from position from that satisfy pred; 0 when from is at or
// past the end, so callers need no check of their own.
size_t runLength(const std::string& data, size_t from, bool (*pred)(char))
{
    size_t n = 0;
    while (from + n < data.size() && pred(data[from + n]))
        ++n;
    return n;
}

// What a length character can count: a longer block cannot be written as
// a block of a block string.
constexpr size_t MaxBlockData = 255;

// Bounds the raw text that goes into an alarm; a cut text names its full size, so the cut can be
// seen.
std::string shownRaw(const std::string& raw)
{
    if (raw.size() <= SIARawTextShown)
        return raw;
    return raw.substr(0, SIARawTextShown) + "... (" + std::to_string(raw.size()) + " characters)";
}

// The delimiters of one record, each searched from positions that only
// grow: a search starts again only past the delimiter found before, so
// every character is read once per delimiter however many blocks there are.
class DelimiterSearch {
public:
    explicit DelimiterSearch(std::string_view text) : m_text(text) {}
    // The first c at or after from; npos when there is none.
    size_t find(char c, size_t from)
    {
        Found& f = m_found[static_cast<unsigned char>(c)];
        // The last answer holds for every from between the start of that search and its hit. If a
        // search from 5 found "|" at 40, any from of 5 to 40 gives 40 at once and 41 searches
        // anew. A search that found nothing answers all later positions.
        if (!f.searched || from < f.from || (f.at != std::string_view::npos && from > f.at)) {
            f.at = m_text.find(c, from);
            f.from = from;
            f.searched = true;
        }
        return f.at;
    }

private:
    struct Found {
        bool searched = false;
        size_t from = 0;
        size_t at = std::string_view::npos;
    };
    // Only a view: the record must outlive the search.
    std::string_view m_text;
    std::array<Found, 256> m_found{};
};

// A block of a Sur-Gard record too long for a block string, and where in
// the block string it stands.
struct OverLongBlock {
    // Size of the block string when this block was met, so the place between two blocks where it
    // belongs.
    size_t at;
    std::string_view block;  // function code and data
};

// The block string of a Sur-Gard record; blocks too long for it go to
// overLong instead.
std::string recordToBlocks(std::string_view record, std::vector<OverLongBlock>& overLong)
{
    // For example "#1234|NBA01]" becomes character 4, "#1234", character 4, "NBA01". The brackets
    // and separators are dropped, as the length characters replace them.
    std::string blocks;
    DelimiterSearch search(record);
    size_t i = 0;
    // One block, from the function code (or "#") at start: it ends at the
    // first delimiter of the two that leaves at least one data character,
    // else at the end of the record.
    const auto take = [&](size_t start, char first, char second) {
        // start is always inside the record, so dataStart is at most record.size() and the
        // subtraction for n cannot wrap below zero; a function code at the very end gives a block
        // with n = 0.
        const size_t dataStart = start + 1;
        size_t end = record.size();
        // The order counts: second is looked up only when first gives no end.
        for (const char delimiter : {first, second}) {
            const size_t at = search.find(delimiter, dataStart);
            if (at != std::string_view::npos && at > dataStart) {
                end = at;
                break;
            }
        }
        const size_t n = end - dataStart;
        if (n > MaxBlockData) {
            overLong.push_back({blocks.size(), record.substr(start, 1 + n)});
        } else {
            // The length counts the data only, not the function code, so 1 + n characters follow
            // it.
            blocks += static_cast<char>(static_cast<unsigned char>(n));
            blocks.append(record.substr(start, 1 + n));
        }
        // Leaves i on the delimiter, not past it, because the loop below needs it to open the next
        // block. end is always past start, so the loop moves on.
        i = end;
    };
    while (i < record.size()) {
        const char c = record[i];
        if (c == '#')
            take(i, '|', ']');
        else if (c == '|' && i + 1 < record.size())
            take(i + 1, '\\', ']');
        else if (c == '\\' && i + 1 < record.size())
            take(i + 1, '|', ']');
        else
            ++i;  // "[", "]" and everything else between blocks
    }
    return blocks;
}

// The first block of a block string as function code and data, its length
// character in declared; the block is cut from rest.
std::string_view takeBlock(std::string_view& rest, size_t& declared)
{
    // rest must not be empty. The cast to unsigned keeps lengths from 128 to 255 from turning
    // negative where char is signed.
    declared = static_cast<unsigned char>(rest[0]);
    const std::string_view block = rest.substr(1, 1 + declared);
    // Length character, function code and data: with declared = 4, "NBA01" is returned and 6
    // characters go. When fewer are left than declared, the block is what there is and rest
    // becomes empty.
    rest.remove_prefix(std::min(rest.size(), 2 + declared));
    return block;
}

// The fields that a decode-error alarm and an event alarm have in common; the caller adds type,
// codes and texts. The time is taken at each call, so alarms of one message may differ slightly in
// it.
AppendAlarmArgs sharedArgs(cPort& port, const std::string& originator, const std::string& lineCard, bool speech,
                           const std::string& url)
{
    AppendAlarmArgs a;
    a.AlarmTime = Now();
    a.DefaultPrio = -1;
    a.Originator = originator;
    a.PortObject = &port;
    a.TranslationNumberToUse = TranslationProtocol::SIA;
    a.LineCardNumber = lineCard;
    a.MessageIsFollowedBySpeech = speech;
    a.IsAConfirmationSMS = false;
    a.URL = url;
    return a;
}

} // namespace

// Returns function code and data without the length character. With Remove false the string stays
// as it is, and the next call returns the same block.
std::string TakeSIABlock(std::string& Blocks, bool Remove)
{
    if (Blocks.empty())
        return {};
    std::string_view rest = Blocks;
    size_t declared = 0;
    // A copy, because the erase below moves the characters that the view points to.
    std::string block(takeBlock(rest, declared));
    if (Remove)
        Blocks.erase(0, Blocks.size() - rest.size());
    return block;
}

// Blocks over MaxBlockData are left out of the result without a sign to the caller; ParseSIABlocks
// uses recordToBlocks itself to report them.
std::string SurGardRecordToSIABlocks(const std::string& Record)
{
    std::vector<OverLongBlock> overLong;
    return recordToBlocks(Record, overLong);
}

// Any other MessageFormat is ignored without an alarm. Events are collected first and handed on at
// the end, since a text block can still change the events before it.
void ParseSIABlocks(cPort& Port, const std::string& Message, int16_t MessageFormat, const std::string& Originator,
                    const std::string& LineCardNumber, bool MessageIsFollowedBySpeech, const std::string& URL,
                    TelegramIntake& Intake)
{
    if (MessageFormat != 4 && MessageFormat != 13)
        return;
    std::vector<OverLongBlock> overLong;
    // The entries of overLong are views into Message, and rest below is a view into blocks;
    // neither string may change while the blocks are read.
    const std::string blocks = MessageFormat == 13 ? recordToBlocks(Message, overLong) : Message;
    if (blocks.empty() && overLong.empty())
        return;
    const bool surGard = MessageFormat == 13;

    std::string account;
    std::string raw;
    std::vector<cSIAEvent> events;

    // A malformed message raises one decode-error alarm, at its first fault,
    // however many blocks are at fault.
    bool decodeErrorRaised = false;
    // raw holds the message only up to and including the block at fault at this moment, and that
    // is what the alarm shows. It is handed on at once, so ahead of all events of the message.
    const auto decodeError = [&](std::string_view code, std::string_view text) {
        if (decodeErrorRaised)
            return;
        decodeErrorRaised = true;
        AppendAlarmArgs a = sharedArgs(Port, Originator, LineCardNumber, MessageIsFollowedBySpeech, URL);
        a.ProtocolType = "Orvane";
        a.DefaultType = station().SIADecodeErrorType;
        a.RawAlarmCode = shownRaw(raw);
        a.SIABlockType = std::string(code);
        a.SIASuffixText = std::string(text);
        Intake.HandOn(a);
    };

    std::string_view rest = blocks;
    size_t nextOverLong = 0;
    const auto overLongHere = [&] {
        // blocks.size() - rest.size() is how far reading has come; an over-long block is due once
        // that reaches its place. One after the last block has at equal to blocks.size(), so it is
        // due when rest is empty and takeBlock never gets an empty rest.
        return nextOverLong < overLong.size() && overLong[nextOverLong].at <= blocks.size() - rest.size();
    };
    while (!rest.empty() || nextOverLong < overLong.size()) {
        if (overLongHere()) {
            // Its length does not fit a length character: no block of a
            // receiver, and no fragments of it are read as blocks.
            const std::string_view b = overLong[nextOverLong++].block;
            // Minus one for the function code, as in the other blocks, where the shown length
            // counts data only.
            raw += "[" + std::to_string(b.size() - 1) + "]";
            raw += b;
            decodeError(b.substr(0, 1), InvalidFormatText);
            continue;
        }
        size_t declared = 0;
        const std::string_view block = takeBlock(rest, declared);
        const std::string code(block.substr(0, 1));
        std::string data(block.size() > 1 ? block.substr(1) : std::string_view());
        // Shows the declared length, not the real one, so a cut block can be recognised:
        // "[9]NBA01" has 4 data characters instead of 9.
        raw += "[" + std::to_string(declared) + "]";
        raw += block;
        if (!rest.empty() && rest[0] == '\\' && !overLongHere()) {
            rest.remove_prefix(1);
            raw += "\\";
        }

        if (!code.empty() && ValidFunctionCodes.find(code[0]) == std::string_view::npos) {
            decodeError(code, InvalidBlockTypeText);
            continue;
        }
        if (code == "#") {
            // Pads short accounts with zeros to six characters: "1234" becomes "001234"; longer
            // ones stay whole. The account holds for all blocks up to the next "#" and is empty
            // before the first.
            account = data.size() < 6 ? std::string(6 - data.size(), '0') + data : data;
            continue;
        }
        if (code == "A") {
            cSIAEvent e;
            e.m_AccountId = account;
            e.m_BlockType = "A";
            e.m_Text = DosToAnsiChars(data);
            events.push_back(std::move(e));
            continue;
        }

        // An event block: read its data in passes.
        const bool extended = code == "X" || code == "V" || code == "I" || code == "&" || code == "L";
        const bool newOld = code == "N" || code == "O";
        {
            // Added before the data is read, because the passes below fill events.back() and need
            // it to be an event of this block.
            cSIAEvent e;
            e.m_AccountId = account;
            events.push_back(std::move(e));
        }
        // These three live across the passes, so later events of the block inherit them:
        // "ri1BA01/BA02" gives two events, both with modifier "ri1". A new event code clears only
        // the suffix.
        std::string modifiers;
        std::string prefix;
        std::string suffix;
        auto addModifier = [&](const std::string& m) {
            if (m.empty())
                return;
            if (!modifiers.empty())
                modifiers += ",";
            modifiers += m;
        };

        while (!data.empty()) {
            if (data[0] == '/') {
                data.erase(0, 1);
                // A "/" starts a new event only when the current one already has its code;
                // otherwise the following data still belongs to the current event.
                if (!events.back().m_DataCodePacket.empty()) {
                    cSIAEvent e;
                    e.m_AccountId = account;
                    events.push_back(std::move(e));
                }
            }
            const size_t lengthBefore = data.size();
            std::string text;
            std::string eventCode;
            std::string zone;
            std::string zoneSuffix;
            bool foundCode = false;
            bool foundZone = false;

            if (extended) {
                size_t n = runLength(data, 0, isDigit);
                addModifier(data.substr(0, n));
                data.erase(0, n);
            }
            for (;;) {
                // Lower-case letters count as modifiers only in pairs; a run of odd length ends
                // the loop untouched. "ti10:30id12" is taken as "ti10:30" and then "id12", joined
                // as "ti10:30,id12".
                size_t letters = runLength(data, 0, isLower);
                if (letters < 2 || letters % 2 != 0)
                    break;
                size_t n = runLength(data, 2, [](char c) { return isDigit(c) || c == ':' || c == '-'; });
                addModifier(data.substr(0, 2 + n));
                data.erase(0, 2 + n);
            }
            for (;;) {
                size_t capitals = runLength(data, 0, isUpper);
                if (capitals < 2 || capitals % 2 != 0)
                    break;
                suffix.clear();
                // The letters A to F may belong to the number after the pair, so "BA1C" is one
                // code. A run of capitals of odd length never gets here.
                size_t n = runLength(data, 2, isHexUpper);
                eventCode = data.substr(0, 2 + n);
                foundCode = true;
                data.erase(0, 2 + n);
                // Outside Sur-Gard, a "*" right after the code opens a zone only if no second "*"
                // follows; with one, it is a text between stars and is left to the loop further
                // down. "BA*12ab" gives zone "12" and zone suffix "ab".
                if (!data.empty() && data[0] == '*' && !surGard && data.find('*', 1) == std::string::npos) {
                    data.erase(0, 1);
                    size_t z = std::min<size_t>(runLength(data, 0, isZoneChar), 6);
                    zone = data.substr(0, z);
                    data.erase(0, z);
                    zoneSuffix = data.substr(0, 2);
                    data.erase(0, std::min<size_t>(2, data.size()));
                    foundZone = true;
                }
            }
            // In N and O blocks everything after " - " is text, so codes or slashes in it are not
            // read: "BA01 - Front door" leaves nothing for another pass.
            if (newOld && data.starts_with(" - ")) {
                text = data.substr(3);
                data.clear();
            }
            while (!data.empty() && data[0] == '^') {
                data.erase(0, 1);
                size_t close = data.find('^');
                // Without a closing "^" only the opening one is dropped, and what follows is read
                // as ordinary data. The blank added after each text keeps several apart; the last
                // is trimmed later.
                if (close != std::string::npos) {
                    text += data.substr(0, close) + " ";
                    data.erase(0, close + 1);
                }
            }
            while (!data.empty() && data[0] == '*') {
                data.erase(0, 1);
                size_t close = data.find('*');
                if (surGard) {
                    // A closed text with no "/" anywhere after it: what follows gets a "/" in
                    // front, so that the next pass treats it as a new event. "*Door*BA02" leaves
                    // "/BA02" and the text "Door".
                    if (close != std::string::npos && data.find('/') == std::string::npos) {
                        text += data.substr(0, close) + " ";
                        data = TrimSpaces(data.substr(close + 1));
                        if (!data.empty() && data[0] != '/')
                            data.insert(0, "/");
                    }
                    // Also reached after the branch above, where the "/" now stands first and only
                    // a blank is added. Otherwise the text runs up to the "/", which stays in data
                    // to separate the next event.
                    size_t slash = data.find('/');
                    if (slash != std::string::npos) {
                        text += data.substr(0, slash) + " ";
                        data.erase(0, slash);
                    } else {
                        size_t backslash = data.find('\\');
                        if (backslash == std::string::npos) {
                            text += data + " ";
                            data.clear();
                        } else {
                            text += data.substr(0, backslash) + " ";
                            data.erase(0, backslash);
                        }
                    }
                } else if (close != std::string::npos) {
                    text += data.substr(0, close) + " ";
                    data = TrimSpaces(data.substr(close + 1));
                    if (!data.empty() && data[0] != '/')
                        data.insert(0, "/");
                }
            }

            text = TrimSpaces(text);
            if (!text.empty()) {
                // Text ahead of the code is the prefix, text with or after it the suffix: "^Zone
                // 1^BA01^Front^" gives prefix "Zone 1" and suffix "Front".
                if (foundCode || !prefix.empty())
                    suffix = text;
                else
                    prefix = text;
            }
            // A pass that took nothing would repeat forever, so the rest of the block is dropped
            // and the event marked. Putting a "/" back after a text still counts as progress,
            // because two stars went for it.
            if (data.size() == lengthBefore) {
                prefix = std::string(InvalidFormatText);
                data.clear();
            }

            cSIAEvent& current = events.back();
            current.m_AccountId = account;
            current.m_BlockType = code;
            if (foundCode)
                current.m_DataCodePacket = eventCode;
            if (!prefix.empty())
                current.m_PrefixText = DosToAnsiChars(prefix);
            std::string trimmedSuffix = TrimSpaces(suffix);
            if (!trimmedSuffix.empty())
                current.m_SuffixText = DosToAnsiChars(trimmedSuffix);
            if (!modifiers.empty())
                current.m_Modifiers = modifiers;
            if (foundZone) {
                current.m_Modifiers = zone;
                if (!modifiers.empty())
                    current.m_Modifiers = modifiers + "/" + zone + zoneSuffix;
            }
        }
    }

    // ASCII texts: events of their own, or the text of the events before them.
    const bool asciiSeparate =
        station().SIAAsciiBlockAsSeparateEvent || (!events.empty() && events.front().m_BlockType == "A");
    if (!asciiSeparate) {
        std::optional<std::pair<std::string, std::string>> remembered;  // text, account
        // Walks backwards, so a text reaches all events before it of the same account, up to an
        // earlier text of that account: two N events followed by "A" with "Door" both get "Door".
        // Events after the last text get none.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->m_BlockType == "A")
                remembered = std::make_pair(it->m_Text, it->m_AccountId);
            else if (remembered && it->m_AccountId == remembered->second)
                it->m_Text = remembered->first;
        }
    }

    const std::string protocol = GetLanguageText(2211);
    const std::string shown = shownRaw(raw);
    for (size_t i = 0; i < events.size(); ++i) {
        cSIAEvent& e = events[i];
        // Its text is already in the events before it. The first event is never an "A" here, so
        // the one shown without "::" is always handed on.
        if (!asciiSeparate && e.m_BlockType == "A")
            continue;
        // Every event carries the raw text of the whole message; "::" marks those after the first.
        e.m_RawAlarmCode = i == 0 ? shown : "::" + shown;
        AppendAlarmArgs a = sharedArgs(Port, Originator, LineCardNumber, MessageIsFollowedBySpeech, URL);
        a.ProtocolType = protocol;
        a.DefaultType = -1;
        a.DefaultAlarmCode = e.m_DataCodePacket;
        a.ExtraText = e.m_Text;
        a.ObjectID = e.m_AccountId;
        a.SIAModifier = e.m_Modifiers;
        a.RawAlarmCode = e.m_RawAlarmCode;
        a.SIABlockType = e.m_BlockType;
        a.SIAPrefixText = e.m_PrefixText;
        a.SIASuffixText = e.m_SuffixText;
        Intake.HandOn(a);
    }
}

} // namespace orvane
