/*
 * Checks how alarm templates turn into text. Each fixture test builds a cAlarm, usually from
 * sampleAlarm, and passes it with a template through expand to FormatAlarmTemplate, then compares
 * the whole result. In value mode the text comes from the alarm or from files in the Information
 * folder; in caption mode it comes from the language loaded into the fixture's station. A field's
 * text is first cut by its range, then fitted to its width, then changed by the options waiting
 * before it. The tests at the end cover FormatXMLTemplate and NimbusStatusText, which need neither
 * station nor folder.
 */
#include "alarms/Templates.h"

#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// 2024-03-05 14:07:09, acked 2024-03-06 01:02:03, arrived 2024-03-05 14:07:10.
cAlarm sampleAlarm()
{
    cAlarm a;
    a.m_FilePointer = 42;
    a.m_Status = 2;
    // The two -1 values print differently: [REPEATED] gives the number "-1", while [SENTTONIMBUS]
    // gives "1".
    a.m_Repeated = -1;
    a.m_SentToNimbus = -1;
    // A date is a count of days with the time as a fraction, so day and time can be added. The
    // arrival below is one second later than this stamp, which is how [TIME] and [ARRIVEDTIME] are
    // told apart, as their dates are equal.
    a.m_TimeStamp = DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9);
    a.m_AckedTime = DateSerial(2024, 3, 6) + TimeSerial(1, 2, 3);
    a.m_ArrivedTime = DateSerial(2024, 3, 5) + TimeSerial(14, 7, 10);
    a.m_AlarmCodeToStore = "E130 Zone 3";
    a.m_AlarmCode = "12-34";
    a.m_ExtraText = "extra";
    a.m_ProtocolType = "Data";
    a.m_TranslatedPrio = "3";
    a.m_TranslatedTypeCode = "Burglary";
    a.m_TranslatedIDCode = "Bank Street 5";
    a.m_TranslatedMapName = "map1";
    a.m_TranslationFile = "Robofon";
    a.m_ResetTypeCode = "R130";
    a.m_Prio = "2";
    a.m_TypeCode = "130";
    a.m_IdCode = "1234";
    a.m_SIAStatus = "BA";
    a.m_SIAAddress = "Zone 3 Hall";
    a.m_SIAModifier = "mod";
    a.m_SmallComment = "checked";
    a.m_Originator = "+4670123";
    a.m_User = "ABC";
    a.m_PortDescription = "Receiver (1)";
    a.m_Customer = "Acme";
    a.m_LineCardNumber = "10:3";
    a.m_AlarmId = 98765;
    a.m_ResetIdCode = "9999";
    a.m_ObjectInformation = "first line";
    a.m_RawAlarmCode = "raw!";
    a.m_URL = "http://x/y";
    return a;
}

class TemplatesTest : public ::testing::Test {
protected:
    // Must stay declared before st: members are built in this order and st takes folder.path().
    // They are destroyed in reverse, so the station is gone before its folder.
    test::TempFolder folder;
    ScopedStation st{folder.path()};

    // Fixes the date and time formats, so expected texts can hold literal dates. The caption flag
    // is off unless a test asks for field captions instead of values.
    std::string expand(std::string_view tpl, const cAlarm& a, bool caption = false)
    {
        return FormatAlarmTemplate(tpl, "YYYY-MM-DD", "HH:NN:SS", a, caption);
    }
};

