// Events fed to AppendAlarm the way the decoders feed them, checked in the
// stored alarm, its file, its day-file line, its list row and its status.
#include "ProcessingFixture.h"

#include "alarms/Templates.h"
#include "alarms/store/EventStore.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cIDCode.h"
#include "foundation/Helpers.h"
#include "platform/files/FileEntries.h"

#include <QDir>

#include <algorithm>
#include <functional>
#include <utility>

namespace orvane::test {
namespace {

namespace TP = TranslationProtocol;

// Field values of an alarm by template field name.
std::string field(const cAlarm& a, const std::string& name)
{
    // Renders a template holding just the one field, so the tables compare what a user-visible
    // template would show. Numbers are therefore compared as text: a priority of 3 is "3", and a
    // field without a value is "".
    return FormatAlarmTemplate("[" + name + "]", "YYYY-MM-DD", "HH:NN:SS", a, false);
}

// One row of the event table. Rows are filled by position, so a new member has to go in at the
// same place in each push_back below. The three code texts are passed to translation() in the
// order they stand here, and an empty text means that the translation has no such entries.
struct IntakeCase {
    const char* name;
    int16_t kind;
    std::string idCodes;
    std::string typeCodes;
    std::string dataCodes;
    // Adjusts the event and the port (and may write more files).
    std::function<void(AppendAlarmArgs&, cPort&, ProcessingFixture&)> setup;
    // Fields that are not named here go unchecked, so a row lists those that its rule decides.
    std::vector<std::pair<std::string, std::string>> expect;  // template field -> value
    // The alarm's day-file line after its date and time: protocol, priority,
    // object, event, stored code and originator.
    std::string dayLine;
    // Its list row without the number: status, object, event, priority and
    // stored code.
    std::vector<std::string> row;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes, since the type has no output
// operator.
void PrintTo(const IntakeCase& c, std::ostream* os) { *os << c.name; }

class IntakeTest : public ProcessingFixture, public ::testing::WithParamInterface<IntakeCase> {
    // Lets table setups write files.
public:
    // Has to be public because the setups are plain lambdas outside the class. They receive a
    // ProcessingFixture& and cast it down to IntakeTest, which is valid because the test body
    // passes itself.
    void writeFile(const std::string& rel, const std::string& bytes) { dir.write(rel, bytes); }
};

// FORMAT holds pairs of start (counted from 1) and length for the ID code, the priority and the
// type code. With 1,4,5,1,6,2 the code "1234301" is cut into "1234", "3" and "01". The map field
// has blanks around it on purpose, and the second record has an ID in capitals for the case that
// sends it in lower case.
const std::string kObjects =
    "FORMAT=1,4,5,1,6,2\r\n"
    "; objects of the test site\r\n"
    "1234;Main Street 1;;  map.bmp/10/20  ;;;ACME;;;;\r\n"
    "AB12;Letter Road;;;;;;;;;\r\n";
// Each line is type code, priority, text and reset code. Type 01 names 02 as its reset code, so
// its alarm gets status 2, while type 02 names none and gets status 0. The priority -1 of type 03
// closes the alarm on arrival.
const std::string kTypes =
    "01;2;Burglary;02\r\n"
    "02;4;Restore;\r\n"
    "03;-1;Log only;\r\n";

// googletest calls this while it registers the tests, before a fixture exists. Whatever needs the
// port, the event or the test folder must therefore wait for the setup lambda, which runs inside
// the test.
std::vector<IntakeCase> intakeCases()
{
    std::vector<IntakeCase> c;
    // The received priority stays in PRIO as "3", while TRPRIO takes the 2 of type 01, and it is
    // this translated priority that goes to the day file and the list. The map name arrives
    // without the blanks it has in the object record.
    c.push_back({"TypeCodeTranslation", TP::Robofon, kObjects, kTypes, "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "1234301"; },
                 {{"IDCODE", "1234"}, {"TRIDCODE", "Main Street 1"}, {"PRIO", "3"}, {"TYPECODE", "01"},
                  {"TRTYPECODE", "Burglary"}, {"TRPRIO", "2"}, {"RSTTYPECODE", "02"},
                  {"TRMAPNAME", "map.bmp/10/20"}, {"CUSTOMER", "ACME"}, {"TRFILE", "Site"},
                  {"STATUS", "2"}, {"PORTDESCRIPTION", "COM1 line"}},
                 "Robofon;2;Main Street 1;Burglary;1234301;",
                 {"2", "Main Street 1", "Burglary", "2", "1234301"}});
    // The lookup ignores case, but the alarm keeps the code as it was received: IDCODE stays
    // "ab12" although the record says "AB12".
    c.push_back({"LowerCaseIdMatchesCapitals", TP::Robofon, kObjects, kTypes, "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "ab12302"; },
                 {{"IDCODE", "ab12"}, {"TRIDCODE", "Letter Road"}, {"TRTYPECODE", "Restore"},
                  {"TRPRIO", "4"}, {"STATUS", "0"}},
                 "Robofon;4;Letter Road;Restore;ab12302;",
                 {"0", "Letter Road", "Restore", "4", "ab12302"}});
    // An ID code without a record stands in for its own object text, so the list shows "9999" and
    // not an empty cell. The type code is still looked up, and the translation file is still
    // named.
    c.push_back({"UnknownObjectKeepsTypeTranslation", TP::Robofon, kObjects, kTypes, "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "9999301"; },
                 {{"IDCODE", "9999"}, {"TRIDCODE", "9999"}, {"TRTYPECODE", "Burglary"}, {"TRFILE", "Site"}},
                 "Robofon;2;9999;Burglary;9999301;",
                 {"2", "9999", "Burglary", "2", "9999301"}});
    // The code and the free text are joined by one blank, so the two blanks in front of "door"
    // make three in the stored code. The blanks at the end are trimmed and ";" becomes ":", since
    // ";" separates the fields of a day-file line. EXTRATEXT keeps the received text untouched.
    c.push_back({"StoredTextTrimmedAndSemicolons", TP::Robofon, kObjects, kTypes, "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.DefaultAlarmCode = "1234302";
                     a.ExtraText = "  door;open  ";
                 },
                 {{"ALARMCODETOSTORE", "1234302   door:open"}, {"EXTRATEXT", "  door;open  "}},
                 "Robofon;4;Main Street 1;Restore;1234302   door:open;",
                 {"0", "Main Street 1", "Restore", "4", "1234302   door:open"}});
    // Zero is a priority like the others and does not mean "not given": the event's 0 wins over
    // the port's 3. A check for a nonzero value in the intake would break this row.
    c.push_back({"DefaultPrioZeroWins", TP::Robofon, "", "", "",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture&) {
                     a.DefaultPrio = 0;
                     p.m_DefaultPrio = 3;
                 },
                 {{"PRIO", "0"}, {"TRPRIO", "0"}},
                 "Robofon;0;;;;",
                 {"0", "", "", "0", ""}});
    // The setup leaves the event's own priority alone, so the port's default of 3 applies.
    c.push_back({"PortDefaultPrio", TP::Robofon, "", "", "",
                 [](AppendAlarmArgs&, cPort& p, ProcessingFixture&) { p.m_DefaultPrio = 3; },
                 {{"PRIO", "3"}},
                 "Robofon;3;;;;",
                 {"0", "", "", "3", ""}});
    // The INI file is written after the port and the event have been made, so the setting has to
    // be read during AppendAlarm. Type 0 has no translation here and serves as its own text "0".
    c.push_back({"NonTextDefaultPrioFromSettings", TP::Robofon, "", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture& f) {
                     static_cast<IntakeTest&>(f).writeFile("Settings/Orvane.INI",
                                                           "[General]\r\nNonTextDefaultPrio=6\r\n");
                     a.DefaultType = 0;
                 },
                 {{"PRIO", "6"}, {"TYPECODE", "0"}},
                 "Robofon;6;;0;;",
                 {"0", "", "0", "6", ""}});
    // PADDING gives a length and a character code, and 48 is '0'. The code "123" is filled on the
    // left to "000123" before FORMAT cuts out six characters, otherwise the ID would be "123" and
    // miss its record. ALARMCODE and the stored code keep the received "123".
    c.push_back({"PaddingBeforeCut", TP::Robofon, "FORMAT=1,6\r\nPADDING=6,48\r\n000123;Padded;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "123"; },
                 {{"IDCODE", "000123"}, {"TRIDCODE", "Padded"}, {"ALARMCODE", "123"}},
                 "Robofon;;Padded;;123;",
                 {"0", "Padded", "", "", "123"}});
    // With ZEROTRIM=1 leading zeros do not count in the comparison, so a received "12" finds the
    // record "0012". The next row sends more zeros than the record has, "000012", and finds it
    // too.
    c.push_back({"ZeroTrimShortCode", TP::Robofon, "FORMAT=1,6\r\nZEROTRIM=1\r\n0012;Trimmed;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "12"; },
                 {{"TRIDCODE", "Trimmed"}},
                 "Robofon;;Trimmed;;12;",
                 {"0", "Trimmed", "", "", "12"}});
    c.push_back({"ZeroTrimLongCode", TP::Robofon, "FORMAT=1,6\r\nZEROTRIM=1\r\n0012;Trimmed;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "000012"; },
                 {{"TRIDCODE", "Trimmed"}},
                 "Robofon;;Trimmed;;000012;",
                 {"0", "Trimmed", "", "", "000012"}});
    // Same record and code as in the row before, but with ZEROTRIM=0: "000012" and "0012" differ,
    // so the code itself becomes the object text.
    c.push_back({"NoZeroTrimNeedsExactCode", TP::Robofon, "FORMAT=1,6\r\nZEROTRIM=0\r\n0012;Trimmed;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "000012"; },
                 {{"TRIDCODE", "000012"}},
                 "Robofon;;000012;;000012;",
                 {"0", "000012", "", "", "000012"}});
    // The code "BA012" is an event code and a zone. The stored code is built as "#", account, "\",
    // block type, modifier and code. The [Event] line gives text, reset code and priority, so 2
    // replaces the default 5 in TRPRIO while PRIO keeps the 5.
    c.push_back({"SiaNewEvent", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "",
                 "[Event]\r\nBA=Burglary;BR;2\r\n[Modifiers]\r\nri=Area\r\n",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture& f) {
                     // This becomes the first field of the day-file line. SIA rows that do not set
                     // it show "Robofon" there, although their kind is SIA.
                     a.ProtocolType = "SIA";
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "BA012";
                     a.SIABlockType = "N";
                     // The modifiers are translated one by one by their two letters: "ri05"
                     // becomes "Area05", while "id12" has no entry under [Modifiers] and stays.
                     a.SIAModifier = "ri05,id12";
                     // Block type N takes its default priority from this member. Block type O has
                     // its own, which the next row uses.
                     p.m_DefaultSIAPrioN = 5;
                     // Zone 012 stands in both sections with different texts. The section named
                     // after the event code is asked before [General], so the answer has to be
                     // "Kitchen" and not "Hall".
                     static_cast<IntakeTest&>(f).writeFile(
                         "Information/SIA/1234/Zones.SIA",
                         "[BA]\r\n012=Kitchen\r\n[General]\r\n012=Hall\r\n013=Cellar\r\n");
                 },
                 {{"ALARMCODETOSTORE", "#1234\\Nri05,id12BA012"}, {"TYPECODE", "BA"}, {"IDCODE", "1234"},
                  {"TRIDCODE", "Bank"}, {"PRIO", "5"}, {"TRTYPECODE", "Burglary"}, {"RSTTYPECODE", "BR"},
                  {"TRPRIO", "2"}, {"SIAADDRESS", "Kitchen"}, {"SIAMODIFIER", "Area05,id12"},
                  {"STATUS", "2"}},
                 "SIA;2;Bank;Burglary;#1234\\Nri05,id12BA012;",
                 {"2", "Bank", "Burglary", "2", "#1234\\Nri05,id12BA012"}});
    // The zone file has no [BA] section, so zone 013 comes from [General]. The event line leaves
    // its priority empty, and TRPRIO then falls back to the port's default of 4 for block type O.
    c.push_back({"SiaZoneFromGeneralSection", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "",
                 "[Event]\r\nBA=Burglary;BR;\r\n",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture& f) {
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "BA013";
                     a.SIABlockType = "O";
                     p.m_DefaultSIAPrioO = 4;
                     static_cast<IntakeTest&>(f).writeFile("Information/SIA/1234/Zones.SIA",
                                                           "[General]\r\n013=Cellar\r\n");
                 },
                 {{"SIAADDRESS", "Cellar"}, {"PRIO", "4"}, {"TRPRIO", "4"}},
                 "Robofon;4;Bank;Burglary;#1234\\OBA013;",
                 {"2", "Bank", "Burglary", "4", "#1234\\OBA013"}});
    // Neither an [Event] entry nor a zone file exists for this event. The event code "FA" and the
    // zone "077" then stand in for their own texts, and the priority is 0.
    c.push_back({"SiaUnknownZoneStays", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "FA077";
                     a.SIABlockType = "N";
                 },
                 {{"SIAADDRESS", "077"}, {"TRTYPECODE", "FA"}, {"RSTTYPECODE", ""}},
                 "Robofon;0;Bank;FA;#1234\\NFA077;",
                 {"0", "Bank", "FA", "0", "#1234\\NFA077"}});
    // Pins how the reset code is read: " br " loses its leading blank and is turned into capitals,
    // but the blank behind it stays. A change that trims both ends shows up here.
    c.push_back({"SiaResetCodeKeepsTrailingBlank", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "",
                 "[Event]\r\nBA=Burglary; br ;2\r\n",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "BA012";
                     a.SIABlockType = "N";
                 },
                 {{"RSTTYPECODE", "BR "}},
                 "Robofon;2;Bank;Burglary;#1234\\NBA012;",
                 {"2", "Bank", "Burglary", "2", "#1234\\NBA012"}});
    // Block type A carries text, so BA is not translated even though [Event] has an entry for it:
    // text, reset code and priority stay empty. The free text follows the code without a blank in
    // the stored code, and EXTRATEXT gets a blank at its end.
    c.push_back({"SiaAsciiBlock", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "", "[Event]\r\nBA=Burglary;BR;2\r\n",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "BA012";
                     a.SIABlockType = "A";
                     a.ExtraText = "front door";
                 },
                 {{"TRTYPECODE", ""}, {"RSTTYPECODE", ""}, {"ALARMCODETOSTORE", "#1234\\ABA012front door"},
                  {"EXTRATEXT", "front door "}},
                 "Robofon;;Bank;;#1234\\ABA012front door;",
                 {"0", "Bank", "", "", "#1234\\ABA012front door"}});
    // Shows where each of the three texts goes. EXTRATEXT joins them with blanks in the order
    // extra, prefix, suffix. In the stored code the prefix and suffix stand between "^" marks
    // before and after the code, and the extra text comes last behind "\A". The blank in front of
    // "^pre^" in SIAMODIFIER is there because the modifier itself is empty.
    c.push_back({"SiaTextsAroundCode", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "BA012";
                     a.SIABlockType = "N";
                     a.ExtraText = "extra";
                     a.SIAPrefixText = "pre";
                     a.SIASuffixText = "post";
                 },
                 {{"EXTRATEXT", "extra pre post"},
                  {"ALARMCODETOSTORE", "#1234\\N^pre^BA012^post^\\Aextra"},
                  {"SIAADDRESS", "012 ^post^"}, {"SIAMODIFIER", " ^pre^"}},
                 "Robofon;0;Bank;BA;#1234\\N^pre^BA012^post^\\Aextra;",
                 {"0", "Bank", "BA", "0", "#1234\\N^pre^BA012^post^\\Aextra"}});
    // With protocol type "Orvane" the type-code list decides and not the [Event] section: priority
    // 8 and "Own text" win over 2 and "Burglary". The port description and the line card number
    // are appended to the type text, each in brackets.
    c.push_back({"OwnSiaEventUsesTypeCodes", TP::SIA, "FORMAT=1,4\r\n1234;Bank;\r\n", "BA;8;Own text;\r\n",
                 "[Event]\r\nBA=Burglary;BR;2\r\n",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.ProtocolType = "Orvane";
                     a.ObjectID = "1234";
                     a.DefaultAlarmCode = "BA012";
                     a.SIABlockType = "N";
                     a.LineCardNumber = "3";
                 },
                 {{"TRTYPECODE", "Own text (COM1 line) (3)"}, {"TRPRIO", "8"}, {"PORTDESCRIPTION", "COM1 line (3)"}},
                 "Orvane;8;Bank;Own text (COM1 line) (3);#1234\\NBA012;",
                 {"0", "Bank", "Own text (COM1 line) (3)", "8", "#1234\\NBA012"}});
    // Adds two more pairs of start and length to FORMAT. "1234113001015" is cut into ID "1234",
    // priority "1", type "130", then "01" and "015", the two numbers that appear in SIAADDRESS.
    const std::string cidFormat = "FORMAT=1,4,5,1,6,3,9,2,11,3\r\n";
    // The second field of an [Event] line picks the word in front of the last number: Z gives
    // language text 1206, and U in the next row gives 1207. The fifth digit, 1, brings status text
    // 1200 and the reset code "*", which makes the status 2.
    c.push_back({"ContactIdZoneEvent", TP::ContactID, cidFormat + "1234;Shop;\r\nABCD;Kiosk;\r\n", "",
                 "[Event]\r\n130=Burglary;Z;1\r\n401=Opening;U;5\r\n",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "1234113001015"; },
                 {{"TYPECODE", "130"}, {"TRTYPECODE", "Burglary"}, {"PRIO", "1"}, {"TRPRIO", "1"},
                  {"SIASTATUS", lang(1200)},
                  {"SIAADDRESS", lang(1205) + "01/" + lang(1206) + "015"},
                  {"RSTTYPECODE", "*"}, {"STATUS", "2"}, {"TRIDCODE", "Shop"}},
                 "Robofon;1;Shop;Burglary;1234113001015;",
                 {"2", "Shop", "Burglary", "1", "1234113001015"}});
    // "1234340102007" is cut into "1234", "3", "401", "02" and "007". The fifth digit, 3, brings
    // status text 1203 and no reset code, so the alarm does not wait and has status 0. TRPRIO is
    // the 5 of the event line, not the received 3.
    c.push_back({"ContactIdUserRestore", TP::ContactID, cidFormat + "1234;Shop;\r\n", "",
                 "[Event]\r\n401=Opening;U;5\r\n",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "1234340102007"; },
                 {{"SIASTATUS", lang(1203)}, {"SIAADDRESS", lang(1205) + "02/" + lang(1207) + "007"},
                  {"RSTTYPECODE", ""}, {"TRPRIO", "5"}, {"STATUS", "0"}},
                 "Robofon;5;Shop;Opening;1234340102007;",
                 {"0", "Shop", "Opening", "5", "1234340102007"}});
    // Here the ID code itself is turned into capitals, unlike the lower-case Robofon row above,
    // while ALARMCODE stays as received. Event 999 has no entry, so it is its own text and the
    // status text stays empty, but the fifth digit, 1, still brings the reset code "*".
    c.push_back({"ContactIdLowerCaseCode", TP::ContactID, cidFormat + "ABCD;Kiosk;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "abcd199901003"; },
                 {{"ALARMCODE", "abcd199901003"}, {"IDCODE", "ABCD"}, {"TRIDCODE", "Kiosk"},
                  {"TRTYPECODE", "999"}, {"RSTTYPECODE", "*"}, {"SIASTATUS", ""}},
                 "Robofon;1;Kiosk;999;abcd199901003;",
                 {"2", "Kiosk", "999", "1", "abcd199901003"}});
    // With the sender rule on, the caller's number takes the place of the alarm code and finds the
    // object, and the message moves to the free text. The ";" of the message stays in the stored
    // code here, so the expected day-file line contains it as well.
    c.push_back({"SmsSenderAsIdCode", TP::SMS, "FORMAT=1,10\r\n0701234567;Granny;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture&) {
                     a.ProtocolType = "GSM";
                     a.DefaultAlarmCode = "Help; me";
                     a.Originator = "0701234567";
                     p.m_UseSenderAsIDCode = true;
                 },
                 {{"ALARMCODE", "0701234567"}, {"ALARMCODETOSTORE", "Help; me"}, {"EXTRATEXT", "Help; me"},
                  {"TRIDCODE", "Granny"}, {"IDCODE", "0701234567"}},
                 "GSM;;Granny;;Help; me;0701234567",
                 {"0", "Granny", "", "", "Help; me"}});
    // Without the sender rule the message text is the alarm code. It matches no object, and unlike
    // an unknown Robofon code it leaves the object text empty instead of repeating the message
    // there.
    c.push_back({"SmsWithoutSenderRule", TP::SMS, "FORMAT=1,10\r\n0701234567;Granny;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) {
                     a.DefaultAlarmCode = "Help me";
                     a.Originator = "0701234567";
                 },
                 {{"ALARMCODE", "Help me"}, {"TRIDCODE", ""}, {"EXTRATEXT", "Help me"}},
                 "Robofon;;;;Help me;0701234567",
                 {"0", "", "", "", "Help me"}});
    // The type "AL" at position 5 is found and gives priority 3, but its text is not used: for
    // this kind both object and type text stay empty when the object is unknown. The pair 0,0 in
    // FORMAT means that the code has no priority part.
    c.push_back({"UntranslatedTextMessage", TP::Text, "FORMAT=1,4,0,0,5,2\r\n", "AL;3;Alarm text;\r\n", "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "9999AL hello"; },
                 {{"TRIDCODE", ""}, {"TRTYPECODE", ""}, {"EXTRATEXT", "9999AL hello"}, {"TRPRIO", "3"}},
                 "Robofon;3;;;9999AL hello;",
                 {"0", "", "", "3", "9999AL hello"}});
    // A caller without an object record gets the type and priority that the port keeps for unknown
    // callers. The priority is read as a number, so "05" becomes 5.
    c.push_back({"UnknownCallerId", TP::CLID, "FORMAT=1,10\r\n0709999999;Known;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture&) {
                     a.DefaultAlarmCode = "0701111111";
                     p.m_CLIdUnknownIDCodeAliveTestType = "77";
                     p.m_CLIdUnknownIDCodeAliveTestPrio = "05";
                 },
                 {{"TYPECODE", "77"}, {"TRTYPECODE", "77"}, {"TRPRIO", "5"}},
                 "Robofon;5;0701111111;77;0701111111;",
                 {"0", "0701111111", "77", "5", "0701111111"}});
    // The same port setting has no effect once the caller is known: the type code stays empty.
    c.push_back({"KnownCallerIdKeepsTranslation", TP::CLID, "FORMAT=1,10\r\n0709999999;Known;\r\n", "", "",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture&) {
                     a.DefaultAlarmCode = "0709999999";
                     p.m_CLIdUnknownIDCodeAliveTestType = "77";
                 },
                 {{"TRIDCODE", "Known"}, {"TYPECODE", ""}},
                 "Robofon;;Known;;0709999999;",
                 {"0", "Known", "", "", "0709999999"}});
    // A translated priority of -1 gives status 5 on arrival, so this row is looked for in the list
    // of acknowledged alarms. The other rows check the list of open ones.
    c.push_back({"LogOnlyPriorityClosesAtOnce", TP::Robofon, kObjects, kTypes, "",
                 [](AppendAlarmArgs& a, cPort&, ProcessingFixture&) { a.DefaultAlarmCode = "1234303"; },
                 {{"TRPRIO", "-1"}, {"STATUS", "5"}},
                 "Robofon;-1;Main Street 1;Log only;1234303;",
                 {"5", "Main Street 1", "Log only", "-1", "1234303"}});
    // The free text is split at "|": stored code, protocol, a third part, type text and object
    // text. The 3 in third place does not become the priority, which is the port's 9. The alarm's
    // own free text is replaced by language text 1098.
    c.push_back({"ConfirmationSms", TP::SMS, "", "", "",
                 [](AppendAlarmArgs& a, cPort& p, ProcessingFixture& f) {
                     f.s().UnAssociatedResetEventsTimeout = 30;
                     a.IsAConfirmationSMS = true;
                     a.Originator = "0701";
                     a.ExtraText = "stored text|GSM|3|Fire|House";
                     p.m_DefaultNimbusAckSMSPrio = 9;
                 },
                 {{"STATUS", "4"}, {"TRPRIO", "9"}, {"EXTRATEXT", lang(1098)}, {"PROTOCOLTYPE", "GSM"},
                  {"ALARMCODETOSTORE", "stored text"}, {"TRTYPECODE", "Fire"}, {"TRIDCODE", "House"},
                  {"ORIGINATOR", "0701"}},
                 "GSM;9;House;Fire;stored text;0701",
                 {"4", "House", "Fire", "9", "stored text"}});
    return c;
}

