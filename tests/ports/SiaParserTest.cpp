// SIA messages into events: blocks, accounts, modifiers, texts, ASCII
// blocks, Sur-Gard records and decode errors.
#include "PortsFixture.h"

#include "ports/SiaParser.h"
#include "ports/formats/DecoderSupport.h"

namespace orvane::test {
namespace {

class SiaParserTest : public PortsFixture {
protected:
    // One block of a block string: length character, function code, data.
    static std::string block(const std::string& codeAndData)
    {
        // The length leaves out the function code: "NBA01" gets 4. The argument therefore needs at
        // least the function code, and at most 255 characters after it, or the length no longer
        // fits its one character.
        return std::string(1, char(codeAndData.size() - 1)) + codeAndData;
    }
    // Format 4 takes a string of blocks, 13 a Sur-Gard record in square brackets. The fixed
    // arguments reappear in the events as originator, line card, speech flag and URL, which
    // AccountAndEventBlock checks.
    void parse(const std::string& message, int16_t format = 4)
    {
        // Events of an earlier call would otherwise be counted with those of this message, and
        // several tests parse more than once.
        events.clear();
        TelegramIntake intake(false);
        ParseSIABlocks(port, message, format, "caller", "3:4", true, "http://link", intake);
    }
    cPort port;
};

// Field values of one expected event; nullptr = not checked.
struct Ev {
    const char* code;
    const char* account;
    const char* blockType;
    const char* modifiers;
    const char* prefix;
    const char* suffix;
    const char* text;
};

// Compares all seven fields, so "" demands an empty field. Texts before the code, after the code
// and from ASCII blocks land in three different fields.
void expectEvent(const AppendAlarmArgs& a, const Ev& e)
{
    EXPECT_EQ(a.DefaultAlarmCode, e.code);
    EXPECT_EQ(a.ObjectID, e.account);
    EXPECT_EQ(a.SIABlockType, e.blockType);
    EXPECT_EQ(a.SIAModifier, e.modifiers);
    EXPECT_EQ(a.SIAPrefixText, e.prefix);
    EXPECT_EQ(a.SIASuffixText, e.suffix);
    EXPECT_EQ(a.ExtraText, e.text);
}

// The account block raises no event; it only supplies the ObjectID of the event block after it.
// Within that block the lower-case piece before the slash becomes the modifier and the capitals
// with digits become the code.
TEST_F(SiaParserTest, AccountAndEventBlock)
{
    parse(block("#123456") + block("Nri1/BA01"));
    ASSERT_EQ(events.size(), 1u);
    const AppendAlarmArgs& a = events[0];
    expectEvent(a, {"BA01", "123456", "N", "ri1", "", "", ""});
    // The raw text shows each length character as a decimal number in brackets: "Nri1/BA01" has
    // eight characters after its N, hence [8].
    EXPECT_EQ(a.RawAlarmCode, "[6]#123456[8]Nri1/BA01");
    EXPECT_EQ(a.ProtocolType, text(2211));
    EXPECT_EQ(a.DefaultPrio, -1);
    EXPECT_EQ(a.DefaultType, -1);
    EXPECT_EQ(a.TranslationNumberToUse, 8);
    EXPECT_EQ(a.PortObject, &port);
    EXPECT_EQ(a.Originator, "caller");
    EXPECT_EQ(a.LineCardNumber, "3:4");
    EXPECT_TRUE(a.MessageIsFollowedBySpeech);
    EXPECT_FALSE(a.IsAConfirmationSMS);
    EXPECT_EQ(a.URL, "http://link");
    EXPECT_EQ(a.XMLDocument, "");
    EXPECT_EQ(a.ForcedTypeCode, "");
}

// A slash closes an event only once a code has been read; before that, modifiers collect, joined
// by commas. BA01BA02 is one code because all its characters are hex digits, while the G in
// BA01GB02 starts a new code that replaces the first. After a code, an open star starts a zone:
// *12.3ab leaves 12.3, but behind a modifier the zone is joined with a slash and keeps its
// letters. A closed pair of stars encloses suffix text. Accounts are padded with zeros to six
// digits and never cut.
TEST_F(SiaParserTest, TableOfBlocks)
{
    struct Case {
        const char* name;
        std::string message;
        std::vector<Ev> expected;
    } cases[] = {
        {"two codes, two events", block("NBA01/BA02"),
         {{"BA01", "", "N", "", "", "", ""}, {"BA02", "", "N", "", "", "", ""}}},
        {"modifiers collect", block("Nri1/ti12:30/BA01"), {{"BA01", "", "N", "ri1,ti12:30", "", "", ""}}},
        {"hex run is one code", block("NBA01BA02"), {{"BA01BA02", "", "N", "", "", "", ""}}},
        {"last code of a piece counts", block("NBA01GB02"), {{"GB02", "", "N", "", "", "", ""}}},
        {"prefix text", block("N^Front door^BA01"), {{"BA01", "", "N", "", "Front door", "", ""}}},
        {"suffix text", block("NBA01^Front door^"), {{"BA01", "", "N", "", "", "Front door", ""}}},
        {"plain text of a new event", block("N - Power on"), {{"", "", "N", "", "Power on", "", ""}}},
        {"trailing slash", block("NBA01/"),
         {{"BA01", "", "N", "", "", "", ""}, {"", "", "N", "", "Invalid SIA format!", "", ""}}},
        {"odd capitals", block("NBAR1"), {{"", "", "N", "", "Invalid SIA format!", "", ""}}},
        {"zone with suffix", block("NBA*12.3ab"), {{"BA", "", "N", "12.3", "", "", ""}}},
        {"modifiers and zone", block("Nri1BA*12xy"), {{"BA", "", "N", "ri1/12xy", "", "", ""}}},
        {"extended block digits", block("X12BA01"), {{"BA01", "", "X", "12", "", "", ""}}},
        {"star text", block("NBA01*door*"), {{"BA01", "", "N", "", "", "door", ""}}},
        {"star text before more data", block("NBA01*door* ri2"),
         {{"BA01", "", "N", "", "", "door", ""}, {"", "", "N", "ri2", "", "door", ""}}},
        {"short account padded", block("#42") + block("NBA01"), {{"BA01", "000042", "N", "", "", "", ""}}},
        {"long account kept", block("#1234567") + block("NBA01"), {{"BA01", "1234567", "N", "", "", "", ""}}},
        {"separator between blocks", block("#1234") + "\\" + block("NBA01"),
         {{"BA01", "001234", "N", "", "", "", ""}}},
        {"suffix carries to a code-less event", block("NBA01^x^/ri2"),
         {{"BA01", "", "N", "", "", "x", ""}, {"", "", "N", "ri2", "", "x", ""}}},
    };
    s().SIAAsciiBlockAsSeparateEvent = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parse(c.message);
        // Must stop the test here, since the loop below indexes the expected events by the number
        // of actual ones.
        ASSERT_EQ(events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            expectEvent(events[i], c.expected[i]);
        }
    }
}

// Both events carry the raw text of the whole message, separator included. The leading "::" marks
// those after the first.
TEST_F(SiaParserTest, RawCodeOfLaterEvents)
{
    parse(block("#1234") + "\\" + block("NBA01/BA02"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].RawAlarmCode, "[4]#1234\\[9]NBA01/BA02");
    EXPECT_EQ(events[1].RawAlarmCode, "::[4]#1234\\[9]NBA01/BA02");
}

// The setting decides where an ASCII block goes: into an event of its own with the account of the
// message, or into the ExtraText of the event before it.
TEST_F(SiaParserTest, AsciiBlocks)
{
    const std::string message = block("#123456") + block("NBA01") + block("AFront door");
    s().SIAAsciiBlockAsSeparateEvent = true;
    parse(message);
    ASSERT_EQ(events.size(), 2u);
    expectEvent(events[1], {"", "123456", "A", "", "", "", "Front door"});

    s().SIAAsciiBlockAsSeparateEvent = false;
    parse(message);
    ASSERT_EQ(events.size(), 1u);
    expectEvent(events[0], {"BA01", "123456", "N", "", "", "", "Front door"});

    // First in the message, an ASCII block is always an event of its own.
    parse(block("AHello") + block("NBA01"));
    // The setting is still off, yet two events result: there is no earlier event to take the text,
    // and it is not passed on to the one that follows.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].SIABlockType, "A");
    EXPECT_EQ(events[1].ExtraText, "");

    // DOS letters of the ASCII text become Windows letters.
    parse(block("#1") + block("A\x8E"));  // 0x8E = Ä in code page 850
    // An account block in front does not count as an event, so the ASCII block still gets its own.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ExtraText, "\xC4");
}

TEST_F(SiaParserTest, InvalidBlockTypeRaisesADecodeErrorFirst)
{
    s().SIADecodeErrorType = 77;
    // The unknown Z block stands third in the message, but its error is raised ahead of the alarm
    // from the block before it.
    parse(block("#123456") + block("NBA01") + block("Zxx") + block("NBA02"));
    ASSERT_EQ(events.size(), 3u);
    const AppendAlarmArgs& error = events[0];
    EXPECT_EQ(error.ProtocolType, "Orvane");
    EXPECT_EQ(error.DefaultType, 77);
    EXPECT_EQ(error.DefaultPrio, -1);
    EXPECT_EQ(error.SIABlockType, "Z");
    EXPECT_EQ(error.SIASuffixText, "Invalid SIA block type!");
    // The raw text of the error ends with the offending block, so NBA02 does not appear in it.
    EXPECT_EQ(error.RawAlarmCode, "[6]#123456[4]NBA01[2]Zxx");
    EXPECT_EQ(error.TranslationNumberToUse, 8);
    EXPECT_EQ(error.DefaultAlarmCode, "");
    EXPECT_EQ(events[1].DefaultAlarmCode, "BA01");
    EXPECT_EQ(events[2].DefaultAlarmCode, "BA02");
    parse(block("nBA01"));  // lower-case n is no function code
    // With no valid block in the message, the decode error is the only event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].SIASuffixText, "Invalid SIA block type!");
}

// Only the first problem in the message is reported: Z hides the later Y block, and in the last
// case also the block that is too long. Valid blocks before, between and after the bad ones still
// give their alarms.
TEST_F(SiaParserTest, AMalformedMessageRaisesOneDecodeErrorAndItsGoodBlocksStillCount)
{
    s().SIADecodeErrorType = 77;
    s().SIAAsciiBlockAsSeparateEvent = true;
    // 300 characters exceed the 255 that a length character can express, yet the raw text of the
    // error still shows the full length as [300].
    const std::string text(300, 'x');
    struct Case {
        const char* name;
        std::string message;
        int16_t format;
        std::string errorType;
        std::string errorText;
        std::string errorRaw;
        std::vector<std::string> codes;  // of the events after the decode error
    } cases[] = {
        {"two unknown function codes", block("#123456") + block("Zxx") + block("NBA01") + block("Yyy") + block("NBA02"), 4,
         "Z", "Invalid SIA block type!", "[6]#123456[2]Zxx", {"BA01", "BA02"}},
        // A length character counts to 255: a longer block is no block, and
        // its pieces are not read as blocks either.
        {"Sur-Gard block too long", "[#1234|NBA01\\A" + text + "|NBA02]", 13, "A", "Invalid SIA format!",
         "[4]#1234[4]NBA01[300]A" + text, {"BA01", "BA02"}},
        {"Sur-Gard block too long and an unknown code", "[#1234|Z1\\A" + text + "|NBA02]", 13, "Z",
         "Invalid SIA block type!", "[4]#1234[1]Z1", {"BA02"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parse(c.message, c.format);
        // The 1 is the decode error, which comes first; the codes are therefore compared from
        // index 1 on.
        ASSERT_EQ(events.size(), 1 + c.codes.size());
        EXPECT_EQ(events[0].ProtocolType, "Orvane");
        EXPECT_EQ(events[0].DefaultType, 77);
        EXPECT_EQ(events[0].SIABlockType, c.errorType);
        EXPECT_EQ(events[0].SIASuffixText, c.errorText);
        EXPECT_EQ(events[0].RawAlarmCode, c.errorRaw);
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(events[1 + i].DefaultAlarmCode, c.codes[i]);
    }
}

// Each block adds the eight characters "[4]NBA01", so 300 blocks give 2400. The text is cut after
// 1024 of them, which is 128 whole blocks, and the note names the full length.
TEST_F(SiaParserTest, AlarmsOfALongMessageCarryTheStartOfItsRawText)
{
    std::string message;
    for (int i = 0; i < 300; ++i)
        message += block("NBA01");
    parse(message);
    ASSERT_EQ(events.size(), 300u);
    std::string raw;
    for (int i = 0; i < 300; ++i)
        raw += "[4]NBA01";
    const std::string shown = raw.substr(0, 1024) + "... (2400 characters)";
    EXPECT_EQ(events[0].RawAlarmCode, shown);
    // The "::" of later events goes in front of the shortened text and counts neither towards the
    // 1024 nor the 2400.
    EXPECT_EQ(events[299].RawAlarmCode, "::" + shown);
}

TEST_F(SiaParserTest, SurGardRecords)
{
    parse("[#1234|Nri01/BA02]", 13);
    ASSERT_EQ(events.size(), 1u);
    expectEvent(events[0], {"BA02", "001234", "N", "ri01", "", "", ""});
    EXPECT_EQ(events[0].RawAlarmCode, "[4]#1234[9]Nri01/BA02");

    // The conversion drops the brackets and starts a new block at the bar and at each backslash,
    // putting the length character in front.
    EXPECT_EQ(SurGardRecordToSIABlocks("[#1234|Nri01/BA02\\AFront door]"),
              block("#1234") + block("Nri01/BA02") + block("AFront door"));
    // 255 data characters are the most a block holds.
    EXPECT_EQ(SurGardRecordToSIABlocks("[#1|A" + std::string(255, 'x') + "]"), block("#1") + block("A" + std::string(255, 'x')));
    // One character more and the block is left out completely, while the block behind it is still
    // converted.
    EXPECT_EQ(SurGardRecordToSIABlocks("[#1|A" + std::string(256, 'x') + "\\NBA01]"), block("#1") + block("NBA01"));

    // In Sur-Gard records a star text is read as text, never as a zone.
    parse("[#1|NBA01*Front door*]", 13);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "BA01");
    EXPECT_EQ(events[0].SIASuffixText, "Front door");
    EXPECT_EQ(events[0].SIAModifier, "");
    // Without a closing star the rest of the piece is the text. In a block string, an open star
    // after BA gives a zone in the modifier instead.
    parse("[#1|NBA01*12ab]", 13);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].SIAModifier, "");
    EXPECT_EQ(events[0].SIASuffixText, "12ab");
}

