/*
 * Splits, searches and converts Windows-1252 text and does small sums on times and paths. Searches
 * that ignore letter case go through findNoCase, shared by the XML tag, counting and control name
 * helpers. GetCsvField prepares its line for GetField, and HexToString reads each pair with
 * HexToLong. A field, tag or folder that is not found gives an empty text.
 */
#include "foundation/Helpers.h"

#include "platform/Cp1252.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace orvane {

namespace {

// Position of needle in hay from `from`, letters compared in capitals;
// npos when absent. An empty needle is never found.
size_t findNoCase(std::string_view hay, std::string_view needle, size_t from = 0)
{
    // The length check also keeps the subtraction below from wrapping round when the needle is
    // longer than the text.
    if (needle.empty() || hay.size() < needle.size())
        return std::string_view::npos;
    const size_t last = hay.size() - needle.size();
    const unsigned char first = upperCp1252(static_cast<unsigned char>(needle[0]));
    for (size_t i = from; i <= last; ++i) {
        if (upperCp1252(static_cast<unsigned char>(hay[i])) != first)
            continue;
        size_t k = 1;
        while (k < needle.size()
               && upperCp1252(static_cast<unsigned char>(hay[i + k]))
                      == upperCp1252(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

// Leaves value untouched when c is no hex digit, so callers set it beforehand.
bool isHexDigit(char c, int& value)
{
    if (c >= '0' && c <= '9') { value = c - '0'; return true; }
    if (c >= 'A' && c <= 'F') { value = c - 'A' + 10; return true; }
    if (c >= 'a' && c <= 'f') { value = c - 'a' + 10; return true; }
    return false;
}

// A plain decimal number, optionally signed, with an optional fraction and
// exponent, surrounded by optional spaces: what an operator types between
// brackets for a character code.
bool parseNumber(std::string_view s, double& out)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    s = s.substr(b, e - b);
    if (s.empty())
        return false;
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t expDigits = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') { ++j; ++expDigits; }
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (expDigits == 0)
            return false;
        i = j;
    }
    // Anything left over, such as the "A" of "10A", makes the whole text no number.
    if (i != s.size())
        return false;
    // strtod needs a closing zero byte, which a string_view need not have, hence the copy. Forms
    // it would also take, such as "inf", were refused above.
    out = std::strtod(std::string(s).c_str(), nullptr);
    return true;
}

} // namespace

// Walks from separator to separator, with start and pos marking the current field. For "a;b;c" and
// Index 1, one step gives start 2 and pos 3, so "b" is cut out.
std::string GetField(std::string_view Text, int Index, std::string_view Separator)
{
    if (Separator.empty())
        return Index == 0 ? std::string(Text) : std::string();
    size_t start = 0;
    size_t pos = Text.find(Separator);
    int remaining = Index;
    while (remaining >= 1 && pos != std::string_view::npos) {
        // The next field begins one character after the separator's first
        // character, not after the whole separator.
        start = pos + 1;
        pos = Text.find(Separator, start);
        --remaining;
    }
    // Either the separators ran out before the field was reached, or Index was negative and the
    // loop never ran.
    if (remaining != 0)
        return {};
    if (pos == std::string_view::npos)
        return std::string(Text.substr(start));
    return std::string(Text.substr(start, pos - start));
}

std::string GetCsvField(std::string_view Line, int Index)
{
    // Commas outside quotes are turned into byte 255 in a copy, so that GetField splits only
    // there. In a,"b,c",d the second comma is jumped over, and field 1 comes out as b,c once its
    // quotes are dropped.
    std::string copy(Line);
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == ',') {
            copy[i] = '\xFF';
        } else if (copy[i] == '"') {
            const size_t close = copy.find('"', i + 1);
            // A quote without a partner ends the scan, so the commas after it stay part of the
            // field.
            if (close == std::string::npos)
                break;
            i = close;
        }
    }
    std::string field = GetField(copy, Index, "\xFF");
    std::string out;
    out.reserve(field.size());
    for (char c : field)
        if (c != '"')
            out += c;
    return out;
}

std::string GetXMLTagValue(std::string_view Text, std::string_view Tag)
{
    std::string open = "<";
    open.append(Tag);
    open += '>';
    const size_t o = findNoCase(Text, open);
    if (o == std::string_view::npos)
        return {};
    const size_t valueStart = o + open.size();
    std::string close = "</";
    close.append(Tag);
    close += '>';
    // The search starts behind the opening tag, so a closing tag earlier in the text is not taken.
    // The first one after it ends the value.
    const size_t c = findNoCase(Text, close, valueStart);
    if (c == std::string_view::npos)
        return {};
    return std::string(Text.substr(valueStart, c - valueStart));
}

