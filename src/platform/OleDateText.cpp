// Dates as text: the named formats and patterns of FormatVbDate, and
// ParseVbDate's reading of what they give. Both work on one token list: a
// pattern of the settings or of the locale becomes tokens, which are
// rendered or matched.
#include "platform/OleDate.h"

#include "platform/Cp1252.h"
#include "platform/OleDateParts.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace orvane {

using namespace oledate;

namespace {

std::string toBytes(const QString& s) { return toCp1252(s); }

std::string pad(int64_t v, int width)
{
    std::string s = std::to_string(v < 0 ? -v : v);
    if (int(s.size()) < width)
        s.insert(0, size_t(width - int(s.size())), '0');
    return v < 0 ? "-" + s : s;
}

// ---- format tokens -------------------------------------------------------

enum class Tok {
    Literal,
    Day, DayName, Month, MonthName, Year2, Year4, DayOfYear,
    Hour, Minute, Second, Millis,
    AmPm,      // text: the two spellings separated by '/', or empty for the locale's
    Weekday, WeekOfYear, Quarter,
    ShortDate, LongDate, LongTime, GeneralDate,
};

struct Token {
    Tok kind = Tok::Literal;
    int width = 1;      // 1 or 2 digits; names: 1 short, 2 long
    bool force24 = false;
    bool lower = false; // am/pm in small letters
    std::string text;   // literal bytes, or "AM/PM"-style pair
};

using Tokens = std::vector<Token>;

Token tk(Tok kind, int width = 1, bool force24 = false, bool lower = false, std::string text = {})
{
    Token t;
    t.kind = kind;
    t.width = width;
    t.force24 = force24;
    t.lower = lower;
    t.text = std::move(text);
    return t;
}

void addLiteral(Tokens& t, std::string_view s)
{
    if (!t.empty() && t.back().kind == Tok::Literal)
        t.back().text += s;
    else
        t.push_back(tk(Tok::Literal, 1, false, false, std::string(s)));
}

size_t runOf(std::string_view f, size_t i, char lowerLetter)
{
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] | 0x20) == lowerLetter)
        ++n;
    return n;
}

bool startsNoCase(std::string_view f, size_t i, std::string_view word)
{
    return f.size() - i >= word.size() && equalsNoCase(f.substr(i, word.size()), word);
}

bool hasHourBefore(const Tokens& t)
{
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        if (it->kind == Tok::Literal)
            continue;
        return it->kind == Tok::Hour;
    }
    return false;
}

// A format pattern of the station's settings (letters in any case).
Tokens tokenizeVb(std::string_view f)
{
    Tokens t;
    size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        const char l = char(c | 0x20);
        if (c == '"') {
            const size_t end = f.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? f.size() : end;
            addLiteral(t, f.substr(i + 1, stop - i - 1));
            i = stop == f.size() ? stop : stop + 1;
            continue;
        }
        if (c == '\\') {
            if (i + 1 < f.size())
                addLiteral(t, f.substr(i + 1, 1));
            i += 2;
            continue;
        }
        if (c == 'A' || c == 'a') {
            if (startsNoCase(f, i, "am/pm")) {
                t.push_back(tk(Tok::AmPm, 1, false, false, c == 'a' ? "am/pm" : "AM/PM"));
                i += 5;
                continue;
            }
            if (startsNoCase(f, i, "a/p")) {
                t.push_back(tk(Tok::AmPm, 1, false, false, c == 'a' ? "a/p" : "A/P"));
                i += 3;
                continue;
            }
            if (startsNoCase(f, i, "ampm")) {
                t.push_back(tk(Tok::AmPm, 1, false, false, std::string()));
                i += 4;
                continue;
            }
        }
        if (!(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) {
            addLiteral(t, f.substr(i, 1));
            ++i;
            continue;
        }
        const size_t n = runOf(f, i, l);
        size_t used = n;
        switch (l) {
        case 'd':
            used = std::min<size_t>(n, 6);
            if (used <= 2)
                t.push_back(tk(Tok::Day, int(used)));
            else if (used <= 4)
                t.push_back(tk(Tok::DayName, int(used) - 2));
            else
                t.push_back(tk(used == 5 ? Tok::ShortDate : Tok::LongDate));
            break;
        case 'm':
            used = std::min<size_t>(n, 4);
            if (used <= 2)
                t.push_back(tk(hasHourBefore(t) ? Tok::Minute : Tok::Month, int(used)));
            else
                t.push_back(tk(Tok::MonthName, int(used) - 2));
            break;
        case 'n':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(Tok::Minute, int(used)));
            break;
        case 'y':
            if (n >= 4) {
                used = 4;
                t.push_back(tk(Tok::Year4));
            } else if (n >= 2) {
                used = 2;
                t.push_back(tk(Tok::Year2));
            } else {
                used = 1;
                t.push_back(tk(Tok::DayOfYear));
            }
            break;
        case 'h':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(Tok::Hour, int(used)));
            break;
        case 's':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(Tok::Second, int(used)));
            break;
        case 'w':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(used == 2 ? Tok::WeekOfYear : Tok::Weekday));
            break;
        case 'q':
            used = 1;
            t.push_back(tk(Tok::Quarter));
            break;
        case 'c':
            used = 1;
            t.push_back(tk(Tok::GeneralDate));
            break;
        case 't':
            if (n >= 5) {
                used = 5;
                t.push_back(tk(Tok::LongTime));
            } else {
                addLiteral(t, f.substr(i, n));
            }
            break;
        default:
            addLiteral(t, f.substr(i, n));
            break;
        }
        i += used;
    }
    return t;
}

