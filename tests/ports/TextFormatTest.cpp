/*
 * Feeds text messages into a port set to the Text format and checks which alarm events come out. A
 * message is either a line ended by a line feed or the text between STX and ETX, as
 * m_WrapWithSTXETX selects. The fixture records events in a transcript, and expect() renders the
 * wanted ones the same way, so one comparison covers content, number and order. A table holds the
 * basic cases, run alone in several chunk sizes and again between neighbours; the later tests
 * change single port settings.
 */
#include "DecoderFixture.h"

#include "alarms/translation/TranslationProtocol.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct TextEvent {
    std::string code, extra, raw;
};

// One input and what it must yield; leftInBuffer is the unfinished text that must still be in the
// port's buffer afterwards.
struct TextCase {
    const char* name;
    bool stxEtx;
    std::string input;
    std::vector<TextEvent> expected;
    std::string leftInBuffer;
};

class TextFormat : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        format(MessageFormat::Text);
    }

    // Fields a TextEvent doesn't carry keep what event() gives them, so a difference there fails
    // the comparison too.
    std::vector<std::string> expect(const std::vector<TextEvent>& list)
    {
        std::vector<std::string> out;
        for (const auto& e : list) {
            AppendAlarmArgs a = event("Text", TranslationProtocol::Text);
            a.DefaultAlarmCode = e.code;
            a.ExtraText = e.extra;
            a.RawAlarmCode = e.raw;
            out.push_back(Ev(a));
        }
        return out;
    }
};

// The form feed literal is split in two because "\x0C23" would be read as one long hex escape. In
// the message over two lines, the CR LF turns into a single space in the extra text but stays as
// it came in the raw text.
const std::vector<TextCase> textCases = {
    {"line with numeric code", false, "123 Door open\n", {{"123", "Door open", "123 Door open"}}, ""},
    {"line of words only", false, "Door open\n", {{"", "Door open", "Door open"}}, ""},
    {"CR LF line end", false, "123 a b\r\n", {{"123", "a b", "123 a b"}}, ""},
    {"empty lines", false, "\n\r\n  \n", {}, ""},
    {"code alone", false, "4711\n", {{"4711", "", "4711"}}, ""},
    {"TAB joins words", false, "12\t3 x\n", {{"123", "x", "123 x"}}, ""},
    {"form feed vanishes", false, "1\x0C" "23 x\x0C\n", {{"123", "x", "123 x"}}, ""},
    {"signed decimal with exponent is numeric", false, "-1.5e3 x\n", {{"-1.5e3", "x", "-1.5e3 x"}}, ""},
    {"digits with letters are not numeric", false, "12a x\n", {{"", "12a x", "12a x"}}, ""},
    {"spaces kept without adjusting", false, "  123   Door   open  \n", {{"123", "Door   open", "123   Door   open"}}, ""},
    {"two lines and an unfinished one", false, "1 a\n2 b\n3 c", {{"1", "a", "1 a"}, {"2", "b", "2 b"}}, "3 c"},
    {"framed message", true, STX + "123 Door open" + ETX, {{"123", "Door open", "123 Door open"}}, ""},
    {"text before STX is lost", true, "junk\n" + STX + "5 x" + ETX, {{"5", "x", "5 x"}}, ""},
    {"message over two lines", true, STX + "123 line one\r\nline two" + ETX,
     {{"123", "line one line two", "123 line one\r\nline two"}}, ""},
    {"ETX without STX is discarded", true, "abc" + ETX, {}, ""},
    {"STX directly followed by ETX", true, STX + ETX, {}, ""},
    {"unterminated framed text waits", true, "zz" + STX + "12 a", {}, "zz" + STX + "12 a"},
    {"two framed messages", true, STX + "1 a" + ETX + "noise" + STX + "2 b" + ETX,
     {{"1", "a", "1 a"}, {"2", "b", "2 b"}}, ""},
};