bool MatchesWildcard(std::string_view Text, std::string_view Pattern)
{
    if (Pattern == "*")
        return true;
    // An empty text matches only "*", not even an empty pattern.
    if (Text.empty())
        return false;

    enum class Kind { Literal, Skip, Find };
    struct PatternPart {
        Kind kind;
        std::string_view literal;
        size_t count = 0;
    };
    constexpr size_t maxParts = 31;
    // The pattern is cut into steps first, and a "*" takes the plain text after it into its own
    // step. "a*b?c" becomes Literal "a", Find "b", Skip 1, Literal "c".
    std::vector<PatternPart> parts;
    size_t i = 0;
    while (i < Pattern.size() && parts.size() < maxParts) {
        const char c = Pattern[i];
        if (c == '?') {
            size_t n = 0;
            while (i < Pattern.size() && Pattern[i] == '?') { ++i; ++n; }
            parts.push_back({Kind::Skip, {}, n});
        } else if (c == '*') {
            const size_t from = ++i;
            while (i < Pattern.size() && Pattern[i] != '*' && Pattern[i] != '?') ++i;
            parts.push_back({Kind::Find, Pattern.substr(from, i - from), 0});
        } else {
            const size_t from = i;
            while (i < Pattern.size() && Pattern[i] != '*' && Pattern[i] != '?') ++i;
            parts.push_back({Kind::Literal, Pattern.substr(from, i - from), 0});
        }
    }

    std::string_view rest = Text;
    for (size_t p = 0; p < parts.size(); ++p) {
        const PatternPart& part = parts[p];
        switch (part.kind) {
        case Kind::Literal:
            // A rest shorter than the literal compares unequal, so remove_prefix never goes past
            // the end.
            if (rest.substr(0, part.literal.size()) != part.literal)
                return false;
            rest.remove_prefix(part.literal.size());
            break;
        case Kind::Skip:
            if (rest.size() < part.count)
                return false;
            rest.remove_prefix(part.count);
            break;
        case Kind::Find:
            if (part.literal.empty()) {
                // A bare "*" at the end takes everything; elsewhere it
                // stands for nothing (no backtracking).
                if (p + 1 == parts.size())
                    rest = {};
            } else {
                const size_t at = rest.find(part.literal);
                if (at == std::string_view::npos)
                    return false;
                rest.remove_prefix(at + part.literal.size());
            }
            break;
        }
    }
    // The pattern has to use up the whole text: "ab" does not match "abc", but "ab*" does.
    return rest.empty();
}

std::string StripLeadingZeros(std::string_view Text, bool DoStrip)
{
    if (!DoStrip)
        return std::string(Text);
    size_t i = 0;
    while (i < Text.size() && Text[i] == '0') ++i;
    // "007" gives "7" and "000" gives "0", while an empty text stays empty.
    if (!Text.empty() && i == Text.size())
        return "0";
    return std::string(Text.substr(i));
}