// A pattern of the locale (Qt's letters: d M y h H m s z AP ap t and '...').
Tokens tokenizeQt(const QString& qf)
{
    const std::string f = toBytes(qf);
    Tokens t;
    size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '\'') {
            if (i + 1 < f.size() && f[i + 1] == '\'') {
                addLiteral(t, "'");
                i += 2;
                continue;
            }
            std::string lit;
            size_t j = i + 1;
            while (j < f.size()) {
                if (f[j] == '\'') {
                    if (j + 1 < f.size() && f[j + 1] == '\'') {
                        lit += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                lit += f[j++];
            }
            addLiteral(t, lit);
            i = j + 1;
            continue;
        }
        size_t n = 0;
        while (i + n < f.size() && f[i + n] == c)
            ++n;
        size_t used = n;
        switch (c) {
        case 'd':
            used = std::min<size_t>(n, 4);
            t.push_back(used <= 2 ? tk(Tok::Day, int(used)) : tk(Tok::DayName, int(used) - 2));
            break;
        case 'M':
            used = std::min<size_t>(n, 4);
            t.push_back(used <= 2 ? tk(Tok::Month, int(used)) : tk(Tok::MonthName, int(used) - 2));
            break;
        case 'y':
            used = n >= 4 ? 4 : std::min<size_t>(n, 2);
            t.push_back(tk(used == 4 ? Tok::Year4 : Tok::Year2));
            break;
        case 'h':
        case 'H':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(Tok::Hour, int(used), c == 'H'));
            break;
        case 'm':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(Tok::Minute, int(used)));
            break;
        case 's':
            used = std::min<size_t>(n, 2);
            t.push_back(tk(Tok::Second, int(used)));
            break;
        case 'z':
            used = n >= 3 ? 3 : 1;
            t.push_back(tk(Tok::Millis, int(used)));
            break;
        case 'A':
        case 'a':
            used = (i + 1 < f.size() && (f[i + 1] == 'P' || f[i + 1] == 'p')) ? 2 : 1;
            t.push_back(tk(Tok::AmPm, 1, false, c == 'a', std::string()));
            break;
        case 't':
            // The long time of the locale names the time zone; the station's
            // times carry none.
            while (!t.empty() && t.back().kind == Tok::Literal && !t.back().text.empty()
                   && t.back().text.back() == ' ')
                t.back().text.pop_back();
            if (!t.empty() && t.back().kind == Tok::Literal && t.back().text.empty())
                t.pop_back();
            used = n;
            while (i + used < f.size() && f[i + used] == ' ')
                ++used;
            break;
        default:
            addLiteral(t, std::string_view(f).substr(i, 1));
            used = 1;
            break;
        }
        i += used;
    }
    return t;
}

// Tokens of a locale pattern, kept per pattern: there are few, and taking
// one apart for every date written costs more than writing the date. A
// std::map keeps each entry in place while it is rendered, even when the
// rendering adds another pattern (a short date inside a pattern).
const Tokens& qtTokens(const QString& qf)
{
    static std::map<QString, Tokens> cache;
    auto it = cache.find(qf);
    if (it == cache.end())
        it = cache.emplace(qf, tokenizeQt(qf)).first;
    return it->second;
}