TEST_F(TextFormat, TableFedWholeBytewiseAndInPieces)
{
    for (const auto& c : textCases) {
        // The result must not depend on how the bytes are cut up, so each row goes in whole, byte
        // by byte and in threes.
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0 ? " (whole)" : mode == 1 ? " (bytewise)" : " (pieces of 3)"));
            reset();
            port->m_WrapWithSTXETX = c.stxEtx;
            if (mode == 0)
                feed(c.input);
            else if (mode == 1)
                feedBytewise(c.input);
            else
                feedInPieces(c.input, 3);
            EXPECT_EQ(transcript, expect(c.expected));
            EXPECT_EQ(port->m_AlarmBuffer.str(), c.leftInBuffer);
            // Text messages are neither answered nor counted as a sign of life.
            EXPECT_EQ(signsOfLife, 0);
            EXPECT_TRUE(replies.empty());
        }
    }
}

TEST_F(TextFormat, GluedWithNeighbours)
{
    for (const auto& c : textCases) {
        // Unfinished text would run into the message behind it: "3 c" followed by "2 last" would
        // become one line, "3 c2 last".
        if (!c.leftInBuffer.empty())
            continue;
        SCOPED_TRACE(c.name);
        reset();
        port->m_WrapWithSTXETX = c.stxEtx;
        const std::string before = c.stxEtx ? STX + "1 first" + ETX : "1 first\n";
        const std::string after = c.stxEtx ? STX + "2 last" + ETX : "2 last\n";
        feed(before + c.input + after);
        std::vector<TextEvent> all{{"1", "first", "1 first"}};
        all.insert(all.end(), c.expected.begin(), c.expected.end());
        all.push_back({"2", "last", "2 last"});
        EXPECT_EQ(transcript, expect(all));
    }
}

TEST_F(TextFormat, WordCodesWhenNumericCodesAreNotRequired)
{
    port->m_WrapWithSTXETX = false;
    // With numeric codes required, the same line gives an empty code and "Door open" as its text,
    // as in the table; here the first word becomes the code.
    port->m_RequireNumericIdCode = false;
    feed("Door open\n");
    EXPECT_EQ(transcript, expect({{"Door", "open", "Door open"}}));
}

TEST_F(TextFormat, AdjustTabAndSpaceCollapsesRuns)
{
    port->m_WrapWithSTXETX = false;
    // Each run of blanks and tabs becomes one space, in the raw text too. Without this setting a
    // tab vanishes and joins its neighbours, as "12\t3" does in the table.
    port->m_AdjustTabAndSpace = true;
    feed("123    Door \t  open\n");
    EXPECT_EQ(transcript, expect({{"123", "Door open", "123 Door open"}}));
}

TEST_F(TextFormat, LineBreakReplacementCharacterAndCharacterSets)
{
    // CR LF counts as one break, so a single '|' stands for both characters.
    port->m_TextCrLfReplaceCharacter = '|';
    feed(STX + "9 a\r\nb" + ETX);
    EXPECT_EQ(transcript, expect({{"9", "a|b", "9 a\r\nb"}}));

    forget();
    port->m_DOS7bitASCIItoISOLatin1 = true;
    port->m_DOS8bitASCIItoISOLatin1 = true;
    // "}" is the 7-bit "å"; byte 148 is the DOS "ö".
    feed(STX + "1 L}ngt \x94" + ETX);
    // Unlike the line break replacement, the character set conversion shows in the raw text as
    // well.
    EXPECT_EQ(transcript, expect({{"1", "L\xE5ngt \xF6", "1 L\xE5ngt \xF6"}}));
}

TEST_F(TextFormat, FramedMessageCompletedByLaterChunk)
{
    feed(STX + "77 half");
    // No event may come before ETX; the first half has to stay buffered until then.
    EXPECT_TRUE(transcript.empty());
    feed(" done" + ETX);
    EXPECT_EQ(transcript, expect({{"77", "half done", "77 half done"}}));
    EXPECT_TRUE(port->m_AlarmBuffer.empty());
}

TEST_F(TextFormat, PortAndTimeOfTheEvent)
{
    feed(STX + "1 x" + ETX);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].PortObject, port.get());
    // An exact match needs a clock that stands still between the feed and this check.
    EXPECT_EQ(events[0].AlarmTime, now());
    EXPECT_EQ(events[0].TranslationNumberToUse, TranslationProtocol::Text);
}

} // namespace
