#pragma once
// The fields of an alarm that the alarm collection's index files it under
// (status, ID codes, translation, protocol, type and reset type codes, SIA
// address and data code, translated priority, file number, paging mark). They read like the std::string or number they hold;
// every write re-files the alarm in each index that holds it
// (alarms/store/AlarmIndex.h), so the index stays right whoever changes the alarm
// and however. A write that would go around this (a non-const reference or
// pointer to the text or number) does not compile, on purpose.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

class cAlarm;
class AlarmIndex;
struct AlarmCollectionEntry;

// Tells every index that holds `alarm` that one of its key fields was
// written. Does nothing for an alarm in no indexed collection.
void AlarmKeyChanged(cAlarm& alarm);

// How an index files one of its entries again after a key field of its
// alarm changed. The index lies above the record (alarms/store/AlarmIndex.h)
// and installs it when it is made, before it holds any alarm: an alarm that
// an index holds always finds it.
using RefileCollectionEntry = void (*)(AlarmCollectionEntry& entry);
void SetCollectionEntryRefiler(RefileCollectionEntry refile);

// The indexes an alarm is filed in. Belongs to the alarm object itself:
// copying or assigning an alarm copies none of it.
class AlarmCollectionLinks {
public:
    AlarmCollectionLinks() = default;
    AlarmCollectionLinks(const AlarmCollectionLinks&) noexcept {}
    AlarmCollectionLinks& operator=(const AlarmCollectionLinks&) noexcept { return *this; }
    bool empty() const noexcept { return m_entries.empty(); }

private:
    friend class AlarmIndex;
    friend void AlarmKeyChanged(cAlarm& alarm);
    std::vector<AlarmCollectionEntry*> m_entries;
};

// A text key field: a std::string that reports its writes.
class AlarmKeyText {
public:
    explicit AlarmKeyText(cAlarm* owner) noexcept : m_owner(owner) {}
    // A copy outside an alarm (a local variable) belongs to no alarm.
    AlarmKeyText(const AlarmKeyText& other) : m_text(other.m_text) {}
    // Assigning from another field copies: moving would empty the other
    // alarm's field behind its collection's back.
    AlarmKeyText& operator=(const AlarmKeyText& other) { return assign(std::string(other.m_text)); }
    AlarmKeyText& operator=(const std::string& text) { return assign(std::string(text)); }
    AlarmKeyText& operator=(std::string&& text) { return assign(std::move(text)); }
    AlarmKeyText& operator=(std::string_view text) { return assign(std::string(text)); }
    AlarmKeyText& operator=(const char* text) { return assign(std::string(text)); }
    AlarmKeyText& operator+=(std::string_view text)
    {
        m_text += text;
        changed();
        return *this;
    }
    void clear() { assign(std::string()); }

    operator const std::string&() const noexcept { return m_text; }
    operator std::string_view() const noexcept { return m_text; }
    const std::string& str() const noexcept { return m_text; }

    bool empty() const noexcept { return m_text.empty(); }
    size_t size() const noexcept { return m_text.size(); }
    size_t length() const noexcept { return m_text.size(); }
    const char* c_str() const noexcept { return m_text.c_str(); }
    const char* data() const noexcept { return m_text.data(); }
    char operator[](size_t i) const noexcept { return m_text[i]; }
    char front() const noexcept { return m_text.front(); }
    char back() const noexcept { return m_text.back(); }
    std::string::const_iterator begin() const noexcept { return m_text.begin(); }
    std::string::const_iterator end() const noexcept { return m_text.end(); }
    std::string substr(size_t pos = 0, size_t n = std::string::npos) const { return m_text.substr(pos, n); }
    size_t find(std::string_view s, size_t pos = 0) const noexcept { return m_text.find(s, pos); }
    size_t find(char c, size_t pos = 0) const noexcept { return m_text.find(c, pos); }
    size_t rfind(std::string_view s, size_t pos = std::string::npos) const noexcept { return m_text.rfind(s, pos); }
    size_t rfind(char c, size_t pos = std::string::npos) const noexcept { return m_text.rfind(c, pos); }
    size_t find_first_of(std::string_view s, size_t pos = 0) const noexcept { return m_text.find_first_of(s, pos); }
    size_t find_first_not_of(std::string_view s, size_t pos = 0) const noexcept
    {
        return m_text.find_first_not_of(s, pos);
    }
    size_t find_first_not_of(char c, size_t pos = 0) const noexcept { return m_text.find_first_not_of(c, pos); }
    size_t find_last_not_of(std::string_view s, size_t pos = std::string::npos) const noexcept
    {
        return m_text.find_last_not_of(s, pos);
    }
    int compare(std::string_view s) const noexcept { return std::string_view(m_text).compare(s); }

    friend bool operator==(const AlarmKeyText& a, const AlarmKeyText& b) noexcept { return a.m_text == b.m_text; }
    friend bool operator==(const AlarmKeyText& a, std::string_view b) noexcept { return a.m_text == b; }
    friend std::strong_ordering operator<=>(const AlarmKeyText& a, const AlarmKeyText& b) noexcept
    {
        return std::string_view(a.m_text) <=> std::string_view(b.m_text);
    }
    friend std::strong_ordering operator<=>(const AlarmKeyText& a, std::string_view b) noexcept
    {
        return std::string_view(a.m_text) <=> b;
    }
    friend std::string operator+(const AlarmKeyText& a, std::string_view b) { return join(a.m_text, b); }
    friend std::string operator+(std::string_view a, const AlarmKeyText& b) { return join(a, b.m_text); }
    friend std::string operator+(const AlarmKeyText& a, const AlarmKeyText& b) { return join(a.m_text, b.m_text); }
    friend std::string operator+(const AlarmKeyText& a, char b) { return a.m_text + b; }
    friend std::string operator+(char a, const AlarmKeyText& b) { return a + b.m_text; }
    friend std::ostream& operator<<(std::ostream& os, const AlarmKeyText& t) { return os << t.m_text; }

private:
    static std::string join(std::string_view a, std::string_view b)
    {
        std::string r;
        r.reserve(a.size() + b.size());
        r.append(a).append(b);
        return r;
    }
    AlarmKeyText& assign(std::string&& text)
    {
        if (text != m_text) {
            m_text = std::move(text);
            changed();
        }
        return *this;
    }
    void changed()
    {
        if (m_owner)
            AlarmKeyChanged(*m_owner);
    }

    std::string m_text;
    cAlarm* m_owner = nullptr;
};

// A number key field (status, file number, paging mark): reads as the
// number, reports its writes.
template <class T>
class AlarmKeyNumber {
public:
    AlarmKeyNumber(cAlarm* owner, T value) noexcept : m_value(value), m_owner(owner) {}
    // A copy outside an alarm belongs to no alarm.
    AlarmKeyNumber(const AlarmKeyNumber& other) noexcept : m_value(other.m_value) {}
    AlarmKeyNumber& operator=(const AlarmKeyNumber& other) { return assign(other.m_value); }
    AlarmKeyNumber& operator=(T value) { return assign(value); }

    operator T() const noexcept { return m_value; }

    friend std::ostream& operator<<(std::ostream& os, const AlarmKeyNumber& n) { return os << +n.m_value; }

private:
    AlarmKeyNumber& assign(T value)
    {
        if (value != m_value) {
            m_value = value;
            if (m_owner)
                AlarmKeyChanged(*m_owner);
        }
        return *this;
    }

    T m_value;
    cAlarm* m_owner = nullptr;
};

} // namespace orvane