// The setup runs last before the intake, because it may change the port, the event and the files
// that AppendAlarm reads. The event keeps the address of the port, so changes made through *p
// reach it.
TEST_P(IntakeTest, EventBecomesTranslatedStoredListedAlarm)
{
    const IntakeCase& c = GetParam();
    // Must be set before AppendAlarm lists the alarm. The order given here is also the order in
    // which the cells are read back and compared further down.
    columns("STATUS,TRIDCODE,TRTYPECODE,TRPRIO,NUMBER,ALARMCODETOSTORE");
    auto tr = translation("Site", c.idCodes, c.typeCodes, c.dataCodes);
    auto p = port("COM1", c.kind, {tr});
    AppendAlarmArgs a = event("", p.get(), c.kind);
    c.setup(a, *p, *this);
    AppendAlarm(a);

    // An assertion and not an expectation, because the next line dereferences the last alarm.
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const cAlarm& got = *last();
    for (const auto& [name, value] : c.expect)
        EXPECT_EQ(field(got, name), value) << name;

    // Its file holds the same record.
    const cAlarm back = stored(got);
    EXPECT_EQ(back.m_Status, got.m_Status);
    EXPECT_EQ(back.m_TranslatedIDCode, got.m_TranslatedIDCode);
    EXPECT_EQ(back.m_AlarmCodeToStore, got.m_AlarmCodeToStore);
    // Compares for exact equality, which works because the test's clock does not move between the
    // intake and this check.
    EXPECT_EQ(back.m_ArrivedTime, Now());

    // Its day-file line.
    const auto lines = dayLines();
    ASSERT_EQ(lines.size(), 1u);
    // The fixed head of the line depends on the fixture's clock, which stands at 10:00 on
    // 2024-03-15. A row that moved the clock in its setup would need another head.
    EXPECT_EQ(lines[0], "5;24-03-15;10:00:00 ;2024-03-15;10:00:00;" + c.dayLine);

    // Its row in the list its status selects.
    AlarmListModel& list = got.m_Status == Closed ? acked() : unacked();
    AlarmListModel& other = got.m_Status == Closed ? unacked() : acked();
    // An alarm must be in one list and not in both, so the other list has to be empty.
    EXPECT_EQ(other.rows(), 0);
    ASSERT_EQ(list.rows(), 1);
    // The row key is "K" and the alarm's file pointer. The alarm remembers the same key in
    // m_ListItem, so that its row can be found again; both have to change together.
    EXPECT_EQ(list.key(0), "K" + std::to_string(got.m_FilePointer));
    EXPECT_EQ(got.m_ListItem, list.key(0));
    std::vector<std::string> row = c.row;
    // NUMBER is the fifth column, hence index 4. It is the same for all rows because each test
    // starts with a new fixture and stores one alarm, so the table leaves it out.
    row.insert(row.begin() + 4, "0001");
    std::vector<std::string> cells;
    for (int column = 0; column < 6; ++column)
        cells.push_back(list.cell(0, column));
    EXPECT_EQ(cells, row);
    EXPECT_TRUE(s().RefreshListNumbers);
}

