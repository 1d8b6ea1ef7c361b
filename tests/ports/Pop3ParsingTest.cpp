// The mail side of the POP3 intake without a server: quoted-printable
// decoding, the header walk, the subject filter and the alarm of a mail.
#include "PortsFixture.h"

#include "ports/PortDialogues.h"

namespace orvane::test {
namespace {

// Feeds literal mail text to the decoding functions and to cPort::ParseMailMessage and compares
// the results; the port is set up from a settings file but never opened. Decoding is checked by
// table, each input once as a header and once cut to its first line. The mail tests write a port
// file per case, hand the port a whole message and read what the fixture's hook put in events. A
// refused mail leaves no event, so its trace is looked for in the system log instead.
TEST(Pop3QuotedPrintable, DecodesHeadersAndBodies)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"=?iso-8859-1?Q?J=F6rgen?=", "J\xF6rgen"},
        {"=?ISO-8859-1?q?J=f6rgen?= <j@example.org>", "J\xF6rgen <j@example.org>"},
        {"=41=42", "AB"},
        {"a..b", "a.b"},
        {"...", ".."},
        {"trailing=", "trailing"},
        {"=4", "4"},
        {"=ZZ", "ZZ"},
        {"under_score", "under_score"},
        {"soft=\r\nbreak", "soft\r\nbreak"},
        {"=?utf-8?Q?J=C3=B6rgen?=", "?utf-8?Q?J\xC3\xB6rgen"},
        {"", ""},
        {"100% plain", "100% plain"},
        // A marker that only the removal of another one forms goes too; a
        // "?=" that a removal forms with the character before it stays.
        {"=?ISO-=?iso-8859-1?Q?8859-1?Q?x", "x"},
        {"a?" "?==41", "a?A"},
        {"x?=?=y", "xy"},
        // Line breaks as they come and encoded; the first line of a body is
        // all of it an alarm is made of.
        {"1 a\r\n2 b\r\n", "1 a\r\n2 b\r\n"},
        {"=41 a=0D=0A2 b", "A a\r\n2 b"},
        {"a=0D\nb\r=0Ac", "a\r\nb\r\nc"},
        {"a..\r\n..b=", "a.\r\n.b"},
        {"=?iso-8859-1?Q?a=0D?=\r\nb", "a\r\r\nb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeMailHeaderQP(c.in), c.out) << c.in;
        const std::string whole = c.out;
        // Without a CR LF, find gives npos and substr keeps the whole text. The cut follows
        // decoding: "a=0D?=" before a line break decodes to a, CR, CR, LF, so the first line is
        // "a" with one CR.
        EXPECT_EQ(DecodeMailFirstLineQP(c.in), whole.substr(0, whole.find("\r\n"))) << c.in;
    }
}

class Pop3ParsingTest : public PortsFixture {
protected:
    // Drops the port of the previous case, so a pointer returned earlier dangles after the next
    // call; PortCollection owns the port.
    cPort* mailPort(const std::string& more = {})
    {
        s().PortCollection.clear();
        writePort("Mail", more + "PortType=POP3\r\nMessageFormat=11\r\nPortDescription=Mailbox\r\n"
                                 "PortSetting=127.0.0.1\r\nPortNumber=110\r\n");
        return addPort("Mail");
    }
};

TEST_F(Pop3ParsingTest, MailBecomesOneAlarm)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* mail;
        bool alarm;
        std::string code;
        std::string extra;
        std::string from;
    };
    // Only a numeric first word is split off: "123 Burglary" gives code 123 and extra text
    // Burglary, while "AB test" stays whole as the code.
    const std::vector<Case> cases = {
        {"number and words after empty lines", "",
         "From: Panel <p@example.org>\r\nSubject: Alarm\r\n\r\n\r\n\r\n123 Burglary\r\nZone 4\r\n", true, "123",
         "Burglary", "Panel <p@example.org>"},
        {"not split", "ParseNumericIDCodeFieldUsingSpace=0\r\n", "Subject: Alarm\r\n\r\n123 Burglary\r\n", true,
         "123 Burglary", "", ""},
        {"empty body", "", "From: x\r\nSubject: Alarm\r\n\r\n", true, "", "", "x"},
        {"quoted-printable body and sender", "",
         "From: =?iso-8859-1?Q?J=F6rgen?=\r\nSubject: Alarm\r\n\r\n=41=42 test\r\n", true, "AB test", "",
         "J\xF6rgen"},
        {"header names in any case, values trimmed", "", "FROM:   a@b  \r\nsubject: x\r\n\r\n7\r\n", true, "7", "",
         "a@b"},
        {"later header replaces the earlier", "SubjectFilter=Second\r\n",
         "Subject: First\r\nSubject: Second\r\n\r\n1\r\n", true, "1", "", ""},
        {"continued header keeps its first line", "SubjectFilter=Alarm\r\n",
         "Subject: Alarm\r\n  continued\r\n\r\n2\r\n", true, "2", "", ""},
        {"other parsing rule", "MailParsingRule=1\r\n", "Subject: Alarm\r\n\r\n1 A\r\n", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        cPort* port = mailPort(c.settings);
        ASSERT_NE(port, nullptr);
        port->ParseMailMessage(c.mail);
        // Must stop the test on a mismatch, since events[0] is read below.
        ASSERT_EQ(events.size(), c.alarm ? 1u : 0u);
        if (!c.alarm)
            continue;
        EXPECT_EQ(events[0].DefaultAlarmCode, c.code);
        EXPECT_EQ(events[0].ExtraText, c.extra);
        EXPECT_EQ(events[0].Originator, c.from);
        EXPECT_EQ(events[0].TranslationNumberToUse, TranslationProtocol::MAIL);
    }
    // Text 1157 opens the line logged for a subject the filter refuses; the mail under the other
    // parsing rule must end without it too.
    EXPECT_EQ(count(logText(), text(1157)), 0u);
}

TEST_F(Pop3ParsingTest, SubjectFilter)
{
    struct Case {
        const char* filter;
        const char* subject;
        bool accepted;
    };
    // Matching ignores case and must cover the whole subject: TEST takes "test" but not "Tester".
    // Blanks around an item are trimmed.
    const Case cases[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"ALARM*,TEST", "Alarm 12", true},
        {"ALARM*,TEST", "test", true},
        {"ALARM*,TEST", "Tester", false},
        {"ALARM*, ,TEST", "test", false},  // an empty item ends the list
        {"", "Alarm", false},
        {" alarm? ", "ALARM1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " / " + c.subject);
        events.clear();
        const std::string line =
            text(1157) + ": 'f', " + text(1158) + ": 't', " + text(1159) + ": '" + c.subject + "'\r\n";
        // The log grows over all cases of this test, so only the difference to this count tells
        // what the mail added.
        const size_t logged = count(logText(), line);
        cPort* port = mailPort("SubjectFilter=" + std::string(c.filter) + "\r\n");
        ASSERT_NE(port, nullptr);
        port->ParseMailMessage("From: f\r\nTo: t\r\nSubject: " + std::string(c.subject) + "\r\n\r\n1\r\n");
        EXPECT_EQ(events.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(count(logText(), line), logged + (c.accepted ? 0u : 1u));
    }
}

} // namespace
} // namespace orvane::test