// A valid block in a format other than 4 or 13 raises neither an alarm nor a decode error.
TEST_F(SiaParserTest, OtherFormatsAndEmptyMessagesGiveNothing)
{
    parse(block("NBA01"), 2);
    EXPECT_TRUE(events.empty());
    parse("", 4);
    EXPECT_TRUE(events.empty());
    parse("", 13);
    EXPECT_TRUE(events.empty());
}

// The second argument decides whether the block is also removed from the string. The result leaves
// out the length character but keeps the function code.
TEST_F(SiaParserTest, TakeSIABlock)
{
    std::string blocks = block("#12") + block("NBA01");
    EXPECT_EQ(TakeSIABlock(blocks, false), "#12");
    // Still 4 + 6 characters, each block with its length character: the first call only looked.
    EXPECT_EQ(blocks.size(), 10u);
    EXPECT_EQ(TakeSIABlock(blocks, true), "#12");
    EXPECT_EQ(TakeSIABlock(blocks, true), "NBA01");
    EXPECT_EQ(blocks, "");
    EXPECT_EQ(TakeSIABlock(blocks, true), "");
    // The length announces nine characters after the N but only two are there. The call returns
    // what it finds and empties the string, so a loop that takes blocks until none is left still
    // ends.
    std::string cut = std::string(1, char(9)) + "NBA";  // ends early
    EXPECT_EQ(TakeSIABlock(cut, true), "NBA");
    EXPECT_EQ(cut, "");
}

} // namespace
} // namespace orvane::test