// The row names become parts of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Feeds, IntakeTest, ::testing::ValuesIn(intakeCases()),
                         [](const ::testing::TestParamInfo<IntakeCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------

// Texts longer than an alarm keeps: the alarm holds the start of what it
// would hold made from the whole texts (the code and the free text joined,
// trimmed at both ends, ";" made ":"), however the spaces fall around the
// cut.
struct LongTextCase {
    const char* name;
    int16_t kind;
    std::string code;
    std::string extra;
};

void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.name; }

class LongTextTest : public ProcessingFixture, public ::testing::WithParamInterface<LongTextCase> {};

// The lengths are computed from MaxAlarmText, so the cases still lie across the cut when the limit
// changes.
std::vector<LongTextCase> longTextCases()
{
    const size_t kept = MaxAlarmText;
    // Twice the limit puts a word behind the blanks surely past the cut. With a limit of 100,
    // "1234 word" takes 9 characters and "end" starts behind 209, so 91 blanks fill the kept text
    // and must stay. Without "end" the same blanks are the end of the text, and the result is just
    // "1234 word". An intake that cuts first and trims afterwards gets one of the two wrong.
    const std::string spaces(2 * kept, ' ');
    return {
        {"FreeTextPastTheCutWithSemicolons", TP::Robofon, "1234",
         std::string(kept, 'a') + ";b;" + std::string(kept, 'c')},
        {"SpacesAcrossTheCutThenAWordFarBehind", TP::Robofon, "1234", "word" + spaces + "end"},
        {"SpacesAcrossTheCutToTheEnd", TP::Robofon, "1234", "word" + spaces},
        {"CodeOfSpacesAndFreeTextWithSpacesFirst", TP::Robofon, "   ", "  " + std::string(kept + 9, 'x') + "  "},
        {"NoCodeAndFreeTextPastTheCut", TP::Robofon, "", std::string(kept + 1, 'y') + " z"},
        {"CodePastTheCut", TP::Robofon, std::string(kept + 5, '7'), "tail"},
        {"CodeWithSpacesAtItsEndPastTheCut", TP::Robofon, "12" + std::string(kept, ' '), "   tail  "},
        {"FreeTextOfSpacesOnly", TP::Robofon, "1234", spaces},
        {"UntranslatedTextMessage", TP::Text, "4711", "x;" + spaces + "y" + std::string(kept, 'z')},
    };
}

