#pragma once
// Text from outside (a telegram, a mail, a client's page, a field of an
// alarm) written into one line of a log, the paging link, a message label or
// the line printer. A control character in it (CR, LF, VT, FF, NUL, TAB, any
// byte 0x00 to 0x1F, and DEL 0x7F) could end the line early, start a line of
// the sender's own or drive the device, so each is written as a blank. What
// the line's own format needs (the LF that ends a paging line, the CR LF of a
// log line, the printer's codes in its template) is added by the writer and
// never passes through here.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline bool IsControlCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Every control character of Text from position From on becomes a blank;
// returns how many did.
inline size_t BlankControlCharacters(std::string& Text, size_t From = 0)
{
    size_t replaced = 0;
    for (size_t i = From; i < Text.size(); ++i)
        if (IsControlCharacter(Text[i])) {
            Text[i] = ' ';
            ++replaced;
        }
    return replaced;
}

// Text as one line: every control character a blank.
inline std::string OneLineText(std::string_view Text)
{
    std::string line(Text);
    BlankControlCharacters(line);
    return line;
}

} // namespace orvane
