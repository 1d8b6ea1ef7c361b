#pragma once
// The decoders of the framed message formats. cPort::ParseAlarmBuffer has
// already appended the chunk to port.m_AlarmBuffer (format 5: replaced the
// buffer by it) when it calls the decoder of the port's m_MessageFormat; the
// decoder cuts every complete telegram from the head of m_AlarmBuffer,
// answers through port.SendBytes, reports signs of life through
// port.TestTelegramReceived and hands each event to AppendAlarm. Chunk is
// the text just received, for decoders that want it; it is already in the
// buffer.

#include <string>

namespace orvane {

class cPort;

void ParseRobofonRBM600(cPort& port, const std::string& Chunk);        // format 0
void ParseGoogolT1(cPort& port, const std::string& Chunk);             // format 1
void ParseTextFormat(cPort& port, const std::string& Chunk);           // format 2
void ParseDED02(cPort& port, const std::string& Chunk);                // format 4
void ParseRobofonRBM600Export(cPort& port, const std::string& Chunk);  // format 5
void ParseSOSAccessXMLMini(cPort& port, const std::string& Chunk);     // format 6
void ParseAptusXMLMini(cPort& port, const std::string& Chunk);         // format 7
void ParseSOSAccessXMLv4(cPort& port, const std::string& Chunk);       // format 9
void ParseSurGardMLR2DG(cPort& port, const std::string& Chunk);        // format 13

} // namespace orvane