// Computes the expected texts the slow way, from the whole input, and compares them with what the
// intake kept.
TEST_P(LongTextTest, AlarmKeepsTheStartOfWhatTheWholeTextsMake)
{
    const LongTextCase& c = GetParam();
    auto p = port("COM1", c.kind, {translation("Site", "FORMAT=1,4\r\n1234;Main Street 1;\r\n")});
    AppendAlarmArgs a = event(c.code, p.get(), c.kind);
    a.ExtraText = c.extra;
    // The raw code is joined in the same way but is only cut, neither trimmed nor changed in its
    // semicolons, as the check below shows.
    a.RawAlarmCode = c.code + " " + c.extra;
    AppendAlarm(a);

    // The order matters: join, trim, replace, and cut last. For an empty code the joining blank is
    // itself at the start and is trimmed away.
    std::string whole = TrimSpaces(c.code + " " + c.extra);
    std::replace(whole.begin(), whole.end(), ';', ':');
    // substr returns the whole text when it is shorter than the limit, so short cases need no
    // branch.
    const auto kept = [](const std::string& text) { return text.substr(0, MaxAlarmText); };
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    const cAlarm& got = *last();
    EXPECT_EQ(got.m_AlarmCodeToStore, kept(whole));
    // For a text message that was not translated the free text is the whole stored text, code
    // included. For the other kind it is the received free text, cut but with its blanks and
    // semicolons.
    EXPECT_EQ(got.m_ExtraText, c.kind == TP::Text ? kept(whole) : kept(c.extra));
    EXPECT_EQ(got.m_RawAlarmCode, kept(a.RawAlarmCode));
    EXPECT_EQ(got.m_AlarmCode, kept(c.code));
    const cAlarm back = stored(got);
    // The record read back must be as long as the one in memory, so the cut has to be made before
    // the alarm is written.
    EXPECT_EQ(back.m_AlarmCodeToStore, got.m_AlarmCodeToStore);
    EXPECT_EQ(back.m_ExtraText, got.m_ExtraText);
}

