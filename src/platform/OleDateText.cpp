// Dates as text: the named formats and patterns of FormatVbDate, and
// ParseVbDate's reading of what they give. Both work on one token list: a
// pattern of the settings or of the locale becomes tokens, which are
// rendered or matched.
#include "platform/OleDate.h"

#include "platform/Cp1252.h"
#include "platform/OleDateParts.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace orvane {

using namespace oledate;

namespace {

std::string toBytes(const QString& s) { return toCp1252(s); }

// Appends the number with at least `width` digits (zeros in front), its
// sign before them.
void appendPadded(std::string& out, int64_t v, int width)
{
    char digits[24];
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    int n = 0;
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        out += '-';
    if (n < width)
        out.append(size_t(width - n), '0');
    while (n > 0)
        out += digits[--n];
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

// What the dates take from the regional formats: the locale's patterns
// taken apart and its names of months, days and the halves of the day. Asking
// the locale costs more than writing the date (every name and pattern is a
// query of the system's locale), so they are kept while the same locale is
// the default one; another default locale (QLocale::setDefault) is asked
// anew. Each kept set stays where it is for the life of the program, so a
// date being written with it is never left without it.
struct LocaleTexts {
    QLocale locale;
    Tokens shortDate, longDate, longTime;
    std::array<std::string, 12> monthShort, monthLong;
    std::array<std::string, 7> dayShort, dayLong;  // Monday first
    std::string am, pm, amLower, pmLower;
};

const LocaleTexts& localeTexts()
{
    static std::vector<std::unique_ptr<LocaleTexts>> kept;
    static const LocaleTexts* current = nullptr;
    const QLocale loc;
    if (current && current->locale == loc)
        return *current;
    for (const auto& k : kept)
        if (k->locale == loc)
            return *(current = k.get());
    auto t = std::make_unique<LocaleTexts>();
    t->locale = loc;
    t->shortDate = tokenizeQt(loc.dateFormat(QLocale::ShortFormat));
    t->longDate = tokenizeQt(loc.dateFormat(QLocale::LongFormat));
    t->longTime = tokenizeQt(loc.timeFormat(QLocale::LongFormat));
    for (int m = 1; m <= 12; ++m) {
        t->monthShort[size_t(m - 1)] = toBytes(loc.monthName(m, QLocale::ShortFormat));
        t->monthLong[size_t(m - 1)] = toBytes(loc.monthName(m, QLocale::LongFormat));
    }
    for (int d = 1; d <= 7; ++d) {
        t->dayShort[size_t(d - 1)] = toBytes(loc.dayName(d, QLocale::ShortFormat));
        t->dayLong[size_t(d - 1)] = toBytes(loc.dayName(d, QLocale::LongFormat));
    }
    t->am = toBytes(loc.amText());
    t->pm = toBytes(loc.pmText());
    t->amLower = toBytes(loc.amText().toLower());
    t->pmLower = toBytes(loc.pmText().toLower());
    kept.push_back(std::move(t));
    return *(current = kept.back().get());
}

const Tokens& shortDateTokens() { return localeTexts().shortDate; }
const Tokens& longDateTokens() { return localeTexts().longDate; }
const Tokens& longTimeTokens() { return localeTexts().longTime; }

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

const Tokens& shortTimeTokens()
{
    // Always 24 hours, hours and minutes with two digits each.
    static const Tokens t{tk(Tok::Hour, 2, true), tk(Tok::Literal, 1, false, false, ":"), tk(Tok::Minute, 2)};
    return t;
}

const Tokens& mediumDateTokens()
{
    static const Tokens t{tk(Tok::Day, 2), tk(Tok::Literal, 1, false, false, "-"), tk(Tok::MonthName, 1),
                          tk(Tok::Literal, 1, false, false, "-"), tk(Tok::Year2)};
    return t;
}

const Tokens& mediumTimeTokens()
{
    static const Tokens t{tk(Tok::Hour, 2), tk(Tok::Literal, 1, false, false, ":"), tk(Tok::Minute, 2),
                          tk(Tok::Literal, 1, false, false, " "), tk(Tok::AmPm, 1, false, false, "AM/PM")};
    return t;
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

// The date taken apart once for all the tokens that show it.
struct RenderedDate {
    const DateParts& parts;
    const LocaleTexts& texts;
    int year = 0, month = 0, day = 0;

    RenderedDate(const DateParts& p, const LocaleTexts& t) : parts(p), texts(t) { p.date.getDate(&year, &month, &day); }
};

void render(const Tokens& tokens, const RenderedDate& d, std::string& out);

void generalDate(const RenderedDate& d, std::string& out)
{
    if (d.parts.date == kEpoch) {
        render(d.texts.longTime, d, out);
        return;
    }
    render(d.texts.shortDate, d, out);
    if (d.parts.seconds == 0)
        return;
    out += ' ';
    render(d.texts.longTime, d, out);
}

void render(const Tokens& tokens, const RenderedDate& d, std::string& out)
{
    const DateParts& p = d.parts;
    const bool twelve = hasAmPm(tokens);
    const int hour = p.seconds / 3600;
    const int minute = p.seconds / 60 % 60;
    const int second = p.seconds % 60;
    for (const auto& t : tokens) {
        switch (t.kind) {
        case Tok::Literal: out += t.text; break;
        case Tok::Day: appendPadded(out, d.day, t.width); break;
        case Tok::DayName:
            // A date out of the calendar's range has no name, as the
            // locale gives none.
            if (const int w = p.date.dayOfWeek(); w >= 1 && w <= 7)
                out += t.width == 1 ? d.texts.dayShort[size_t(w - 1)] : d.texts.dayLong[size_t(w - 1)];
            break;
        case Tok::Month: appendPadded(out, d.month, t.width); break;
        case Tok::MonthName:
            if (d.month >= 1 && d.month <= 12)
                out += t.width == 1 ? d.texts.monthShort[size_t(d.month - 1)] : d.texts.monthLong[size_t(d.month - 1)];
            break;
        case Tok::Year2: appendPadded(out, d.year % 100, 2); break;
        case Tok::Year4: appendPadded(out, d.year, 4); break;
        case Tok::DayOfYear: appendPadded(out, p.date.dayOfYear(), 1); break;
        case Tok::Hour: {
            int h = hour;
            if (twelve && !t.force24) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            appendPadded(out, h, t.width);
            break;
        }
        case Tok::Minute: appendPadded(out, minute, t.width); break;
        case Tok::Second: appendPadded(out, second, t.width); break;
        case Tok::Millis: out += t.width == 3 ? "000" : "0"; break;
        case Tok::AmPm: {
            const bool pm = hour >= 12;
            if (t.text.empty()) {
                if (t.lower)
                    out += pm ? d.texts.pmLower : d.texts.amLower;
                else
                    out += pm ? d.texts.pm : d.texts.am;
            } else {
                const size_t slash = t.text.find('/');
                out += pm ? std::string_view(t.text).substr(slash + 1) : std::string_view(t.text).substr(0, slash);
            }
            break;
        }
        case Tok::Weekday: appendPadded(out, p.date.dayOfWeek() % 7 + 1, 1); break;
        case Tok::WeekOfYear: appendPadded(out, weekOfYear(p.date), 1); break;
        case Tok::Quarter: appendPadded(out, (d.month - 1) / 3 + 1, 1); break;
        case Tok::ShortDate: render(d.texts.shortDate, d, out); break;
        case Tok::LongDate: render(d.texts.longDate, d, out); break;
        case Tok::LongTime: render(d.texts.longTime, d, out); break;
        case Tok::GeneralDate: generalDate(d, out); break;
        }
    }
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

namespace {

enum class Named { None, GeneralDate, ShortDate, LongDate, MediumDate, LongTime, MediumTime, ShortTime };

// Which named format the text is (letters in any case): they are 9 to 12
// letters long and begin with G, S, L or M, so a pattern is told apart
// from them at a glance.
Named namedFormat(std::string_view f)
{
    if (f.size() < 9 || f.size() > 12)
        return Named::None;
    switch (f[0] | 0x20) {
    case 'g':
        return equalsNoCase(f, "General Date") ? Named::GeneralDate : Named::None;
    case 's':
        return equalsNoCase(f, "Short Date") ? Named::ShortDate
               : equalsNoCase(f, "Short Time") ? Named::ShortTime
                                                : Named::None;
    case 'l':
        return equalsNoCase(f, "Long Date") ? Named::LongDate
               : equalsNoCase(f, "Long Time") ? Named::LongTime
                                               : Named::None;
    case 'm':
        return equalsNoCase(f, "Medium Date") ? Named::MediumDate
               : equalsNoCase(f, "Medium Time") ? Named::MediumTime
                                                 : Named::None;
    default:
        return Named::None;
    }
}

// A text written lately: the same second shown the same way in the same
// locale is the same text. Alarms come many a second, and each shows its
// time several ways (its list's cells, its day line, its archive line), so
// the last few texts are given again instead of being written anew.
struct WrittenDate {
    const LocaleTexts* texts = nullptr;
    int64_t day = 0;
    int seconds = -1;
    std::string format;
    std::string text;
};

std::string formatParts(const DateParts& p, const LocaleTexts& texts, std::string_view format)
{
    const RenderedDate d(p, texts);
    std::string out;
    switch (format.empty() ? Named::GeneralDate : namedFormat(format)) {
    case Named::GeneralDate: generalDate(d, out); break;
    case Named::ShortDate: render(d.texts.shortDate, d, out); break;
    case Named::LongDate: render(d.texts.longDate, d, out); break;
    case Named::MediumDate: render(mediumDateTokens(), d, out); break;
    case Named::LongTime: render(d.texts.longTime, d, out); break;
    case Named::MediumTime: render(mediumTimeTokens(), d, out); break;
    case Named::ShortTime: render(shortTimeTokens(), d, out); break;
    case Named::None:
        if (const Tokens* t = cachedVbTokens(format))
            render(*t, d, out);
        else
            render(tokenizeVb(format), d, out);
        break;
    }
    return out;
}

} // namespace

std::string FormatVbDate(VbDate date, std::string_view format)
{
    const DateParts p = split(date);
    const LocaleTexts& texts = localeTexts();
    thread_local std::array<WrittenDate, 8> written;
    thread_local size_t nextWritten = 0;
    const int64_t day = p.date.toJulianDay();
    for (const WrittenDate& w : written)
        if (w.texts == &texts && w.seconds == p.seconds && w.day == day && w.format == format)
            return w.text;
    WrittenDate& w = written[nextWritten++ % written.size()];
    w.texts = nullptr;
    w.format = format;
    w.text = formatParts(p, texts, format);
    w.day = day;
    w.seconds = p.seconds;
    w.texts = &texts;
    return w.text;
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
