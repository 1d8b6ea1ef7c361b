/*
 * Feeds telegrams of two XML families, the Mini telegrams and the v4 requests, to a port's decoder
 * and checks what comes out. Small builders write both the input and the exact answer expected,
 * and miniEv and v4Ev write the event line expected for it. The fixture collects events, signs of
 * life and answers in one transcript, so comparing it checks their order as well as their content.
 * An accepted alarm gives its event, then "alive", then the answer, while a refused or empty one
 * gives the answer alone. A test picks the format before it feeds, and calls reset() before it
 * starts on a fresh transcript.
 */
#include "DecoderFixture.h"

#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Language.h"
#include "platform/files/ReadFile.h"

using namespace orvane;
using namespace orvane::test;

namespace {

namespace TP = TranslationProtocol;

// The defaults for type and user, 12 and U1, are also those of miniEv, so a test that passes only
// id and info gets matching input and event. Change them in both places.
std::string larmTelegram(const std::string& id, const std::string& info, const std::string& type = "12",
                         const std::string& user = "U1", const std::string& password = "pw")
{
    return "<LarmTelegram><Anvandare>" + user + "</Anvandare><Losen>" + password + "</Losen><LarmTyp>" + type +
           "</LarmTyp><LarmId>" + id + "</LarmId><TillaggsInfo>" + info + "</TillaggsInfo></LarmTelegram>";
}

// The answer to one Mini telegram, echoing its id. The tests expect status 0 for an alarm that was
// kept, 1 for an empty telegram or an alarm not kept, and 2 for a wrong password.
std::string kvittens(const std::string& id, const std::string& status = "0")
{
    return "<larmtelegramkvittens><larmid>" + id + "</larmid><status>" + status + "</status></larmtelegramkvittens>";
}

// Returns only the inside of the request, because v4 events carry that text in XMLDocument; the
// same string then serves as input, through alarmRequest, and as expectation, through v4Ev. With
// no authentication the element is left out altogether instead of being sent empty.
std::string alarmRequestBody(const std::string& reference, const std::string& code, const std::string& eventCode = "130",
                             const std::string& text = "Door open", const std::string& authentication = "")
{
    std::string body;
    if (!authentication.empty())
        body += "<Authentication>" + authentication + "</Authentication>";
    return body + "<Reference>" + reference + "</Reference><TransmitterCode>" + code + "</TransmitterCode><EventCode>" +
           eventCode + "</EventCode><EventText>" + text + "</EventText>";
}

std::string alarmRequest(const std::string& body) { return "<AlarmRequest>" + body + "</AlarmRequest>"; }

// Here Authentication follows Reference, while alarmRequestBody puts it first, so the decoder has
// to find the element in either position.
std::string pingRequest(const std::string& reference, const std::string& authentication = "")
{
    std::string body = "<Reference>" + reference + "</Reference>";
    if (!authentication.empty())
        body += "<Authentication>" + authentication + "</Authentication>";
    return "<PingRequest>" + body + "</PingRequest>";
}

// Stops before the closing "?>", which both answer builders below add themselves.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"";

std::string alarmResponse(const std::string& reference, const std::string& status = "0", const std::string& info = "OK")
{
    return Declaration + "?><alarmresponse><reference>" + reference + "</reference><status>" + status +
           "</status><info>" + info + "</info></alarmresponse>";
}

// The arrival time is a fixed text, so a ping answer matches only while the fixture's clock stands
// at exactly that moment, milliseconds included.
std::string pingResponse(const std::string& reference, const std::string& status = "0", const std::string& info = "OK")
{
    return Declaration + "?><pingresponse><reference>" + reference + "</reference><status>" + status + "</status><info>" +
           info + "</info><arrivaltime>2024-03-15 10:00:00.666</arrivaltime></pingresponse>";
}

class XmlFormats : public DecoderFixture {
protected:
    void SetUp() override
    {
        DecoderFixture::SetUp();
        keepEvents = true;
        // Marks the credential as already fetched, so the empty m_XMLPassword stands and any
        // password is accepted. CredentialComesFromThePortSettings turns this back to false to
        // make the decoder read the port's settings file.
        port->m_XMLPasswordRead = true;  // no credential unless a test sets one
    }