TEST_F(TemplatesTest, EveryValueField)
{
    const cAlarm a = sampleAlarm();
    // The alarm's Status of 2 shows up twice: as "2" through [STATUS] and as "1" through
    // [NIMBUSSTATUS], which goes by the ranges in the NimbusStatusText test.
    const struct { const char* tpl; std::string expected; } cases[] = {
        {"[STATUS]", "2"},
        {"[REPEATED]", "-1"},
        {"[DATE]", "2024-03-05"},
        {"[TIME]", "14:07:09"},
        {"[ACKDATE]", "2024-03-06"},
        {"[ACKTIME]", "01:02:03"},
        {"[PROTOCOLTYPE]", "Data"},
        {"[PRIO]", "2"},
        {"[IDCODE]", "1234"},
        {"[TYPECODE]", "130"},
        {"[ALARMCODE]", "12-34"},
        {"[ALARMCODETOSTORE]", "E130 Zone 3"},
        {"[EXTRATEXT]", "extra"},
        {"[TRPRIO]", "3"},
        {"[TRTYPECODE]", "Burglary"},
        {"[TRIDCODE]", "Bank Street 5"},
        {"[TRMAPNAME]", "map1"},
        {"[TRFILE]", "Robofon"},
        {"[RSTTYPECODE]", "R130"},
        {"[FILEPOINTER]", "42"},
        {"[SIASTATUS]", "BA"},
        {"[SIAADDRESS]", "Zone 3 Hall"},
        {"[SIAMODIFIER]", "mod"},
        {"[USER]", "ABC"},
        {"[SENTTONIMBUS]", "1"},
        {"[ARRIVEDDATE]", "2024-03-05"},
        {"[ARRIVEDTIME]", "14:07:10"},
        {"[SMALLCOMMENT]", "checked"},
        {"[ORIGINATOR]", "+4670123"},
        {"[NUMBER]", ""},
        {"[PORTDESCRIPTION]", "Receiver (1)"},
        {"[OBJECTCOMMENTS]", ""},          // no information file
        {"[CUSTOMER]", "Acme"},
        {"[LINECARDNUMBER]", "10:3"},
        {"[OBJECTSPECIFICTYPECODE]", ""},  // no information file
        {"[ALARMID]", "98765"},
        {"[DATETIME]", "2024-03-05 14:07:09"},
        {"[ACKDATETIME]", "2024-03-06 01:02:03"},
        {"[RSTIDCODE]", "9999"},
        {"[OBJECTINFORMATION]", "first line"},
        {"[RAWALARMCODE]", "raw!"},
        {"[NIMBUSSTATUS]", "1"},
        {"[URL]", "http://x/y"},
    };
    // Stops the build when a row is added or lost. CaptionNumbers holds the same count, so a new
    // field needs a row in both tables.
    static_assert(std::size(cases) == 43);
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.tpl, a), c.expected) << c.tpl;
}

TEST_F(TemplatesTest, FieldNamesInAnyCase)
{
    const cAlarm a = sampleAlarm();
    EXPECT_EQ(expand("[Date] [TIME]", a), "2024-03-05 14:07:09");
    EXPECT_EQ(expand("[date]|[trIdCode]", a), "2024-03-05|Bank Street 5");
}

TEST_F(TemplatesTest, NewAlarmValues)
{
    // A default alarm has a User of three spaces, not an empty one, and a status of 0, which still
    // gives a NimbusStatus of "1".
    const cAlarm a;
    EXPECT_EQ(expand("[Status];[Repeated];[SentToNimbus];[User];[AlarmId];[NimbusStatus]", a),
              "0;0;0;   ;0;1");
}

TEST_F(TemplatesTest, DefaultDayFileTemplate)
{
    const cAlarm a = sampleAlarm();
    EXPECT_EQ(expand("[Date];[Time];[ProtocolType];[TrPrio];[TrIDCode];[TrTypeCode];[AlarmCodeToStore];[Originator]", a),
              "2024-03-05;14:07:09;Data;3;Bank Street 5;Burglary;E130 Zone 3;+4670123");
}

TEST_F(TemplatesTest, RangesAndWidths)
{
    const cAlarm a = sampleAlarm(); // TrIDCode "Bank Street 5" (13 characters)
    // Positions count from 0 and both ends belong to the range, so 0-3 gives "Bank". An end before
    // the start gives the start character alone, and an end past the text stops at its last
    // character. The width then pads with spaces or cuts: 0-3:6 takes "Bank" and adds two spaces.
    // An empty width leaves the text whole, but a width of 0 or one that is no number leaves
    // nothing.
    const struct { const char* tpl; std::string expected; } cases[] = {
        {"[TrIDCode:0-3]", "Bank"},
        {"[TrIDCode:2]", "n"},
        {"[TrIDCode:3-1]", "k"},
        {"[TrIDCode:3-0]", "k"},
        {"[TrIDCode::8]", "Bank Str"},
        {"[TrIDCode::15]", "Bank Street 5  "},
        {"[TrIDCode:]", "Bank Street 5"},
        {"[TrIDCode::]", "Bank Street 5"},
        {"[TrIDCode:5-99]", "Street 5"},
        {"[TrIDCode:40-50]", ""},
        {"[TrIDCode:0-3:6]", "Bank  "},
        {"[TrIDCode:0-3:6:junk]", "Bank  "},
        {"[TrIDCode:x-3]", "Bank"},          // not a number: 0
        {"[TrIDCode:1.6-3]", "nk"},          // rounded to 2
        {"[ExtraText::0]", ""},
        {"[ExtraText::x]", ""},
        {"[ExtraText::-4]", ""},             // a negative width counts as 0
        {"[Date:0-3:10]", "2024      "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.tpl, a), c.expected) << c.tpl;
}