const Tokens& shortDateTokens() { return qtTokens(QLocale().dateFormat(QLocale::ShortFormat)); }
const Tokens& longDateTokens() { return qtTokens(QLocale().dateFormat(QLocale::LongFormat)); }
const Tokens& longTimeTokens() { return qtTokens(QLocale().timeFormat(QLocale::LongFormat)); }

// Tokens of a format text as FormatVbDate gets it, kept the same way; the
// texts come from the code and the settings, and past a generous number
// new ones are simply taken apart each time.
const Tokens* cachedVbTokens(std::string_view f)
{
    static std::map<std::string, Tokens, std::less<>> cache;
    auto it = cache.find(f);
    if (it == cache.end()) {
        if (cache.size() >= 512)
            return nullptr;
        it = cache.emplace(std::string(f), tokenizeVb(f)).first;
    }
    return &it->second;
}

Tokens shortTimeTokens()
{
    // Always 24 hours, hours and minutes with two digits each.
    return Tokens{tk(Tok::Hour, 2, true), tk(Tok::Literal, 1, false, false, ":"), tk(Tok::Minute, 2)};
}

Tokens mediumDateTokens()
{
    return Tokens{tk(Tok::Day, 2), tk(Tok::Literal, 1, false, false, "-"), tk(Tok::MonthName, 1),
                  tk(Tok::Literal, 1, false, false, "-"), tk(Tok::Year2)};
}

Tokens mediumTimeTokens()
{
    return Tokens{tk(Tok::Hour, 2), tk(Tok::Literal, 1, false, false, ":"), tk(Tok::Minute, 2),
                  tk(Tok::Literal, 1, false, false, " "), tk(Tok::AmPm, 1, false, false, "AM/PM")};
}

bool hasAmPm(const Tokens& t)
{
    for (const auto& k : t)
        if (k.kind == Tok::AmPm)
            return true;
    return false;
}

// ---- rendering -----------------------------------------------------------

int weekOfYear(const QDate& d)
{
    // Weeks start on Sunday; week 1 is the week of 1 January.
    const int jan1Sunday0 = QDate(d.year(), 1, 1).dayOfWeek() % 7;
    return (d.dayOfYear() - 1 + jan1Sunday0) / 7 + 1;
}

std::string render(const Tokens& tokens, const DateParts& p);

std::string generalDate(const DateParts& p)
{
    if (p.date == kEpoch)
        return render(longTimeTokens(), p);
    if (p.seconds == 0)
        return render(shortDateTokens(), p);
    return render(shortDateTokens(), p) + " " + render(longTimeTokens(), p);
}

std::string render(const Tokens& tokens, const DateParts& p)
{
    const QLocale loc;
    const bool twelve = hasAmPm(tokens);
    const int hour = p.seconds / 3600;
    const int minute = p.seconds / 60 % 60;
    const int second = p.seconds % 60;
    std::string out;
    for (const auto& t : tokens) {
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Day: out += pad(p.date.day(), t.width); break;
        case Tok::DayName:
            out += toBytes(loc.dayName(p.date.dayOfWeek(), t.width == 1 ? QLocale::ShortFormat : QLocale::LongFormat));
            break;
        case Tok::Month: out += pad(p.date.month(), t.width); break;
        case Tok::MonthName:
            out += toBytes(loc.monthName(p.date.month(), t.width == 1 ? QLocale::ShortFormat : QLocale::LongFormat));
            break;
        case Tok::Year2: out += pad(p.date.year() % 100, 2); break;
        case Tok::Year4: out += pad(p.date.year(), 4); break;
        case Tok::DayOfYear: out += std::to_string(p.date.dayOfYear()); break;
        case Tok::Hour: {
            int h = hour;
            if (twelve && !t.force24) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += pad(h, t.width);
            break;
        }
        case Tok::Minute: out += pad(minute, t.width); break;
        case Tok::Second: out += pad(second, t.width); break;
        case Tok::Millis: out += t.width == 3 ? "000" : "0"; break;
        case Tok::AmPm: {
            const bool pm = hour >= 12;
            if (t.text.empty()) {
                QString s = pm ? loc.pmText() : loc.amText();
                out += toBytes(t.lower ? s.toLower() : s);
            } else {
                const size_t slash = t.text.find('/');
                out += pm ? t.text.substr(slash + 1) : t.text.substr(0, slash);
            }
            break;
        }
        case Tok::Weekday: out += std::to_string(p.date.dayOfWeek() % 7 + 1); break;
        case Tok::WeekOfYear: out += std::to_string(weekOfYear(p.date)); break;
        case Tok::Quarter: out += std::to_string((p.date.month() - 1) / 3 + 1); break;
        case Tok::ShortDate: out += render(shortDateTokens(), p); break;
        case Tok::LongDate: out += render(longDateTokens(), p); break;
        case Tok::LongTime: out += render(longTimeTokens(), p); break;
        case Tok::GeneralDate: out += generalDate(p); break;
        }
    }
    return out;
}

