#pragma once
// SIA messages of the DED-02 gateway (message format 4, a string of SIA
// blocks) and of the Sur-Gard MLR2-DG receiver (format 13, a bracketed
// record converted to blocks first): each event becomes one AppendAlarm call
// with the SIA translation kind. A malformed message (a block of an unknown
// function code, a block of a Sur-Gard record too long to be a block) raises
// one decode-error alarm of the station's own, at its first fault; its other
// blocks are still read. A message costs time in proportion to its length.

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

class TelegramIntake;

// The raw text an alarm of a message carries at most (no receiver's message
// comes near it); a longer one is cut and its length told, so that the many
// alarms of a long message do not each copy all of it.
constexpr size_t SIARawTextShown = 1024;

class cPort;

// One event of an SIA message.
class cSIAEvent {
public:
    std::string m_RawAlarmCode;    // raw text of the message (its start, when long); "::" in front for every event but the first
    std::string m_AccountId;       // account of the last "#" block before the event
    std::string m_BlockType;       // function code of the event's block
    std::string m_Modifiers;       // modifiers (","), or the zone, or modifiers "/" zone and suffix
    std::string m_DataCodePacket;  // event code with its hexadecimal characters ("BA01")
    std::string m_Text;            // text of an ASCII block
    std::string m_SuffixText;
    std::string m_PrefixText;
};

// Hands every event of Message to the intake through Intake. MessageFormat 4:
// Message is a block string; 13: a Sur-Gard record. Any other format
// produces nothing.
void ParseSIABlocks(cPort& Port, const std::string& Message, int16_t MessageFormat, const std::string& Originator,
                    const std::string& LineCardNumber, bool MessageIsFollowedBySpeech, const std::string& URL,
                    TelegramIntake& Intake);

// The first block of Blocks as function code and data (length character
// dropped); "" for empty Blocks. With Remove the block is cut from Blocks.
// A block string that ends early gives what is left.
std::string TakeSIABlock(std::string& Blocks, bool Remove);

// The block string of a Sur-Gard record ("[#1234|Nri01/BA02]"). A block of
// more than 255 data characters has no length character and is left out.
std::string SurGardRecordToSIABlocks(const std::string& Record);

} // namespace orvane