INSTANTIATE_TEST_SUITE_P(Cuts, LongTextTest, ::testing::ValuesIn(longTextCases()),
                         [](const ::testing::TestParamInfo<LongTextCase>& i) { return std::string(i.param.name); });

class TranslationWalkTest : public ProcessingFixture {};

// The first translation's padding makes "000123" of "123", and this is what the second one gets.
// If the second used its own padding, 8 characters of '9' (character code 57), it would cut
// "999991" from "99999123" and miss its record.
TEST_F(TranslationWalkTest, FirstTranslationPadsForAllAndSecondFindsObject)
{
    auto t1 = translation("First", "FORMAT=1,6\r\nPADDING=6,48\r\n999999;Other;\r\n", "01;1;One;\r\n");
    auto t2 = translation("Second", "FORMAT=1,6\r\nPADDING=8,57\r\n000123;Found;\r\n", "");
    auto p = port("COM1", TP::Robofon, {t1, t2});
    AppendAlarm(event("123", p.get(), TP::Robofon));
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->m_IdCode, "000123");
    EXPECT_EQ(last()->m_TranslatedIDCode, "Found");
    EXPECT_EQ(last()->m_TranslationFile, "Second");
    EXPECT_TRUE(last()->m_TranslationIsOk);
}

// No translation has an object 9999, so the walk goes to the end and the last translation stays in
// charge: its name and its text for type 01 are used, "Six" and not "One". m_TranslationIsOk stays
// false although the type was found, since the object decides.
TEST_F(TranslationWalkTest, NoTranslationKnowsCodeLastOneNamed)
{
    auto t1 = translation("First", "FORMAT=1,4,0,0,5,2\r\n", "01;1;One;\r\n");
    auto t2 = translation("Second", "FORMAT=1,4,0,0,5,2\r\n", "01;6;Six;\r\n");
    auto p = port("COM1", TP::Robofon, {t1, t2});
    AppendAlarm(event("999901", p.get(), TP::Robofon));
    EXPECT_EQ(last()->m_TranslationFile, "Second");
    EXPECT_EQ(last()->m_TranslatedTypeCode, "Six");
    EXPECT_FALSE(last()->m_TranslationIsOk);
}

// A null port is a legal input. The forced type code is taken as it is, and nothing is cut from
// "ABC" as an ID code.
TEST_F(TranslationWalkTest, EventWithoutPortUsesDefaultTranslationAndForcedType)
{
    AppendAlarmArgs a = event("ABC", nullptr, 0);
    a.ForcedTypeCode = "42";
    AppendAlarm(a);
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->m_TypeCode, "42");
    EXPECT_EQ(last()->m_IdCode, "");
    EXPECT_EQ(last()->m_PortDescription, "");
    EXPECT_EQ(last()->m_ArrivedTime, Now());  // port-less alarms still get their arrival time
}

// The object's text is read from a file named after the ID code, in a folder named after the
// translation. The first line is taken without its line end.
TEST_F(TranslationWalkTest, ObjectInformationFirstLine)
{
    auto tr = translation("Site", "FORMAT=1,4\r\n1234;Main;\r\n");
    dir.write("Information/Site/1234.TXT", "first line\r\nsecond\r\n");
    auto p = port("COM1", TP::Robofon, {tr});
    AppendAlarm(event("1234", p.get(), TP::Robofon));
    EXPECT_EQ(last()->m_ObjectInformation, "first line");
}

