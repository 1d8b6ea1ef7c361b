// Port settings files become port objects; translation lists of a port.
#include "PortsFixture.h"

#include "alarms/translation/cTranslate.h"

#include <sys/stat.h>

namespace orvane::test {
namespace {

// Writes port settings files into the fixture's temporary folder, lets cPort::InitializePort read
// them and checks the resulting fields, refusals and file permissions. No port is opened here.
// Tests that need the station to know a port go through addPort, which registers it in
// PortCollection; the others use a cPort of their own that is never registered. Translation lists
// are a second step: they are filled by ReLoadPortTranslations after the port has been set up.
class PortSettingsTest : public PortsFixture {};

// The file sets only type, number and setting; every other value expected below is what the port
// takes when its key is missing.
TEST_F(PortSettingsTest, DefaultsOfASerialPort)
{
    // Set before the port is read, because it takes the station's codes over when its own file
    // names none.
    s().TestTelegramAlarmCode = "TT01";
    s().TestTelegramRestoreCode = "TT00";
    writePort("Port1", "PortType=rs232\r\nPortNumber=3\r\nPortSetting=9600,N,8,1\r\n");
    // The two clock readings bracket the set-up, so the time the port stamps itself with can be
    // checked without fixing the clock.
    const VbDate before = Now();
    cPort* p = addPort("Port1");
    const VbDate after = Now();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_PortName, "Port1");
    EXPECT_EQ(p->m_PortDescription, "Port1");
    EXPECT_EQ(p->m_PortType, PortType::RS232);
    EXPECT_EQ(p->m_PortNumber, 3);
    EXPECT_EQ(p->m_PortSetting, "9600,N,8,1");
    EXPECT_EQ(p->m_MessageFormat, 0);
    EXPECT_EQ(p->m_MessageFormatAsText, "Robofon (RBM600)");
    EXPECT_TRUE(p->m_IsFramedFormat);
    EXPECT_EQ(p->m_SetTimeInterval, -1);
    EXPECT_EQ(p->m_HTTPGetInterval, 5);
    EXPECT_EQ(p->m_RBM600ExportRetries, 5);
    EXPECT_EQ(p->m_RBM600ExportTimeout, 1);
    EXPECT_EQ(p->m_AutoPurgeBufferTime, 5000);
    EXPECT_EQ(p->m_TestTelegramInterval, -1);
    EXPECT_EQ(p->m_TestTelegramAlarmCode, "TT01");
    EXPECT_EQ(p->m_TestTelegramRestoreCode, "TT00");
    EXPECT_TRUE(p->m_WrapWithSTXETX);
    EXPECT_TRUE(p->m_ParseNumericIDCodeFieldUsingSpace);
    EXPECT_TRUE(p->m_RequireNumericIdCode);
    EXPECT_TRUE(p->m_MLR2QualifierAsNumber);
    EXPECT_EQ(p->m_DefaultCountryCode, "0046");
    EXPECT_EQ(p->m_GoogolTextLimit, 120);
    EXPECT_EQ(p->m_POP3Interval, 30000);
    EXPECT_EQ(p->m_POP3ConnectionTimeout, 15000);
    // One slot more than the maximum number of messages, as in the case below where
    // POP3MaxMessages=3 gives 4; 11 therefore means a default maximum of 10.
    EXPECT_EQ(p->m_POP3MessageSlots.size(), 11u);
    EXPECT_EQ(p->m_SubjectFilter, "*");
    EXPECT_EQ(p->m_CLIdUnknownIDCodeAliveTestType, "00");
    EXPECT_EQ(p->m_CLIdTranslatedSIAAliveTestType, "99");
    EXPECT_EQ(p->m_DefaultPrio, -1);
    EXPECT_EQ(p->m_DefaultNimbusAckSMSPrio, 1);
    EXPECT_EQ(p->m_SMSCrLfReplaceCharacter, 9);
    EXPECT_EQ(p->m_TextCrLfReplaceCharacter, 32);
    EXPECT_EQ(p->m_CommObjectIndex, 0);
    ASSERT_NE(p->m_MD5, nullptr);
    // Five seconds after the port was read, by the station's own clock.
    EXPECT_GE(p->m_LastClockSetTime, before + 5.0 / 86400.0 - 1e-9);
    // VbDate counts in days, so 5.0 / 86400.0 is five seconds; the 1e-9 days, about 0.09 ms,
    // absorb rounding in the floating-point sums.
    EXPECT_LE(p->m_LastClockSetTime, after + 5.0 / 86400.0 + 1e-9);
}

// One key at a time and the field it lands in.
struct KeyCase {
    const char* name;
    std::string general;
    // Gets the port after it has been set up from the case's file and makes its own expectations
    // on it.
    std::function<void(const cPort&)> check;
};

TEST_F(PortSettingsTest, KeyConversions)
{
    // The type has to be there in each case, since a port without one is refused; a case adds only
    // the keys it is about.
    const std::string base = "PortType=TCPC\r\n";
    // Several fields hold another unit than their key. The clock interval goes from minutes to
    // seconds (2 gives 120) but -1 passes unchanged, and the purge time from seconds to
    // milliseconds (0.5 gives 500). The export timeout goes from milliseconds to whole seconds,
    // halves to the even number: 1.5 and 2.5 both give 2, and 0.4 gives 0. Country codes lose
    // their leading zeros and get 00 in front, so 046 and 46 both give 0046. Replacement
    // characters outside 0 to 255 fall back to the default. On format 3 a test interval of 5 is
    // raised to 20, but 0 stays.
    std::vector<KeyCase> cases = {
        {"blank description gives the name", "PortDescription=   \r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_PortDescription, "P"); }},
        {"description trimmed", "PortDescription=  Front desk \r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_PortDescription, "Front desk"); }},
        {"non-numeric format is 0", "MessageFormat=abc\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_MessageFormatAsText, "Robofon (RBM600)"); }},
        {"GSM is a line format", "MessageFormat=3\r\n", [](const cPort& p) { EXPECT_FALSE(p.m_IsFramedFormat); }},
        {"Sur-Gard is framed", "MessageFormat=13\r\n",
         [](const cPort& p) {
             // Format 13 still has a name and a framing; the next number, 14, is refused in
             // RefusedPorts.
             EXPECT_TRUE(p.m_IsFramedFormat);
             EXPECT_EQ(p.m_MessageFormatAsText, "Sur-Gard (MLR2-DG)");
         }},
        {"test interval raised on GSM", "MessageFormat=3\r\nTestTelegramInterval=5\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_TestTelegramInterval, 20); }},
        {"test interval kept elsewhere", "MessageFormat=2\r\nTestTelegramInterval=5\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_TestTelegramInterval, 5); }},
        {"test interval 0 is off", "MessageFormat=3\r\nTestTelegramInterval=0\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_TestTelegramInterval, 0); }},
        {"clock minutes to seconds", "SetTimeInterval=2\r\n", [](const cPort& p) { EXPECT_EQ(p.m_SetTimeInterval, 120); }},
        {"clock -1 stays", "SetTimeInterval=-1\r\n", [](const cPort& p) { EXPECT_EQ(p.m_SetTimeInterval, -1); }},
        {"country code 046", "DefaultCountryCode=046\r\n", [](const cPort& p) { EXPECT_EQ(p.m_DefaultCountryCode, "0046"); }},
        {"country code 46", "DefaultCountryCode=46\r\n", [](const cPort& p) { EXPECT_EQ(p.m_DefaultCountryCode, "0046"); }},
        {"country code 0", "DefaultCountryCode=0\r\n", [](const cPort& p) { EXPECT_EQ(p.m_DefaultCountryCode, "00"); }},
        {"SMS replace 300", "SMSCrLfReplaceCharacter=300\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_SMSCrLfReplaceCharacter, 9); }},
        {"SMS replace -1", "SMSCrLfReplaceCharacter=-1\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_SMSCrLfReplaceCharacter, 9); }},
        {"SMS replace 13", "SMSCrLfReplaceCharacter=13\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_SMSCrLfReplaceCharacter, 13); }},
        {"text replace 256", "TextCrLfReplaceCharacter=256\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_TextCrLfReplaceCharacter, 32); }},
        {"HTTP interval needs the &", "HTTPGetInterval=9\r\n", [](const cPort& p) { EXPECT_EQ(p.m_HTTPGetInterval, 5); }},
        {"HTTP interval with &", "HTTPGetInterval&=9\r\n", [](const cPort& p) { EXPECT_EQ(p.m_HTTPGetInterval, 9); }},
        {"export timeout 1500", "RBM600ExportTimeout=1500\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_RBM600ExportTimeout, 2); }},
        {"export timeout 2500 to even", "RBM600ExportTimeout=2500\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_RBM600ExportTimeout, 2); }},
        {"export timeout 400", "RBM600ExportTimeout=400\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_RBM600ExportTimeout, 0); }},
        {"purge 0.5 s", "AutoPurgeBufferTime=0.5\r\n", [](const cPort& p) { EXPECT_EQ(p.m_AutoPurgeBufferTime, 500); }},
        {"number with trailing text", "PortNumber=12abc\r\n", [](const cPort& p) { EXPECT_EQ(p.m_PortNumber, 12); }},
        {"setting not trimmed", "PortSetting=host \r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_PortSetting.substr(0, 4), "host"); }},
        {"flags", "TimeStampFromRBM=1\r\nWrapWithSTXETX=0\r\nDOS7bitASCIItoISOLatin1=2\r\n",
         [](const cPort& p) {
             EXPECT_TRUE(p.m_TimeStampFromRBM);
             EXPECT_FALSE(p.m_WrapWithSTXETX);
             // The value 2 counts as set, so a flag is not limited to 0 and 1.
             EXPECT_TRUE(p.m_DOS7bitASCIItoISOLatin1);
         }},
        {"POP3 slots follow the maximum", "POP3MaxMessages=3\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_POP3MessageSlots.size(), 4u); }},
        {"port disable not read at start", "PortDisable=2031-01-01 00:00:00\r\n",
         [](const cPort& p) { EXPECT_EQ(p.m_PortDisable, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the same file for each case, so no key of an earlier case carries over.
        writePort("P", base + c.general);
        cPort port;
        // A refused port ends the test here, before check looks at fields that were never filled.
        ASSERT_TRUE(port.InitializePort("P"));
        c.check(port);
    }
}

TEST_F(PortSettingsTest, RefusedPorts)
{
    // The accepted formats run from 0 to 13, and the cases sit just outside both ends. For a drop
    // file the extension must be in the file name itself: the dot in C:\Drop.d\Alarm belongs to
    // the folder and does not count.
    struct Case {
        const char* name;
        std::string general;
    } cases[] = {
        {"unknown type", "PortType=COM\r\n"},
        {"missing type", "MessageFormat=2\r\n"},
        {"format 14", "PortType=TCPS\r\nMessageFormat=14\r\n"},
        {"format -1", "PortType=TCPS\r\nMessageFormat=-1\r\n"},
        {"drop file without extension", "PortType=FILE\r\nPortSetting=C:\\Drop\\Alarm\r\n"},
        {"drop file with dot only in folder", "PortType=FILE\r\nPortSetting=C:\\Drop.d\\Alarm\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePort("P", c.general);
        cPort port;
        EXPECT_FALSE(port.InitializePort("P"));
    }
    // A name without a settings file is refused with false, just like bad contents.
    cPort missing;
    EXPECT_FALSE(missing.InitializePort("NoSuchPort"));
    // The counterpart to the two refused drop files: with .txt added the same path is accepted, so
    // it was the extension that decided.
    writePort("P", "PortType=FILE\r\nPortSetting=C:\\Drop\\Alarm.txt\r\n");
    cPort file;
    EXPECT_TRUE(file.InitializePort("P"));
    EXPECT_EQ(logText(), "");  // refusals are silent
}

// A settings file that holds a credential, left readable by others by
// whoever wrote it: the port's reading makes it the station's user's alone,
// also where the port's dialogue never uses the credential (a modem whose
// set-up is off, an XML port before its first request). One without a
// credential is left as it is.
TEST_F(PortSettingsTest, ACredentialsFileIsKeptFromOtherUsers)
{
    struct Case {
        const char* name;
        std::string general;
        // Permission bits expected after the port has read the file: 0600 leaves it to its owner,
        // 0644 lets others read it.
        mode_t after;
    } cases[] = {
        {"XML password", "PortType=TCPS\r\nMessageFormat=9\r\nXMLPassword=letmein\r\n", 0600},
        {"modem PIN, set-up off", "PortType=TCPS\r\nMessageFormat=3\r\nPIN=1234\r\nInitInterval=0\r\n", 0600},
        {"mail password", "PortType=POP3\r\nMessageFormat=11\r\nPOP3Password=hunter2\r\n", 0600},
        {"no credential", "PortType=TCPS\r\nMessageFormat=9\r\nXMLPassword=\r\n", 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePort("P", c.general);
        const std::string file = dir.path() + "Settings/P.ini";
        // Has to come after writePort and before InitializePort. The case before leaves P.ini at
        // 0600, and without this a file that was never tightened could pass.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        cPort port;
        ASSERT_TRUE(port.InitializePort("P"));
        // Hides the fixture's member st, the station, for the rest of the loop body; the word
        // struct is needed because stat is also a function.
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask strips the file type from st_mode: a regular file's 0100600 becomes 0600.
        EXPECT_EQ(st.st_mode & 07777, c.after);
    }
}

TEST_F(PortSettingsTest, ControlElementsPerTypeAndTheirLimits)
{
    for (int i = 0; i < 17; ++i)
        writePort("S" + std::to_string(i), "PortType=RS232\r\nPortNumber=" + std::to_string(i + 1) + "\r\n");
    // The index is counted from 0 in the order the ports are added, so S0 to S15 use up the 16
    // places of the serial type.
    for (int i = 0; i < 16; ++i) {
        cPort* p = addPort("S" + std::to_string(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_CommObjectIndex, i);
    }
    EXPECT_EQ(addPort("S16"), nullptr);
    // The refusal must be logged once and name the refused port.
    EXPECT_EQ(count(logText(), text(1039) + " (" + text(1040) + " S16)"), 1u);

    for (const char* n : {"C1", "C2", "C3"})
        writePort(n, "PortType=TCPC\r\n");
    for (const char* n : {"L1", "L2"})
        writePort(n, "PortType=TCPS\r\n");
    // The types are added in mixed order on purpose of the count: each type numbers its own ports,
    // so L1 gets 0 although C1 already has 0, and the serial type being full does not matter.
    EXPECT_EQ(addPort("C1")->m_CommObjectIndex, 0);
    EXPECT_EQ(addPort("L1")->m_CommObjectIndex, 0);
    EXPECT_EQ(addPort("C2")->m_CommObjectIndex, 1);
    EXPECT_EQ(addPort("C3")->m_CommObjectIndex, 2);
    EXPECT_EQ(addPort("L2")->m_CommObjectIndex, 1);

    // SMTP uses no control but still counts to eight.
    for (int i = 0; i < 9; ++i)
        writePort("M" + std::to_string(i), "PortType=SMTP\r\n");
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(addPort("M" + std::to_string(i)), nullptr);
    EXPECT_EQ(addPort("M8"), nullptr);

    // An index alone is ambiguous: 1 belongs to S1, C2 and L2 alike, and the type decides which is
    // meant. An index not given out for that type finds nullptr.
    EXPECT_EQ(FindPortByCommObject(1, PortType::TCPS)->m_PortName, "L2");
    EXPECT_EQ(FindPortByCommObject(2, PortType::TCPC)->m_PortName, "C3");
    EXPECT_EQ(FindPortByCommObject(3, PortType::TCPC), nullptr);
}

TEST_F(PortSettingsTest, TranslationListsFollowTheTranslateSection)
{
    // Each name in the Translate section stands for a pair of files, which are put in place before
    // the lists are loaded.
    for (const char* n : {"A", "B", "C"}) {
        dir.write(std::string("Settings/") + n + ".IDCode", "");
        dir.write(std::string("Settings/") + n + ".TypeCode", "");
    }
    // The section follows the General keys in the same file. Going by the counts below, SIA fills
    // protocol 8, ContactID 12, SMS 17, CLID 23 and TM2-TAM2 35.
    writePort("P", "PortType=TCPS\r\n",
              "[Translate]\r\nSIA=A, B ,a\r\nContactID=A\r\nSMS=A,,B\r\nCLID=,A\r\nTM2-TAM2=C\r\n");
    cPort* p = addPort("P");
    ASSERT_NE(p, nullptr);
    // Setting up the port does not read the lists: until the first reload there are neither
    // protocol names nor translations.
    EXPECT_EQ(p->GetTranslationProtocolName(8), "");
    EXPECT_EQ(p->GetTranslationCollectionCount(8), 0);

    p->ReLoadPortTranslations(true);
    EXPECT_EQ(p->GetTranslationProtocolName(0), "Orvane");
    EXPECT_EQ(p->GetTranslationProtocolName(35), "TM2-TAM2");
    EXPECT_EQ(p->GetTranslationProtocolName(40), "MultiComXML");
    // "A, B ,a" gives two entries: names are trimmed, and the last one repeats A in another case.
    ASSERT_EQ(p->GetTranslationCollectionCount(8), 2);
    EXPECT_EQ(p->GetTranslationCollectionTranslation(8, 1)->m_FileName, "A");
    EXPECT_EQ(p->GetTranslationCollectionTranslation(8, 2)->m_FileName, "B");
    // Positions start at 1, so 3 is the first one past the end of a list of two and gives nullptr.
    EXPECT_EQ(p->GetTranslationCollectionTranslation(8, 3), nullptr);
    ASSERT_EQ(p->GetTranslationCollectionCount(12), 1);
    // The comparison is between pointers: two protocols that name A share one translation object,
    // so a change through one list shows in the other.
    EXPECT_EQ(p->GetTranslationCollectionTranslation(12, 1), p->GetTranslationCollectionTranslation(8, 1));
    EXPECT_EQ(p->GetTranslationCollectionCount(17), 1);  // the empty place ends the list
    EXPECT_EQ(p->GetTranslationCollectionCount(23), 0);  // a leading comma gives nothing
    EXPECT_EQ(p->GetTranslationCollectionCount(35), 1);
    // No key of the section belongs to protocol 1, so its list stays empty.
    EXPECT_EQ(p->GetTranslationCollectionCount(1), 0);

    writePort("P", "PortType=TCPS\r\n", "[Translate]\r\nSIA=B\r\n");
    // A reload replaces the lists instead of adding to them: protocol 8 goes from A and B to B
    // alone, and 12, whose key is gone from the file, from one entry to none.
    p->ReLoadPortTranslations(false);
    ASSERT_EQ(p->GetTranslationCollectionCount(8), 1);
    EXPECT_EQ(p->GetTranslationCollectionTranslation(8, 1)->m_FileName, "B");
    EXPECT_EQ(p->GetTranslationCollectionCount(12), 0);
    EXPECT_EQ(p->m_TranslationCollections[8].size(), 1u);  // the other name of the same lists
}

} // namespace
} // namespace orvane::test