// ---- parsing -------------------------------------------------------------

struct ParseState {
    int year = -1, month = -1, day = -1;
    int hour = -1, minute = 0, second = 0;
    int ampm = -1; // 0 am, 1 pm
    bool yearTwoDigits = false;
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool readNumber(std::string_view s, size_t& i, size_t maxDigits, int& out, size_t* count = nullptr)
{
    size_t n = 0;
    int v = 0;
    while (i + n < s.size() && n < maxDigits && isDigit(s[i + n])) {
        v = v * 10 + (s[i + n] - '0');
        ++n;
    }
    if (n == 0)
        return false;
    i += n;
    out = v;
    if (count)
        *count = n;
    return true;
}

// Matches the longest of the candidate texts (ignoring case); returns its
// index or -1.
int matchWord(std::string_view s, size_t& i, const std::vector<std::string>& words)
{
    int best = -1;
    size_t bestLen = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        const auto& w = words[k];
        if (!w.empty() && w.size() > bestLen && startsNoCase(s, i, w)) {
            best = int(k);
            bestLen = w.size();
        }
    }
    if (best >= 0)
        i += bestLen;
    return best;
}

// How strictly the digits of a number must follow the pattern.
enum class Digits {
    Loose,      // 1..2 digits, years 1..4 digits
    ExactYear,  // as Loose, but a year has as many digits as its pattern
    Exact,      // every number exactly as wide as its pattern
};

bool parseWith(const Tokens& tokens, std::string_view s, ParseState& st, Digits digits)
{
    const QLocale loc;
    size_t i = 0;
    for (const auto& t : tokens) {
        switch (t.kind) {
        case Tok::Literal:
            for (char c : t.text) {
                if (isSpace(c)) {
                    while (i < s.size() && isSpace(s[i]))
                        ++i;
                    continue;
                }
                while (i < s.size() && isSpace(s[i]) && c != s[i])
                    ++i;
                if (i >= s.size() || upperCp1252(static_cast<unsigned char>(s[i])) != upperCp1252(static_cast<unsigned char>(c)))
                    return false;
                ++i;
            }
            break;
        case Tok::Day:
        case Tok::Month:
        case Tok::Hour:
        case Tok::Minute:
        case Tok::Second: {
            int& field = t.kind == Tok::Day ? st.day : t.kind == Tok::Month ? st.month
                       : t.kind == Tok::Hour ? st.hour : t.kind == Tok::Minute ? st.minute : st.second;
            size_t n = 0;
            if (!readNumber(s, i, 2, field, &n)) return false;
            if (digits == Digits::Exact && int(n) != t.width) return false;
            break;
        }
        case Tok::MonthName: {
            std::vector<std::string> names;
            for (int m = 1; m <= 12; ++m) {
                names.push_back(toBytes(loc.monthName(m, QLocale::LongFormat)));
                names.push_back(toBytes(loc.monthName(m, QLocale::ShortFormat)));
                names.push_back(toBytes(loc.standaloneMonthName(m, QLocale::LongFormat)));
                names.push_back(toBytes(loc.standaloneMonthName(m, QLocale::ShortFormat)));
            }
            const int k = matchWord(s, i, names);
            if (k < 0) return false;
            st.month = k / 4 + 1;
            break;
        }
        case Tok::DayName: {
            std::vector<std::string> names;
            for (int d = 1; d <= 7; ++d) {
                names.push_back(toBytes(loc.dayName(d, QLocale::LongFormat)));
                names.push_back(toBytes(loc.dayName(d, QLocale::ShortFormat)));
            }
            if (matchWord(s, i, names) < 0) return false;
            break;
        }
        case Tok::Year2:
        case Tok::Year4: {
            size_t n = 0;
            if (!readNumber(s, i, 4, st.year, &n)) return false;
            if (digits != Digits::Loose && n != (t.kind == Tok::Year4 ? 4u : 2u)) return false;
            st.yearTwoDigits = n <= 2;
            break;
        }
        case Tok::Millis: {
            int ignored = 0;
            if (!readNumber(s, i, 3, ignored)) return false;
            break;
        }
        case Tok::AmPm: {
            const std::vector<std::string> words = {
                toBytes(loc.amText()), toBytes(loc.pmText()), "AM", "PM", "A", "P"};
            const int k = matchWord(s, i, words);
            if (k < 0) return false;
            st.ampm = k % 2;
            break;
        }
        default:
            return false; // not used in patterns that are parsed
        }
    }
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return i == s.size();
}