std::string CollapseSpaces(std::string_view Text)
{
    size_t b = 0, e = Text.size();
    while (b < e && Text[b] == ' ') ++b;
    while (e > b && Text[e - 1] == ' ') --e;
    std::string out;
    out.reserve(e - b);
    for (size_t i = b; i < e; ++i) {
        // Looking at the last character written keeps the first space of a run and drops the
        // others: "a   b" gives "a b".
        if (Text[i] == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += Text[i];
    }
    return out;
}

int CountOccurrences(std::string_view Text, std::string_view Find)
{
    if (Text.empty() || Find.empty())
        return 0;
    int count = 0;
    size_t pos = findNoCase(Text, Find, 0);
    while (pos != std::string_view::npos) {
        ++count;
        // Going on behind the whole match keeps the hits apart: "aa" is counted twice in "aaaa",
        // not three times.
        pos = findNoCase(Text, Find, pos + Find.size());
    }
    return count;
}

int32_t HexToLong(std::string_view HexText)
{
    // 64 bits, since the eighth digit alone can add F0000000, which an int32_t cannot hold. The
    // limit is tested after each digit.
    uint64_t total = 0;
    const size_t n = HexText.size();
    for (size_t i = 0; i < n; ++i) {
        int digit = 0;
        // Zeros are passed over before the place is tested, so leading zeros never make a number
        // too large: "000000001F" is 31, from 15 in place 0 and 16 in place 1.
        if (!isHexDigit(HexText[n - 1 - i], digit) || digit == 0)
            continue;
        if (i >= 8)
            return -1; // 16^8 alone is beyond 7FFFFFFF
        total += static_cast<uint64_t>(digit) << (4 * i);
        if (total > 0x7FFFFFFFu)
            return -1;
    }
    return static_cast<int32_t>(total);
}

std::string HexToString(std::string_view HexText)
{
    std::string out;
    out.reserve((HexText.size() + 1) / 2);
    // substr shortens the last pair when the length is odd: "414" gives the bytes 41 and 04 (hex).
    for (size_t i = 0; i < HexText.size(); i += 2)
        out += static_cast<char>(HexToLong(HexText.substr(i, 2)));
    return out;
}

std::string NamesToControlChars(std::string_view Text)
{
    std::string s(Text);

    // Bracketed numbers: the scan resumes right after the "[" just examined,
    // so "[[10]" keeps the first "[" and turns the rest into a line feed.
    for (size_t i = s.find('['); i != std::string::npos; i = s.find('[', i + 1)) {
        const size_t close = s.find(']', i + 1);
        if (close == std::string::npos)
            break;
        double value = 0;
        // Brackets around anything but a number stay as typed, so "[A]" is left alone.
        if (!parseNumber(std::string_view(s).substr(i + 1, close - i - 1), value))
            continue;
        // "[10.5]" gives 10 and "[11.5]" gives 12. The limits have to come before the cast, as a
        // double outside the range of the target type has no defined result there.
        double rounded = std::nearbyint(value); // halves to even
        if (rounded < 0) rounded = 0;
        if (rounded > 255) rounded = 255;
        // The scan goes on behind the new byte, so the "[" that "[91]" produces is not read as an
        // opening bracket.
        s.replace(i, close - i + 1, 1, static_cast<char>(static_cast<unsigned char>(rounded)));
    }

    static constexpr struct { std::string_view name; char code; } names[] = {
        {"<SOH>", 1}, {"<STX>", 2},  {"<ETX>", 3},  {"<EOT>", 4},
        {"<ENQ>", 5}, {"<ACK>", 6},  {"<BEL>", 7},  {"<CR>", 13},
        {"<NAK>", 21}, {"<ESC>", 27}, {"<RS>", 30}, {"<US>", 31},
    };
    // The names come after the numbers, so a name may be completed by one: "[60]CR>" first becomes
    // "<CR>" and then byte 13.
    for (const auto& n : names) {
        size_t pos = findNoCase(s, n.name, 0);
        while (pos != std::string::npos) {
            s.replace(pos, n.name.size(), 1, n.code);
            pos = findNoCase(s, n.name, pos + 1);
        }
    }
    return s;
}

double MakeTimeChecked(int32_t Hours, int32_t Minutes, int32_t Seconds)
{
    // Summed in 64 bits, so large arguments cannot overflow. 1:59:90 gives 60 minutes and 30
    // seconds, then 2 hours, 0 minutes and 30 seconds: 7230 / 86400 of a day.
    int64_t minutes = static_cast<int64_t>(Minutes) + Seconds / 60;
    const int64_t seconds = Seconds % 60;
    const int64_t hours = static_cast<int64_t>(Hours) + minutes / 60;
    minutes %= 60;
    if (hours < -32768 || hours > 32767)
        return 0.0;
    return static_cast<double>(hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

void SwapLongs(int32_t& First, int32_t& Second)
{
    const int32_t t = First;
    First = Second;
    Second = t;
}

std::string GetLastPathPart(std::string_view Path)
{
    const size_t sep = Path.find_last_of("\\/");
    if (sep == std::string_view::npos)
        return toUpperCp1252(Path);
    return toUpperCp1252(Path.substr(sep + 1));
}

std::string GetPathFolder(std::string_view Path)
{
    const size_t dot = Path.rfind('.');
    if (dot != std::string_view::npos)
        Path = Path.substr(0, dot);
    const size_t sep = Path.find_last_of("\\/");
    if (sep == std::string_view::npos)
        return {};
    // The separator is kept, so a file name can be put right behind the result: "c:\data\a.txt"
    // gives "C:\DATA\".
    return toUpperCp1252(Path.substr(0, sep + 1));
}

} // namespace orvane