// The account is used as a folder name, so it must not be able to lead elsewhere. Taken literally,
// ".." would reach Information/Zones.SIA and "../SIA/x" would reach the file in SIA/x, and the
// zone would read "Escaped". With the account refused, the zone keeps its number 012.
TEST_F(TranslationWalkTest, ReceivedCodeNeverLeavesItsFolder)
{
    // An SIA account that tries to climb out of Information/SIA.
    auto tr = translation("Site", "FORMAT=1,10\r\n", "");
    dir.write("Information/Zones.SIA", "[General]\r\n012=Escaped\r\n");
    dir.write("Information/SIA/x/Zones.SIA", "[General]\r\n012=Escaped\r\n");
    auto p = port("COM1", TP::SIA, {tr});
    for (const char* account : {"..", "x/..", "../SIA/x"}) {
        AppendAlarmArgs a = event("BA012", p.get(), TP::SIA);
        a.ObjectID = account;
        a.SIABlockType = "N";
        AppendAlarm(a);
        EXPECT_EQ(last()->m_SIAAddress, "012") << account;
    }
    // The refusal must also leave a trace in the log, so that a missing zone text can be
    // explained.
    EXPECT_NE(logText().find("cannot be used in a file path"), std::string::npos);
}

// Normally an ID code without a record becomes its own object text. An event whose type equals
// SIADecodeErrorType is the exception: m_IdCode is still "1234", but the object text stays empty.
TEST_F(TranslationWalkTest, SiaDecodeErrorKeepsObjectTextEmpty)
{
    s().SIADecodeErrorType = 66;
    auto p = port("COM1", TP::Robofon, {});  // no SIA translation: nothing recuts the ID code
    AppendAlarmArgs a = event("garbage", p.get(), TP::SIA);
    a.ProtocolType = "Orvane";
    a.ObjectID = "1234";
    a.DefaultType = 66;
    AppendAlarm(a);
    EXPECT_EQ(last()->m_TranslatedIDCode, "");
    EXPECT_EQ(last()->m_IdCode, "1234");
}

// ---------------------------------------------------------------------------
// Caller-id rules of the object match.

struct CallerIdCase {
    const char* name;
    bool acceptFlag;  // field 7 of both records
    std::string originator;
    std::string expected;  // object name, or the ID code when none matched
};

void PrintTo(const CallerIdCase& c, std::ostream* os) { *os << c.name; }

class CallerIdTest : public ProcessingFixture, public ::testing::WithParamInterface<CallerIdCase> {};

// Both records share the ID code 7000 and differ in the caller number behind the slash. With the
// flag set, originator "B" passes over the first record and takes ObjB, and "C" matches neither,
// so the code 7000 remains. Without the flag the number is not compared, and "C" gets the first
// record.
TEST_P(CallerIdTest, MatchesByOriginator)
{
    const CallerIdCase& c = GetParam();
    // Turns on the comparison with the caller's number that all cases rely on.
    s().MatchCLIDIfExisting = true;
    const std::string flag = c.acceptFlag ? "1" : "0";
    auto tr = translation("Site", "FORMAT=1,4\r\n7000/A;ObjA;;;;;;" + flag + ";\r\n7000/B;ObjB;;;;;;" + flag + ";\r\n");
    auto p = port("COM1", TP::Robofon, {tr});
    AppendAlarmArgs a = event("7000", p.get(), TP::Robofon);
    a.Originator = c.originator;
    AppendAlarm(a);
    EXPECT_EQ(last()->m_TranslatedIDCode, c.expected);
}

