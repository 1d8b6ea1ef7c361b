#pragma once
// The port traffic trace: every chunk a port or link receives or sends is
// shown in the debug list (filtered by port, as text or hexadecimal) and,
// when the continuous debug file is on, appended to today's ".DBG" file.
// Secrets in the traffic (a POP3 password, a SIM PIN, a "pass=" query value)
// are masked before the chunk is shown or written.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

constexpr int16_t DirectionReceived = 1;
constexpr int16_t DirectionSent = 2;

// Data: the bytes of the chunk; Direction: 2 sent, anything else received;
// PortName: the port's or link's name as its filter box is labelled.
void DebugTrace(std::string_view Data, int16_t Direction, std::string_view PortName);

// Appends the chunk as one line to the continuous debug file (opened on
// demand and kept open); nothing on a network client.
void WriteDebugFile(std::string_view Data, int16_t Direction, std::string_view PortName);

// Closes the continuous debug file (the port timer does so about every 10 s,
// and the program's end).
void CloseContinuousDebugFile();

// The chunk with the argument of a POP3 "PASS" command, the value of an
// "AT+CPIN=" command and the value of a "pass=" query field replaced by "****".
std::string MaskTraceSecrets(std::string_view Data);

// What the masking of one stream (a port and a direction) carries from one
// chunk to the next: the text of the current line so far (its last bytes).
struct TraceMaskState {
    std::string lineSoFar;
};
// The same masking for a stream of chunks, so that a secret split between
// two chunks is masked in both.
std::string MaskTraceSecrets(std::string_view Data, TraceMaskState& State);
// What MaskTraceSecrets carries on in State for Data, without the masking:
// for bytes that nothing shows.
void CarryTraceLine(std::string_view Data, TraceMaskState& State);

// " " + name padded with blanks or cut to Width characters.
std::string DebugPortColumn(std::string_view PortName, int Width);
// " -> " for 2, " <- " otherwise.
const char* DebugDirectionText(int16_t Direction);
// One byte in its hexadecimal form ("0D ") or text form ("A", "<13>").
void AppendDebugByte(std::string& out, unsigned char byte, bool hex);

} // namespace orvane