TEST_F(TemplatesTest, HugeWidthIsBounded)
{
    const cAlarm a = sampleAlarm();
    // The width is held to 32767 characters, so the result is that plus the "|". The bar at the
    // end shows that the text after a bounded field is still copied.
    const std::string out = expand("[Prio::999999999]|", a);
    ASSERT_EQ(out.size(), 32767u + 1);
    EXPECT_EQ(out.substr(0, 2), "2 ");
    EXPECT_EQ(out.back(), '|');
    // The range end here does not fit in 32 bits. The start lies past the one character of Prio,
    // so the result is empty.
    EXPECT_EQ(expand("[Prio:99999999-99999999999]", a), "");
}

TEST_F(TemplatesTest, Options)
{
    cAlarm a = sampleAlarm();
    // Option texts are put in capitals and matched without regard to case, so [R:a:b] turns "Data"
    // into "DBtB" and [R:a:A] has nothing to change. Cuts drop the text searched for as well, and
    // leave the value whole when it is not found. Options run from left to right: "12-34" is cut
    // to "34", then 4 becomes X, giving "3X". A range comes before them: 0-3 gives "12-3", which
    // is then cut to "3".
    const struct { const char* name; const char* tpl; std::string expected; } cases[] = {
        {"cut until", "[CU:-][AlarmCode]", "34"},
        {"cut from", "[CF:-][AlarmCode]", "12"},
        {"long names", "[CUTUNTIL:-][AlarmCode]/[CUTFROM:-][AlarmCode]", "34/12"},
        {"cut until absent", "[CU:#][AlarmCode]", "12-34"},
        {"cut from absent", "[CF:#][AlarmCode]", "12-34"},
        {"cut until empty text", "[CU][AlarmCode]", "12-34"},
        {"cut compares in capitals", "[CU:bank ][TrIDCode]", "Street 5"},
        {"replace in capitals", "[R:a:b][ProtocolType]", "DBtB"},
        {"replace long name", "[Replace:a:b][ProtocolType]", "DBtB"},
        {"replace same texts", "[R:a:A][ProtocolType]", "Data"},
        {"replace non-empty keeps", "[R::none][ExtraText]", "extra"},
        {"options in order", "[CU:-][R:4:x][AlarmCode]", "3X"},
        {"option applies to next field only", "[R:a:b][ProtocolType][ProtocolType]", "DBtBData"},
        {"text between option and field", "[R:2:Z]abc[Prio]", "abcZ"},
        {"option at the end vanishes", "[Prio][R:x:y]", "2"},
        {"option on a character field", "[R:A:b][65]", "B"},
        {"option after range", "[CU:-][AlarmCode:0-3]", "3"},
        {"unknown field does not take options", "[R:a:b][Foo][ProtocolType]", "[Foo]DBtB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.tpl, a), c.expected) << c.name;

    // An empty search text means "use this when the value is empty". The earlier row with "extra"
    // shows that a value with text is left alone.
    a.m_ExtraText.clear();
    EXPECT_EQ(expand("[R::none][ExtraText]", a), "NONE");
    // A field with a width is never empty, so the default text is not used.
    EXPECT_EQ(expand("[R::NONE][EXTRATEXT:0-9:10]", a), std::string(10, ' '));
}

TEST_F(TemplatesTest, CharacterCodesAndOrdinaryText)
{
    const cAlarm a = sampleAlarm();
    // A number from 1 to 255 gives that one byte, and leading zeros are allowed. Brackets that
    // hold no known field stay in the output as written, ranges and widths included. A "]" pairs
    // with the nearest "[" before it, so "[[Date]" keeps its first bracket as text.
    const struct { const char* name; std::string tpl; std::string expected; } cases[] = {
        {"CR LF", "[13][10]", "\r\n"},
        {"255", "[255]", "\xFF"},
        {"leading zero", "[065]", "A"},
        {"zero kept", "[0]", "[0]"},
        {"256 kept", "[256]", "[256]"},
        {"empty brackets kept", "[]", "[]"},
        {"unknown name kept", "[Foo]", "[Foo]"},
        {"unknown with options kept", "[Foo:1-2:3]", "[Foo:1-2:3]"},
        {"spaces make it unknown", "[ Date]", "[ Date]"},
        {"second [ opens the field", "[[Date]", "[2024-03-05"},
        {"[A[B] keeps [A", "[A[Date]", "[A2024-03-05"},
        {"unterminated", "x[Date", "x[Date"},
        {"lone ]", "a]b", "a]b"},
        {"trailing [", "[Prio][", "2["},
        {"empty template", "", ""},
        {"plain text", "no fields here", "no fields here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(c.tpl, a), c.expected) << c.name;
}

TEST_F(TemplatesTest, InsertedValuesAreNotScannedAgain)
{
    cAlarm a = sampleAlarm();
    a.m_ExtraText = "[Time][R:x:y]";
    // With the Originator "]" the two values join to "[13]". If the output were scanned again,
    // that would be read as character 13 and become a carriage return.
    a.m_AlarmCode = "[13";
    a.m_Originator = "]";
    EXPECT_EQ(expand("[ExtraText]|[Prio]", a), "[Time][R:x:y]|2");
    // A value ending in "[" does not pair with a "]" that follows it.
    EXPECT_EQ(expand("[AlarmCode][Originator]", a), "[13]");
    EXPECT_EQ(expand("[AlarmCode]10]", a), "[1310]");
}

TEST_F(TemplatesTest, CaptionMode)
{
    // Only these four captions are loaded, one "number=text" per line. The number 982 is left out
    // on purpose, since the last check expects the text given for a missing caption.
    st->Language->parse("912=Date\r\n913=Time\r\n989=Link\r\n910=Status\r\n");
    const cAlarm empty;
    // The caption "Date" has four characters, so the range 0-3 keeps it whole and the width of 10
    // adds six spaces. The alarm's own date plays no part.
    EXPECT_EQ(expand("[Date:0-3:10]|[Time]|[url]", empty, true), "Date      |Time|Link");
    EXPECT_EQ(expand("[Status][13][Foo]", empty, true), "Status\r[Foo]");
    // Options act on captions as on values.
    EXPECT_EQ(expand("[R:e:3][Time]", empty, true), "Tim3");
    // Captions come from the language file, never from the alarm.
    EXPECT_EQ(expand("[AlarmId]", sampleAlarm(), true), "Invalid Text (982)");
}

TEST_F(TemplatesTest, CaptionNumbers)
{
    // The rows must stand in the order of AlarmTemplateFieldNames, because the loop below compares
    // them by index. The numbers run from 910 to 942 and go on from 980 to 989, so a caption
    // number cannot be worked out from the index by one addition.
    const struct { const char* field; int id; } cases[] = {
        {"STATUS", 910}, {"REPEATED", 911}, {"DATE", 912}, {"TIME", 913}, {"ACKDATE", 914},
        {"ACKTIME", 915}, {"PROTOCOLTYPE", 916}, {"PRIO", 917}, {"IDCODE", 918},
        {"TYPECODE", 919}, {"ALARMCODE", 920}, {"ALARMCODETOSTORE", 921}, {"EXTRATEXT", 922},
        {"TRPRIO", 923}, {"TRTYPECODE", 924}, {"TRIDCODE", 925}, {"TRMAPNAME", 926},
        {"TRFILE", 927}, {"RSTTYPECODE", 928}, {"FILEPOINTER", 929}, {"SIASTATUS", 930},
        {"SIAADDRESS", 931}, {"SIAMODIFIER", 932}, {"USER", 933}, {"SENTTONIMBUS", 934},
        {"ARRIVEDDATE", 935}, {"ARRIVEDTIME", 936}, {"SMALLCOMMENT", 937}, {"ORIGINATOR", 938},
        {"NUMBER", 939}, {"PORTDESCRIPTION", 940}, {"OBJECTCOMMENTS", 941}, {"CUSTOMER", 942},
        {"LINECARDNUMBER", 980}, {"OBJECTSPECIFICTYPECODE", 981}, {"ALARMID", 982},
        {"DATETIME", 983}, {"ACKDATETIME", 984}, {"RSTIDCODE", 985}, {"OBJECTINFORMATION", 986},
        {"RAWALARMCODE", 987}, {"NIMBUSSTATUS", 988}, {"URL", 989},
    };
    static_assert(std::size(cases) == 43);
    std::string lang;
    // Each caption contains its own number, so a field tied to the wrong number fails with a text
    // that names the one it used.
    for (const auto& c : cases)
        lang += std::to_string(c.id) + "=caption " + std::to_string(c.id) + "\r\n";
    st->Language->parse(lang);
    const cAlarm empty;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Checks the name at this index before the caption, so a shifted table can be told from a
        // wrong caption number.
        EXPECT_EQ(AlarmTemplateFieldNames[i], cases[i].field);
        EXPECT_EQ(expand(std::string("[") + cases[i].field + "]", empty, true),
                  "caption " + std::to_string(cases[i].id)) << cases[i].field;
    }
}

TEST_F(TemplatesTest, InformationFiles)
{
    // ObjectComments reads the file named after the ID code in the translation's folder.
    // ObjectSpecificTypeCode reads the file named after the type code, one folder deeper. Line
    // breaks inside the text become the two characters backslash and n, and a break at the end is
    // dropped, so "a", "b" and their breaks give a\nb on one line.
    folder.write("Information/Robofon/1234.TXT", "a\r\nb\r\n");
    folder.write("Information/Robofon/1234/130.TXT", "one\r\ntwo\r\nthree");
    const cAlarm a = sampleAlarm();
    EXPECT_EQ(expand("[ObjectComments]", a), "a\\nb");
    EXPECT_EQ(expand("[ObjectSpecificTypeCode]", a), "one\\ntwo\\nthree");
    // The range works on the converted text, so position 0 is the "a" of the first line.
    EXPECT_EQ(expand("[ObjectComments:0-0]", a), "a");
    // Caption mode reads no file.
    EXPECT_EQ(expand("[ObjectComments]", a, true), "Invalid Text (941)");

    cAlarm other = sampleAlarm();
    // No file exists for this ID code. Both fields then give an empty text and only the bar
    // remains.
    other.m_IdCode = "5555";
    EXPECT_EQ(expand("[ObjectComments]|[ObjectSpecificTypeCode]", other), "|");
}

TEST_F(TemplatesTest, InformationFileNamesFoundIgnoringCase)
{
    // The case differs from the names used above in the folder, the translation and the extension,
    // which matters on a file system that tells case apart.
    folder.write("information/ROBOFON/1234.txt", "x");
    EXPECT_EQ(expand("[ObjectComments]", sampleAlarm()), "x");
}

TEST_F(TemplatesTest, ReceivedCodesCannotLeaveTheInformationFolder)
{
    // These files stand where several of the names below would lead, so an empty result there
    // means that the name was refused and not that the file was missing. From Information/Robofon,
    // "../../secret" would reach the secret.TXT at the top of the folder.
    folder.write("Information/Robofon/1234.TXT", "inside");
    folder.write("secret.TXT", "secret");
    folder.write("Information/secret.TXT", "secret");
    folder.write("Information/Robofon/1234/x.TXT", "nested");
    // ObjectComments does not use the type code. A refused type code therefore empties only the
    // second field and still gives "inside" for the first, while a refused ID code or translation
    // name empties both.
    const struct { const char* name; std::string file; std::string id; std::string type; std::string expected; } cases[] = {
        {"id climbs up", "Robofon", "../../secret", "130", "|"},
        {"id is ..", "Robofon", "..", "130", "|"},
        {"translation is ..", "..", "secret", "130", "|"},
        {"backslash in id", "Robofon", "..\\..\\secret", "130", "|"},
        {"separator in id", "Robofon", "1234/x", "130", "|"},
        {"control character", "Robofon", std::string("1234\0", 5), "130", "|"},
        {"type code climbs", "Robofon", "1234", "../../../secret", "inside|"},
        {"type code with separator", "Robofon", "1234", "/etc/passwd", "inside|"},
        {"type code is ..", "Robofon", "1234", "..", "inside|"},
    };
    for (const auto& c : cases) {
        cAlarm a = sampleAlarm();
        a.m_TranslationFile = c.file;
        a.m_IdCode = c.id;
        a.m_TypeCode = c.type;
        EXPECT_EQ(expand("[ObjectComments]|[ObjectSpecificTypeCode]", a), c.expected) << c.name;
    }
}

TEST_F(TemplatesTest, RefusedInformationNameIsLoggedOnce)
{
    cAlarm a = sampleAlarm();
    a.m_IdCode = "../once-only-marker";
    MakeDir(st->LogFilesFolder());
    // The same refused name is met three times and gives an empty text each time, but only the
    // first adds a line to the log.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(expand("[ObjectComments]", a), "");
    std::string log;
    // ListFiles gives bare names and folder.read wants a path inside the temporary folder, so the
    // folder's own path is cut off the front. This holds only while the log folder lies below it.
    for (const std::string& name : ListFiles(st->LogFilesFolder(), "*.LOG"))
        log += folder.read(st->LogFilesFolder().substr(folder.path().size()) + name);
    EXPECT_EQ(CountOccurrences(log, "once-only-marker"), 1) << log;
}

// Three long received names: the line quotes the path as one text, within
// the one limit of a quote, not each name up to the limit.
TEST_F(TemplatesTest, ARefusedInformationPathIsQuotedWholeWithinTheQuoteLimit)
{
    // The quoted path is the three names joined by slashes: 300 + 1 + 303 + 1 + 300 = 905
    // characters, where 303 counts the "../". The first name alone has to fill LogQuoteLimit, so
    // the quoted part is all T.
    cAlarm a = sampleAlarm();
    a.m_TranslationFile = std::string(300, 'T');
    a.m_IdCode = "../" + std::string(300, 'I');
    a.m_TypeCode = std::string(300, 'Y');
    MakeDir(st->LogFilesFolder());
    EXPECT_EQ(expand("[ObjectSpecificTypeCode]", a), "");
    std::string log;
    for (const std::string& name : ListFiles(st->LogFilesFolder(), "*.LOG"))
        log += folder.read(st->LogFilesFolder().substr(folder.path().size()) + name);
    const std::string head = "Information file not read, unsafe name in received code: ";
    EXPECT_EQ(CountOccurrences(log, head + std::string(LogQuoteLimit, 'T') + "... (905 characters)\r\n"), 1) << log;
}

TEST(FormatXMLTemplate, Table)
{
    const std::string doc = "<Alarm><Code>E130</Code><Zone>3</Zone><R>r</R></Alarm>";
    // Element names match in any case, and ranges and widths work as for alarms. Unlike an unknown
    // alarm field, a missing element gives an empty text. An element with children gives its inner
    // markup, as [alarm] shows.
    const struct { const char* tpl; std::string expected; } cases[] = {
        {"[code:1-3]/[Missing]", "130/"},
        {"[Zone::3]|", "3  |"},
        {"[13][10]", "\r\n"},
        {"[0][256][300]", "[0][256][300]"},
        {"[R][Code]", "rE130"},       // no options: R is an element
        {"[CU:E][Code]", "E130"},     // CU is a missing element
        {"[[Code]", "[E130"},
        {"x[Code", "x[Code"},
        {"[alarm]", "<Code>E130</Code><Zone>3</Zone><R>r</R>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatXMLTemplate(doc, c.tpl), c.expected) << c.tpl;
}

TEST(FormatXMLTemplate, ElementTextIsNotScannedAgain)
{
    // The text of a is itself "[b]" and an element b exists, so a second scan would give "no".
    EXPECT_EQ(FormatXMLTemplate("<a>[b]</a><b>no</b>", "[a]"), "[b]");
}

TEST(NimbusStatusText, Table)
{
    // Only 0 to 3 give "1". The rows just outside, -1 and 4, fix the edges, and -32768 is the
    // lowest value the type holds.
    const struct { int16_t status; const char* expected; } cases[] = {
        {-1, "0"}, {0, "1"}, {1, "1"}, {2, "1"}, {3, "1"}, {4, "0"}, {5, "0"}, {6, "0"}, {-32768, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NimbusStatusText(c.status), c.expected) << c.status;
}

} // namespace