// The last case sends language text 1060 as the originator. Such a call can match only a record
// without a caller number, and both records here have one, so the result is the bare code.
INSTANTIATE_TEST_SUITE_P(
    Rules, CallerIdTest,
    ::testing::Values(CallerIdCase{"SecondByOwnNumber", true, "B", "ObjB"},
                      CallerIdCase{"StrangerMatchesNone", true, "C", "7000"},
                      CallerIdCase{"NoNumberMatchesNone", true, "", "7000"},
                      CallerIdCase{"WithoutFlagStrangerTakesFirst", false, "C", "ObjA"},
                      CallerIdCase{"HiddenNumberNeedsObjectWithoutNumber", true, lang(1060), "7000"}),
    [](const ::testing::TestParamInfo<CallerIdCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Service modes and test priorities.

class RulesTest : public ProcessingFixture {
protected:
    // Returns the object that the translation itself holds, not a copy. The tests change it
    // directly before an event and see in it what the intake changed.
    std::shared_ptr<cIDCode> object(const std::shared_ptr<cTranslate>& tr, const std::string& id)
    {
        return tr->FindIdCode(id);
    }
};

// Runs one event through each service mode with its period before, around or behind the current
// time. Dates count in days, so t + 1 is this time tomorrow.
TEST_F(RulesTest, ServiceModesDecideStatus)
{
    auto tr = translation("Site", "FORMAT=1,4\r\n1234;Main;\r\n", "");
    auto obj = object(tr, "1234");
    auto p = port("COM1", TP::Robofon, {tr});
    const VbDate t = Now();
    // A begin of 0 goes with the modes that do not look at it. The last row has a running period
    // but the mode InUse, which shows that the period alone does not close an event.
    struct Row {
        int16_t mode;
        VbDate begin, end;
        int16_t status;
    } rows[] = {
        {LoggingOnly, 0, 0, Closed},
        {LoggingOnlyPeriod, t + 1, t + 2, New},    // period not begun
        {LoggingOnlyPeriod, t - 1, t + 1, Closed},
        {LoggingOnlyUntilEnd, 0, t + 1, Closed},
        {LoggingOnlyUntilEnd, 0, t - 1, New},      // period over
        {InUse, t - 1, t + 1, New},
    };
    // The same object is used in all rounds, so mode, begin and end are all set again each time;
    // otherwise a row would inherit the period of the row before.
    for (const Row& r : rows) {
        obj->m_ServiceMode = r.mode;
        obj->m_ServicePeriodBegin = r.begin;
        obj->m_ServicePeriodEnd = r.end;
        AppendAlarm(event("1234", p.get(), TP::Robofon));
        EXPECT_EQ(last()->m_Status, r.status) << "mode " << r.mode;
        // The time of the last event is noted even when the event is closed at once.
        EXPECT_EQ(obj->m_LastIncomingEvent, Now());
    }
}

// "12347" is ID 1234 with priority 7, the priority set to restart alive test 2. In the records, 60
// is the interval of alive test 1 in minutes and the 30 at the end that of alive test 2; object
// 5678 has no second interval.
TEST_F(RulesTest, AliveTest2PriorityRestartsTest2AndClosesEvent)
{
    s().AliveTest2ResetTimerPrio = 7;
    s().AliveTest2TypeReset = 55;
    auto tr = translation("Site", "FORMAT=1,4,5,1\r\n1234;Both;60;;;;;;;;30\r\n5678;OnlyOne;60;;;;;;;;\r\n",
                          "55;3;Test 2 restored;\r\n");
    auto both = object(tr, "1234");
    auto one = object(tr, "5678");
    auto p = port("COM1", TP::Robofon, {tr});

    // Read before the clock moves. If the event wrongly restarted alive test 1, its expiry would
    // move with the clock and the comparison below would fail.
    const VbDate exp1 = both->GetNextAliveTestExpirationTime(1);
    advance(600);
    AppendAlarm(event("12347", p.get(), TP::Robofon));
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(last()->m_Status, Closed);
    EXPECT_TRUE(IsTestAlarm(*last()));
    // Dates count in days, so 30 minutes are 30/1440. The tolerance of 1e-6 days is less than a
    // tenth of a second and allows for rounding.
    EXPECT_NEAR(both->GetNextAliveTestExpirationTime(2), Now() + 30.0 / 1440, 1e-6);
    EXPECT_EQ(both->GetNextAliveTestExpirationTime(1), exp1);  // alive test 1 not restarted

    // An expired alive test 2: its reset event comes first.
    both->m_AliveTest2IntervalHasExceeded = true;
    AppendAlarm(event("12347", p.get(), TP::Robofon));
    // One event adds two alarms here: the generated reset at index 1 and the event itself at index
    // 2.
    ASSERT_EQ(s().AlarmCollection.size(), 3u);
    EXPECT_EQ(s().AlarmCollection[1]->m_TypeCode, "55");
    EXPECT_EQ(s().AlarmCollection[1]->m_TranslatedTypeCode, "Test 2 restored");
    EXPECT_EQ(s().AlarmCollection[2]->m_Status, Closed);
    EXPECT_FALSE(both->m_AliveTest2IntervalHasExceeded);

    // Without alive test 2 the same priority restarts alive test 1.
    AppendAlarm(event("56787", p.get(), TP::Robofon));
    // The fallback to alive test 1 restarts the timer but does not close the event, unlike the
    // case with alive test 2.
    EXPECT_EQ(last()->m_Status, New);
    EXPECT_NEAR(one->GetNextAliveTestExpirationTime(1), Now() + 60.0 / 1440, 1e-6);
}

// The value 9999 switches the rule off and is not compared as a priority. The event carries
// exactly the priority 9999, from FORMAT position 5 with length 4, and must still arrive as an
// ordinary new alarm.
TEST_F(RulesTest, AliveTest2PriorityOffWith9999)
{
    s().AliveTest2ResetTimerPrio = 9999;
    auto tr = translation("Site", "FORMAT=1,4,5,4\r\n1234;Both;60;;;;;;;;30\r\n", "");
    auto p = port("COM1", TP::Robofon, {tr});
    AppendAlarm(event("12349999", p.get(), TP::Robofon));
    EXPECT_EQ(last()->m_Status, New);
    EXPECT_FALSE(IsTestAlarm(*last()));
}

// The first event after a failed alive test shows that the object is alive again, so a reset event
// is generated and stored ahead of it. Its type comes from the port, here 99.
TEST_F(RulesTest, ExpiredAliveTestGeneratesResetBeforeTheEvent)
{
    auto tr = translation("Site", "FORMAT=1,4,0,0,5,2\r\n1234;Main;60;\r\n",
                          "10;2;Alarm;\r\n99;5;Alive test restored;\r\n");
    auto obj = object(tr, "1234");
    auto p = port("COM1", TP::Robofon, {tr});
    p->m_CLIdTranslatedDefaultAliveTestTypeReset = "99";
    obj->m_AliveTestIntervalHasExceeded = true;

    AppendAlarm(event("123410", p.get(), TP::Robofon));
    ASSERT_EQ(s().AlarmCollection.size(), 2u);
    const cAlarm& reset = *s().AlarmCollection[0];
    // FORMAT puts the ID at 1 to 4 and the type at 5 to 6, so ID "1234" and type "99" make
    // "123499".
    EXPECT_EQ(reset.m_AlarmCode, "123499");  // generated code at the translation's positions
    EXPECT_EQ(reset.m_TypeCode, "99");
    EXPECT_EQ(reset.m_TranslatedTypeCode, "Alive test restored");
    EXPECT_EQ(reset.m_TranslatedIDCode, "Main");
    EXPECT_EQ(reset.m_PortDescription, "");
    // The order in the collection and the order of the numbers differ: the reset stands first but
    // has the higher number. Code that sorts by number sees the event before its reset.
    EXPECT_GT(reset.m_AlarmId, s().AlarmCollection[1]->m_AlarmId);  // numbered after the event
    EXPECT_EQ(s().AlarmCollection[1]->m_TranslatedTypeCode, "Alarm");
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);

    // The first event cleared the flag, so this one adds a single alarm and the total is 3.
    AppendAlarm(event("123410", p.get(), TP::Robofon));
    EXPECT_EQ(s().AlarmCollection.size(), 3u);  // no second reset
}

// An event that ends its object's failed alive test (1 by any event, 2 by
// the priority that restarts it) tells the journal at once, with the number
// and time its reset gets: a start after a kill keeps the test ended exactly
// when that reset was stored.
TEST_F(RulesTest, EndingAFailedAliveTestIsJournalledWithItsResetAtOnce)
{
    s().AliveTest2ResetTimerPrio = 7;
    s().AliveTest2TypeReset = 55;
    auto tr = translation("Site", "FORMAT=1,4,5,1\r\n1234;Main;60;;;;;;;;30\r\n",
                          "55;3;Test 2 restored;\r\n99;5;Alive test restored;\r\n2;2;Alarm;\r\n");
    auto obj = object(tr, "1234");
    auto p = port("COM1", TP::Robofon, {tr});
    p->m_CLIdTranslatedDefaultAliveTestTypeReset = "99";
    // A pointer to member lets the same steps run for both flags. Priority 2 in "12342" is an
    // ordinary event, while priority 7 in "12347" is the one that restarts alive test 2.
    struct Row {
        const char* name;
        bool cIDCode::*flag;
        const char* event;
        const char* resetType;
    };
    for (const Row& r : {Row{"alive test 1", &cIDCode::m_AliveTestIntervalHasExceeded, "12342", "99"},
                         Row{"alive test 2", &cIDCode::m_AliveTest2IntervalHasExceeded, "12347", "55"}}) {
        SCOPED_TRACE(r.name);
        // Pending changes are written out first and the journal is deleted afterwards. The other
        // way round, old changes could appear in the new journal, and the check on how it starts
        // would see them.
        WriteObjectStateChanges();
        DeleteFile(dir.path() + "Data/Site.LastEvents.journal");
        (*obj).*r.flag = true;
        const size_t before = s().AlarmCollection.size();
        AppendAlarm(event(r.event, p.get(), TP::Robofon));
        EXPECT_FALSE((*obj).*r.flag);
        // The reset is looked for by its type among the alarms added in this round, so the test
        // does not depend on its position.
        const cAlarm* reset = nullptr;
        for (size_t i = before; i < s().AlarmCollection.size(); ++i)
            if (s().AlarmCollection[i]->m_TypeCode == r.resetType)
                reset = s().AlarmCollection[i].get();
        ASSERT_NE(reset, nullptr);
        const std::string journal = dir.read("Data/Site.LastEvents.journal");
        // The entry must carry the number and time of the reset that was really stored, because
        // these are what tie the end of the test to that alarm.
        EXPECT_TRUE(journal.starts_with("!" + std::to_string(reset->m_AlarmId) + ";" +
                                        FormatStamp14(reset->m_TimeStamp) + ";"))
            << journal;
        EXPECT_NE(journal.find(";1234;"), std::string::npos) << journal;
    }
}

// An event whose sender gives it again is refused when it cannot be stored;
// the reset event it generates was taken with it and is held to be written.
TEST_F(RulesTest, GeneratedResetOfARefusedEventIsHeldNotRefused)
{
    auto tr = translation("Site", "FORMAT=1,4,0,0,5,2\r\n1234;Main;60;\r\n",
                          "10;2;Alarm;\r\n99;5;Alive test restored;\r\n");
    auto obj = object(tr, "1234");
    auto p = port("COM1", TP::Robofon, {tr});
    p->m_CLIdTranslatedDefaultAliveTestTypeReset = "99";
    obj->m_AliveTestIntervalHasExceeded = true;
    // A file where the alarm files' folder belongs: nothing can be stored.
    ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data/Events")).removeRecursively());
    dir.write("Data/Events", "not a folder");

    AppendAlarmArgs resent = event("123410", p.get(), TP::Robofon);
    resent.MayBeRefused = true;
    EXPECT_EQ(AppendAlarm(resent), IntakeAnswer::Refused) << "the event alone refused";
    // The refused event leaves no alarm behind, because its sender gives it again. The reset has
    // no sender that could repeat it, so it stays in memory, marked as still to be written.
    ASSERT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_EQ(s().AlarmCollection[0]->m_TypeCode, "99");
    EXPECT_TRUE(s().AlarmCollection[0]->m_Files.toBeWritten) << "the generated reset held to be written";
}

// An event of the type set in AliveTest2Type reports that alive test 2 failed. It is no sign of
// life from the object, so the failed alive test 1 stays failed and no reset is generated.
TEST_F(RulesTest, AliveTest2EventDoesNotResetAliveTest1)
{
    s().AliveTest2Type = 12;
    auto tr = translation("Site", "FORMAT=1,4,0,0,5,2\r\n1234;Main;60;\r\n", "");
    auto obj = object(tr, "1234");
    auto p = port("COM1", TP::Robofon, {tr});
    p->m_CLIdTranslatedDefaultAliveTestTypeReset = "99";
    obj->m_AliveTestIntervalHasExceeded = true;
    AppendAlarmArgs a = event("1234", p.get(), TP::Robofon);
    a.DefaultType = 12;  // as the supervision raises it
    AppendAlarm(a);
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_TRUE(obj->m_AliveTestIntervalHasExceeded);
}

// "x9" cannot serve as a type code, so there is no reset event to generate. The failed test ends
// nevertheless, so the next event does not try again.
TEST_F(RulesTest, NoResetWithoutUsablePortText)
{
    auto tr = translation("Site", "FORMAT=1,4,0,0,5,2\r\n1234;Main;60;\r\n", "");
    auto obj = object(tr, "1234");
    auto p = port("COM1", TP::Robofon, {tr});
    p->m_CLIdTranslatedDefaultAliveTestTypeReset = "x9";
    obj->m_AliveTestIntervalHasExceeded = true;
    AppendAlarm(event("123410", p.get(), TP::Robofon));
    EXPECT_EQ(s().AlarmCollection.size(), 1u);
    EXPECT_FALSE(obj->m_AliveTestIntervalHasExceeded);  // cleared all the same
}

// The object record itself can name a reset code, here 5678. The event then waits for that code,
// without a type code being involved.
TEST_F(RulesTest, ResetCodeMakesEventWait)
{
    auto tr = translation("Site", "FORMAT=1,4\r\n1234;Main;;;;;;;;5678;\r\n", "");
    auto p = port("COM1", TP::Robofon, {tr});
    AppendAlarm(event("1234", p.get(), TP::Robofon));
    EXPECT_EQ(last()->m_ResetIdCode, "5678");
    EXPECT_EQ(last()->m_Status, WaitingForReset);
}

// ---------------------------------------------------------------------------
// XML field mapping.

class XmlMappingTest : public ProcessingFixture {};

// The file is named after the port, and its sections after the protocol. "[receiver][code]" gives
// "R12A1" in place of the received code before translation, so FORMAT can cut it into "R12" and
// "A1". The second section is applied to the translated alarm: "[text:0-4]!" takes characters 0 to
// 4 inclusive, which gives "Hello!", and the empty Customer key overwrites the "Cust" of the
// object record.
TEST_F(XmlMappingTest, MapsPresentKeysBeforeAndAfterTranslation)
{
    dir.write("Settings/XML1.ini",
              "[General]\r\nPortType=TCPS\r\n"
              "[SOSAccessV4_BeforeTranslation]\r\nAlarmCode=[receiver][code]\r\nParseTimeStampFromXML=1\r\n"
              "[SOSAccessV4_AfterTranslation]\r\nExtraText=[text:0-4]!\r\nCustomer=\r\n");
    auto tr = translation("Site", "FORMAT=1,3,0,0,4,2\r\nR12;Receiver 12;;;;;Cust;\r\n", "A1;6;Assault;\r\n");
    auto p = port("XML1", TP::SOSXMLv4, {tr});
    AppendAlarmArgs a = event("ignored", p.get(), TP::SOSXMLv4);
    a.XMLDocument = "<alarm><receiver>R12</receiver><code>A1</code><text>Hello world</text>"
                    "<TransmitterTime>2024-02-01 08:09:10</TransmitterTime></alarm>";
    // Looks like a placeholder, but it is received text and not a mapping. Since no key maps the
    // originator, it must not be expanded.
    a.Originator = "[caller]";
    AppendAlarm(a);
    const cAlarm& got = *last();
    EXPECT_EQ(got.m_AlarmCode, "R12A1");
    EXPECT_EQ(got.m_TranslatedIDCode, "Receiver 12");
    EXPECT_EQ(got.m_TranslatedTypeCode, "Assault");
    EXPECT_EQ(got.m_ExtraText, "Hello!");
    EXPECT_EQ(got.m_Customer, "");            // present and empty
    EXPECT_EQ(got.m_Originator, "[caller]");  // absent key: received text kept as it came
    EXPECT_EQ(got.m_TimeStamp, DateSerial(2024, 2, 1) + TimeSerial(8, 9, 10));
}

// Three ways to get no time from the document: parsing is off, the element is absent, or its text
// is not a date. In each the alarm gets the time of processing, not the event's own AlarmTime,
// which is set to the year 2000 so that a mix-up shows.
TEST_F(XmlMappingTest, TimeStampOfProcessingWhenNotParsed)
{
    struct Row {
        const char* value;
        const char* doc;
    } rows[] = {
        {"0", "<a><TransmitterTime>2024-02-01 08:09:10</TransmitterTime></a>"},
        {"1", "<a></a>"},
        {"1", "<a><TransmitterTime>yesterday at noon</TransmitterTime></a>"},
    };
    auto p = port("XML2", TP::VirtualReceiver, {});
    for (const Row& r : rows) {
        dir.write("Settings/XML2.ini",
                  std::string("[VirtualReceiver_BeforeTranslation]\r\nParseTimeStampFromXML=") + r.value + "\r\n");
        AppendAlarmArgs a = event("C", p.get(), TP::VirtualReceiver);
        a.AlarmTime = DateSerial(2000, 1, 1);
        a.XMLDocument = r.doc;
        AppendAlarm(a);
        EXPECT_EQ(last()->m_TimeStamp, Now()) << r.value << " " << r.doc;
    }
}

// No settings file is written for this port. The document has elements named like the bracketed
// words, so an intake that expanded placeholders without a mapping section would put "1" and "NO"
// in their place.
TEST_F(XmlMappingTest, WithoutSectionNothingChanges)
{
    auto p = port("XML3", TP::MultiComXML, {});
    AppendAlarmArgs a = event("[code]", p.get(), TP::MultiComXML);
    a.ExtraText = "text with [brackets]";
    a.XMLDocument = "<x><code>1</code><brackets>NO</brackets></x>";
    AppendAlarm(a);
    EXPECT_EQ(last()->m_AlarmCode, "[code]");
    EXPECT_EQ(last()->m_ExtraText, "text with [brackets]");
}

} // namespace
} // namespace orvane::test