    // The event line expected for a Mini telegram. The caller passes code and extra text as they
    // should arrive in the event: for Aptus that means the info text as code and the id as extra
    // text, the reverse of the other Mini format.
    std::string miniEv(bool aptus, const std::string& code, const std::string& extra, int16_t type = 12,
                       const std::string& user = "U1")
    {
        AppendAlarmArgs a = event(GetLanguageText(aptus ? 2229 : 2228), aptus ? TP::AptusXMLMini : TP::SOSXMLMini);
        a.DefaultType = type;
        a.DefaultAlarmCode = code;
        a.ExtraText = extra;
        a.Originator = user;
        return Ev(a);
    }
    // The event line expected for a v4 alarm request. Type and text default to the values
    // alarmRequestBody sends, 130 and "Door open"; originator is what stood in Authentication,
    // already masked, and stays empty when the element was not sent.
    std::string v4Ev(const std::string& body, const std::string& code, int16_t type = 130,
                     const std::string& text = "Door open", const std::string& originator = "")
    {
        AppendAlarmArgs a = event(GetLanguageText(2225), TP::SOSXMLv4);
        a.DefaultType = type;
        a.DefaultAlarmCode = code;
        a.ExtraText = text;
        a.Originator = originator;
        a.XMLDocument = body;
        return Ev(a);
    }
    // The log's file name comes from the fixture's clock, so this reads the log of the day on
    // which the telegrams were fed.
    std::string systemLog()
    {
        std::string text;
        ReadWholeFile(dir.path() + "LogFiles/" + FormatVbDate(now(), "YYYY-MM-DD") + ".LOG", text);
        return text;
    }
};

TEST_F(XmlFormats, MiniTable)
{
    struct Case {
        const char* name;
        bool aptus;
        std::string input;
        std::vector<std::string> expected;
    };
    const std::string t1 = larmTelegram("ID1", "Info text");
    const std::string t2 = larmTelegram("ID2", "More", "7x");
    // The type is read from its leading digits: "7x" gives 7, "abc" or a missing element gives 0,
    // and 99999, too large for int16_t, gives -1. In the last case the event keeps the id as
    // received, while the answer escapes it: a bare & becomes &amp;, an existing &amp; is not
    // escaped twice, and the control character is dropped.
    const std::vector<Case> cases = {
        {"SOS Access Mini", false, t1, {miniEv(false, "ID1", "Info text"), "alive", Reply(kvittens("ID1"))}},
        {"Aptus Mini swaps code and text", true, t1, {miniEv(true, "Info text", "ID1"), "alive", Reply(kvittens("ID1"))}},
        {"two telegrams, an answer each as it is done", false, t1 + "\r\n" + t2,
         {miniEv(false, "ID1", "Info text"), "alive", Reply(kvittens("ID1")), miniEv(false, "ID2", "More", 7), "alive",
          Reply(kvittens("ID2"))}},
        {"tags in other letter case", false, "<larmtelegram><LARMID>X</larmid></LARMTELEGRAM>",
         {miniEv(false, "X", "", 0, ""), "alive", Reply(kvittens("X"))}},
        {"type that is no number", false, larmTelegram("A", "", "abc"),
         {miniEv(false, "A", "", 0), "alive", Reply(kvittens("A"))}},
        {"type beyond 16 bits takes the default", false, larmTelegram("A", "", "99999"),
         {miniEv(false, "A", "", -1), "alive", Reply(kvittens("A"))}},
        {"empty telegram is answered and removed", false, "<LarmTelegram></LarmTelegram>" + t1,
         {Reply(kvittens("", "1")), miniEv(false, "ID1", "Info text"), "alive", Reply(kvittens("ID1"))}},
        {"stray closing tag does not repeat the alarm", false, "</LarmTelegram>" + t1,
         {miniEv(false, "ID1", "Info text"), "alive", Reply(kvittens("ID1"))}},
        {"echoed text is escaped", false, "<LarmTelegram><LarmId>a&b<c>&amp;\x01</LarmId></LarmTelegram>",
         {miniEv(false, "a&b<c>&amp;\x01", "", 0, ""), "alive", Reply(kvittens("a&amp;b&lt;c&gt;&amp;"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        format(c.aptus ? MessageFormat::AptusXMLMini : MessageFormat::SOSAccessXMLMini);
        feed(c.input);
        EXPECT_EQ(transcript, c.expected);
        // Nothing may be left over, be it the line break between telegrams or a stray closing tag,
        // since a remainder would be put in front of the next input.
        EXPECT_TRUE(port->m_AlarmBuffer.empty());
    }
}

TEST_F(XmlFormats, MiniFedBytewiseAndGlued)
{
    format(MessageFormat::SOSAccessXMLMini);
    const std::string t1 = larmTelegram("ID1", "Info text");
    const std::string t2 = larmTelegram("ID2", "More");
    // The text before the first telegram and the line break between the two must yield neither an
    // event nor an answer, even when they arrive one byte at a time.
    feedBytewise("junk" + t1 + "\r\n" + t2);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(replies, kvittens("ID1") + kvittens("ID2"));
    EXPECT_EQ(signsOfLife, 2);

    reset();
    // The first 40 characters end just after the "<" that opens Losen, so the cut falls inside a
    // tag. The next chunk completes this telegram and brings "<Larm" of the following one, which
    // has to stay in the buffer.
    feed(t1.substr(0, 40));
    EXPECT_TRUE(transcript.empty());
    feed(t1.substr(40) + t2.substr(0, 5));
    EXPECT_EQ(transcript, (std::vector<std::string>{miniEv(false, "ID1", "Info text"), "alive", Reply(kvittens("ID1"))}));
    EXPECT_EQ(port->m_AlarmBuffer.str(), t2.substr(0, 5));
}

TEST_F(XmlFormats, MiniAlarmNotKeptGetsAnErrorStatus)
{
    format(MessageFormat::SOSAccessXMLMini);
    // The event is still handed over and counted, but the receiver reports that it was not kept;
    // the sender must then get status 1 rather than a confirmation.
    keepEvents = false;
    feed(larmTelegram("ID1", "x"));
    EXPECT_EQ(replies, kvittens("ID1", "1"));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(XmlFormats, MiniCredential)
{
    format(MessageFormat::AptusXMLMini);
    port->m_XMLPassword = "s3cret";
    feed(larmTelegram("ID1", "x", "1", "U1", "s3cret"));
    EXPECT_EQ(replies, kvittens("ID1"));
    EXPECT_EQ(events.size(), 1u);

    reset();
    // One character short of the configured password, so a comparison of the beginning only would
    // let it through. The refusal leaves no event and no sign of life.
    feed(larmTelegram("ID2", "x", "1", "U1", "s3cre"));
    EXPECT_EQ(transcript, std::vector<std::string>{Reply(kvittens("ID2", "2"))});
    const std::string log = systemLog();
    EXPECT_NE(log.find(GetLanguageText(1190) + " 'Test port'"), std::string::npos);
    // As the wrong value is the beginning of the right one, this search also proves that the
    // configured password is not in the log.
    EXPECT_EQ(log.find("s3cre"), std::string::npos);
}

TEST_F(XmlFormats, CredentialComesFromThePortSettings)
{
    format(MessageFormat::SOSAccessXMLMini);
    dir.write("Settings/PortTest.ini", "[General]\r\nXMLPassword=fromfile\r\n");
    // Must be false before the first telegram, which then triggers the reading. That the wrong
    // password is refused shows the file's value was taken, because without a credential it would
    // pass.
    port->m_XMLPasswordRead = false;
    feed(larmTelegram("ID1", "x", "1", "U1", "wrong"));
    EXPECT_EQ(replies, kvittens("ID1", "2"));
    reset();
    feed(larmTelegram("ID1", "x", "1", "U1", "fromfile"));
    EXPECT_EQ(replies, kvittens("ID1"));
}

TEST_F(XmlFormats, V4Table)
{
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    const std::string b1 = alarmRequestBody("R1", "T100");
    const std::string b2 = alarmRequestBody("R2", "T200", "99", "Fire");
    // An empty request is answered with status 99 and gives no sign of life. In the last case only
    // the reference is sent, so code and text are empty and the type is 0; the event's document
    // keeps the bare & that the answer escapes.
    const std::vector<Case> cases = {
        {"alarm request", alarmRequest(b1), {v4Ev(b1, "T100"), "alive", Reply(alarmResponse("R1"))}},
        {"ping", pingRequest("P1"), {"alive", Reply(pingResponse("P1"))}},
        {"answers in the order of the requests", pingRequest("P1") + alarmRequest(b1) + pingRequest("P2") + alarmRequest(b2),
         {"alive", Reply(pingResponse("P1")), v4Ev(b1, "T100"), "alive", Reply(alarmResponse("R1")), "alive",
          Reply(pingResponse("P2")), v4Ev(b2, "T200", 99, "Fire"), "alive", Reply(alarmResponse("R2"))}},
        {"empty requests are answered and removed", "<AlarmRequest></AlarmRequest><PingRequest></PingRequest>" + alarmRequest(b1),
         {Reply(alarmResponse("", "99", "Empty request")), Reply(pingResponse("", "99", "Empty request")),
          v4Ev(b1, "T100"), "alive", Reply(alarmResponse("R1"))}},
        {"tags in other letter case", "<alarmrequest>" + b1 + "</ALARMREQUEST>",
         {v4Ev(b1, "T100"), "alive", Reply(alarmResponse("R1"))}},
        {"echoed reference is escaped", alarmRequest("<Reference>a&b</Reference>"),
         {v4Ev("<Reference>a&b</Reference>", "", 0, ""), "alive", Reply(alarmResponse("a&amp;b"))}},
    };
    for (const auto& c : cases) {
        // Each case runs whole, byte by byte, and glued between two pings in a single chunk; the
        // result must not depend on how the bytes were cut.
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0 ? " (whole)" : mode == 1 ? " (bytewise)" : " (glued)"));
            reset();
            format(MessageFormat::SOSAccessXMLv4);
            if (mode == 0) {
                feed(c.input);
                EXPECT_EQ(transcript, c.expected);
            } else {
                // Fed otherwise, the answers leave with the chunk that completes
                // their request: compare events and the bytes sent.
                std::vector<std::string> expectedEvents;
                std::string expectedReplies;
                for (const auto& line : c.expected) {
                    // Searching backwards from position 0 can match only at the start, so this
                    // tests for the prefix. Its six characters are cut off and the rest is joined,
                    // already in the form Visible gives.
                    if (line.rfind("reply ", 0) == 0)
                        expectedReplies += line.substr(6);
                    else
                        expectedEvents.push_back(line);
                }
                if (mode == 1) {
                    feedBytewise(c.input);
                } else {
                    // The surrounding pings add one "alive" and one answer at each end. For the
                    // ping case that makes three "alive" lines and the answers G1, P1, G2 in this
                    // order.
                    feed(pingRequest("G1") + c.input + pingRequest("G2"));
                    expectedEvents.insert(expectedEvents.begin(), "alive");
                    expectedEvents.push_back("alive");
                    expectedReplies = Visible(pingResponse("G1")) + expectedReplies + Visible(pingResponse("G2"));
                }
                std::vector<std::string> gotEvents;
                for (const auto& line : transcript)
                    if (line.rfind("reply ", 0) != 0)
                        gotEvents.push_back(line);
                EXPECT_EQ(gotEvents, expectedEvents);
                EXPECT_EQ(Visible(replies), expectedReplies);
            }
            EXPECT_TRUE(port->m_AlarmBuffer.empty());
        }
    }
}

TEST_F(XmlFormats, V4AuthenticationIsMaskedAndChecked)
{
    format(MessageFormat::SOSAccessXMLv4);
    // No credential is configured yet, so the request is accepted whatever it carries, but its
    // value must still be masked in both the event's document and its originator.
    const std::string body = alarmRequestBody("R1", "T100", "130", "Door open", "pa55");
    feed(alarmRequest(body));
    const std::string masked = alarmRequestBody("R1", "T100", "130", "Door open", "****");
    EXPECT_EQ(transcript, (std::vector<std::string>{v4Ev(masked, "T100", 130, "Door open", "****"), "alive",
                                                    Reply(alarmResponse("R1"))}));

    // With a credential configured, a wrong one is refused and logged
    // without the value; the right one passes.
    reset();
    port->m_XMLPassword = "pa55";
    // All three go in one chunk: the two refusals must not hold up the valid ping behind them, and
    // only that one counts as a sign of life.
    feed(alarmRequest(alarmRequestBody("R2", "T100", "130", "x", "pa56")) + pingRequest("P1", "nope") +
         pingRequest("P2", "pa55"));
    EXPECT_EQ(transcript, (std::vector<std::string>{Reply(alarmResponse("R2", "3", "Not authorized")),
                                                    Reply(pingResponse("P1", "3", "Not authorized")), "alive",
                                                    Reply(pingResponse("P2"))}));
    EXPECT_EQ(systemLog().find("pa56"), std::string::npos);
    EXPECT_EQ(systemLog().find("nope"), std::string::npos);
}

TEST_F(XmlFormats, V4AlarmNotKeptGetsStatus99)
{
    format(MessageFormat::SOSAccessXMLv4);
    keepEvents = false;
    feed(alarmRequest(alarmRequestBody("R1", "T100")));
    EXPECT_EQ(replies, alarmResponse("R1", "99", "Not stored"));
}

TEST_F(XmlFormats, IncompleteRequestWaits)
{
    format(MessageFormat::SOSAccessXMLv4);
    const std::string whole = alarmRequest(alarmRequestBody("R1", "T100"));
    // Holds back "st>", so the closing tag has begun but is not complete; nothing may be reported
    // before its last character arrives.
    feed(whole.substr(0, whole.size() - 3));
    EXPECT_TRUE(transcript.empty());
    feed(whole.substr(whole.size() - 3));
    EXPECT_EQ(replies, alarmResponse("R1"));
}

} // namespace
