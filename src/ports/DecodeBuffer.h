#pragma once
// The decode buffer of a port (cPort::m_AlarmBuffer): received bytes not yet
// decoded, one character per byte. It reads like a std::string, but cutting
// a telegram from its head only moves a start position; the bytes are moved
// to the front at most once per half-buffer of cut text, so decoding a chunk
// of many telegrams costs time linear in its length.
//
// A std::string_view taken with view() is valid until the next change.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

class DecodeBuffer {
public:
    static constexpr size_t npos = std::string::npos;

    DecodeBuffer() = default;
    DecodeBuffer(std::string_view text) : m_Text(text) {}  // NOLINT: implicit like a string
    DecodeBuffer& operator=(std::string_view text)
    {
        m_Text.assign(text.data(), text.size());
        m_Head = 0;
        return *this;
    }
    DecodeBuffer& operator=(const std::string& text) { return *this = std::string_view(text); }
    DecodeBuffer& operator=(const char* text) { return *this = std::string_view(text); }

    // The undecoded text.
    std::string_view view() const { return std::string_view(m_Text).substr(m_Head); }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }

    size_t size() const { return m_Text.size() - m_Head; }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    char operator[](size_t i) const { return m_Text[m_Head + i]; }
    char front() const { return m_Text[m_Head]; }
    char back() const { return m_Text.back(); }

    size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
    size_t find(std::string_view s, size_t pos = 0) const { return view().find(s, pos); }
    size_t rfind(char c, size_t pos = npos) const { return view().rfind(c, pos); }
    size_t rfind(std::string_view s, size_t pos = npos) const { return view().rfind(s, pos); }
    size_t find_first_of(std::string_view s, size_t pos = 0) const { return view().find_first_of(s, pos); }
    std::string substr(size_t pos = 0, size_t n = npos) const
    {
        return pos >= size() ? std::string() : std::string(view().substr(pos, n));
    }
    bool starts_with(std::string_view s) const { return view().starts_with(s); }
    bool starts_with(char c) const { return !empty() && front() == c; }

    // Appends received text.
    void append(std::string_view s)
    {
        if (m_Head == m_Text.size()) {  // everything was cut: start over at the front
            m_Text.clear();
            m_Head = 0;
        }
        m_Text.append(s.data(), s.size());
    }
    DecodeBuffer& operator+=(std::string_view s)
    {
        append(s);
        return *this;
    }
    DecodeBuffer& operator+=(char c)
    {
        append(std::string_view(&c, 1));
        return *this;
    }

    // Cuts the first n characters (all when n is larger than the text).
    void erase_front(size_t n)
    {
        m_Head += std::min(n, size());
        if (m_Head == m_Text.size()) {
            m_Text.clear();
            m_Head = 0;
        } else if (m_Head > 4096 && m_Head * 2 > m_Text.size()) {
            m_Text.erase(0, m_Head);
            m_Head = 0;
        }
    }
    // Keeps only the first n characters.
    void truncate(size_t n)
    {
        if (n < size())
            m_Text.resize(m_Head + n);
    }
    void clear()
    {
        m_Text.clear();
        m_Head = 0;
    }
    // Drops the text and gives its memory back (clear keeps it for the
    // telegrams to come).
    void release()
    {
        std::string().swap(m_Text);
        m_Head = 0;
    }
    size_t capacity() const { return m_Text.capacity(); }

    friend bool operator==(const DecodeBuffer& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const DecodeBuffer& a, const DecodeBuffer& b) { return a.view() == b.view(); }

private:
    std::string m_Text;
    size_t m_Head = 0;
};

} // namespace orvane