bool finish(const ParseState& st, bool wantDate, bool wantTime, VbDate& out)
{
    int64_t days = 0;
    if (wantDate) {
        int y = st.year;
        if (st.yearTwoDigits)
            y += y < 30 ? 2000 : 1900;
        const QDate d(y, st.month, st.day);
        if (!d.isValid())
            return false;
        days = kEpoch.daysTo(d);
    }
    int secs = 0;
    if (wantTime) {
        int h = st.hour;
        if (st.ampm >= 0) {
            if (h < 1 || h > 12)
                return false;
            h = h % 12 + (st.ampm == 1 ? 12 : 0);
        }
        if (h < 0 || h > 23 || st.minute > 59 || st.second > 59)
            return false;
        secs = h * 3600 + st.minute * 60 + st.second;
    }
    out = encode(days, double(secs) / kSecondsPerDay);
    return true;
}

Tokens concat(Tokens a, const Tokens& b)
{
    a.push_back(tk(Tok::Literal, 1, false, false, " "));
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---- Format / CDate ------------------------------------------------------

std::string FormatVbDate(VbDate date, std::string_view format)
{
    const DateParts p = split(date);
    if (equalsNoCase(format, "General Date"))
        return generalDate(p);
    if (equalsNoCase(format, "Short Date"))
        return render(shortDateTokens(), p);
    if (equalsNoCase(format, "Long Date"))
        return render(longDateTokens(), p);
    if (equalsNoCase(format, "Medium Date"))
        return render(mediumDateTokens(), p);
    if (equalsNoCase(format, "Long Time"))
        return render(longTimeTokens(), p);
    if (equalsNoCase(format, "Medium Time"))
        return render(mediumTimeTokens(), p);
    if (equalsNoCase(format, "Short Time"))
        return render(shortTimeTokens(), p);
    if (format.empty())
        return generalDate(p);
    if (const Tokens* t = cachedVbTokens(format))
        return render(*t, p);
    return render(tokenizeVb(format), p);
}

bool ParseVbDate(std::string_view text, VbDate& out)
{
    size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    const std::string_view s = text.substr(b, e - b);
    if (s.empty())
        return false;

    struct Form {
        Tokens tokens;
        bool date;
        bool time;
        bool fixed = false; // digits exactly as wide as the pattern
    };
    const Tokens shortDate = shortDateTokens();
    const Tokens longDate = longDateTokens();
    const Tokens longTime = longTimeTokens();
    const Tokens hms = tokenizeVb("hh:nn:ss");
    const Tokens hm = tokenizeVb("hh:nn");
    const Tokens isoDate = tokenizeVb("yyyy-mm-dd");
    const std::vector<Form> forms = {
        {tokenizeVb("yyyymmddhhnnss"), true, true, true},
        {concat(isoDate, hms), true, true},
        {tokenizeVb("yyyy-mm-dd\\Thh:nn:ss"), true, true},
        {concat(isoDate, hm), true, true},
        {isoDate, true, false},
        {concat(shortDate, longTime), true, true},
        {concat(shortDate, hms), true, true},
        {concat(shortDate, hm), true, true},
        {shortDate, true, false},
        {concat(longDate, longTime), true, true},
        {longDate, true, false},
        {longTime, false, true},
        {hms, false, true},
        {hm, false, true},
    };
    // First with years as wide as the patterns say, so that a time like
    // "14.05.09" is not taken for a date whose pattern has a 4-digit year;
    // then with any year width, as people type dates.
    for (const Digits pass : {Digits::ExactYear, Digits::Loose}) {
        for (const auto& f : forms) {
            ParseState st;
            if (parseWith(f.tokens, s, st, f.fixed ? Digits::Exact : pass) && finish(st, f.date, f.time, out))
                return true;
        }
    }
    return false;
}

} // namespace orvane
