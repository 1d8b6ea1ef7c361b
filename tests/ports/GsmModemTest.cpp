// GSM modem ports against a scripted text-mode modem on a pseudo-terminal:
// the command/answer primitive, the set-up, the SMS poll of the SIM with its
// reading rules, caller ids, the alive probe, and a modem that is silent or
// answers ERROR.
#include "GsmModem.h"
#include "PortsFixture.h"

#include "foundation/Charsets.h"

#include <sys/stat.h>

namespace orvane::test {
namespace {

// Each test scripts a GsmModem, opens a port on its line with gsmPort(), runs the port with tick()
// and then compares the commands the modem received and the events raised. The station's clock
// stands still at the time set here until a test calls advance(), so times can be compared
// exactly, while waits for the modem run in real time.
class GsmModemTest : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        setNow(QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0)));
    }

    // A GSM port on COM5 = the modem's line. Keys in "more" win over the
    // defaults of the test (no set-up, no periodic poll, 1 s per command, no
    // pause between locations).
    cPort* gsmPort(GsmModem& modem, const std::string& more = {})
    {
        // Ports of an earlier call are closed before the collection lets go of them, so that a
        // test can call this repeatedly with a new modem on the same COM5 and the same port name.
        for (auto& p : s().PortCollection)
            p->ClosePort();
        s().PortCollection.clear();
        // The station knows only COM numbers; this entry leads COM5 to the slave side of the
        // pseudo-terminal.
        writeMainIni("[SerialDevices]\r\nCOM5=" + modem.device() + "\r\n");
        // The settings in "more" win because they come first and the first entry of a key counts.
        // Placed last, a PollInterval=10 would lose to the PollInterval=0 below and no poll would
        // start.
        writePort("Gsm", more + "PortType=RS232\r\nPortNumber=5\r\nPortSetting=9600,N,8,1\r\nMessageFormat=3\r\n"
                                "PortDescription=Modem\r\nCommandTimeout=1\r\nPauseBetweenEachPoll=0\r\n"
                                "InitInterval=0\r\nPollInterval=0\r\n");
        return addPort("Gsm");
    }

    // The port's tick of the port timer, and the modem dialogue it starts
    // to its end; false when the port is not open or the dialogue did not
    // end.
    bool tick(cPort* port)
    {
        // OpenPort() is also the periodic tick: on a port that is already open it counts down and
        // starts the set-up or poll that is due. Its result is kept until after pump(), so the
        // dialogue is run to its end even when the port reports that it is not open.
        const bool open = port->OpenPort();
        return pump([&] { return !port->ModemDialogueRunning(); }) && open;
    }

    // Both ends are included: reads(1, 4) gives four commands.
    static std::vector<std::string> reads(int from, int to)
    {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i)
            out.push_back("AT+CMGR=" + std::to_string(i));
        return out;
    }
};

// The mask has one bit per awaited answer: 1 for the first and 2 for the second, so both in one
// chunk give 3. The cancel answer sets it back to 0 even after a match. The awaited text includes
// its CR, which is why "ERROR: 5" does not match "ERROR\r".
TEST_F(GsmModemTest, CommandAnswerMatching)
{
    struct Case {
        const char* name;
        const char* answer;
        const char* rsp0;
        const char* rsp1;
        const char* rsp4;
        int16_t seconds;
        int16_t mask;
    };
    // A matching answer ends the wait at once: those cases are given a long
    // wait, which only a fault would run to its end.
    constexpr int16_t kLong = 30;
    const Case cases[] = {
        {"OK with the awaited CR", "\r\nOK\r\n", "OK\r", "ERROR\r", "", kLong, 1},
        {"ERROR with the awaited CR", "\r\nERROR\r\n", "OK\r", "ERROR\r", "", kLong, 2},
        {"ERROR followed by more matches nothing", "\r\nERROR: 5\r\n", "OK\r", "ERROR\r", "", 1, 0},
        {"answer in small letters", "\r\nok\r\n", "OK\r", "ERROR\r", "", kLong, 1},
        {"OK and ERROR in one chunk", "\r\nOK\r\nERROR\r\n", "OK\r", "ERROR\r", "", kLong, 3},
        {"the cancel answer clears the mask", "\r\nOK\r\n+CMS ERROR: 500\r\n", "OK\r", "", "CMS", 1, 0},
        {"no time to wait", "\r\nOK\r\n", "OK\r", "", "", 0, 0},
    };
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    // With echo on, the command itself would come back ahead of the scripted answer.
    modem.echo = false;
    cPort* port = gsmPort(modem);
    ASSERT_NE(port, nullptr);
    // Opens the port. Set-up and periodic poll are both off here, so no dialogue of the port's own
    // competes with the commands below.
    ASSERT_TRUE(tick(port));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pump([] { return false; }, 50);  // anything left over arrives now
        std::string answer = c.answer;
        // The lambda owns a copy of the answer and returns it for whatever command arrives.
        modem.custom = [answer](const std::string&) -> std::optional<std::string> { return answer; };
        const int64_t start = MonotonicMs();
        // Marks that the callback has not run yet; 0 would not do, as it is a valid result.
        int16_t mask = -1;
        int64_t took = 0;
        port->CommResponse("AT\r", c.rsp0, c.rsp1, "", "", c.seconds, c.rsp4, true, [&](int16_t m) {
            mask = m;
            took = MonotonicMs() - start;
        });
        // The limit lies 30 s beyond the command's own wait, so a late callback fails the time
        // checks below instead of ending the test here. The callback writes to locals of this
        // loop, so the loop must not go on before it has run.
        ASSERT_TRUE(pump([&] { return mask != -1; }, (c.seconds + 30) * 1000));
        EXPECT_EQ(mask, c.mask);
        // Without time to wait nothing is read, as the mask shows.
        if (c.seconds > 0 && c.mask == 0) {
            EXPECT_GE(took, c.seconds * 1000) << "the wait runs to its end";
        } else if (c.seconds > 0) {
            // For the 30 s cases this means under 10 s, far from both an immediate answer and a
            // wait run to its end.
            EXPECT_LT(took, c.seconds * 1000 / 3) << "the answer ends the wait";
        }
        EXPECT_TRUE(port->m_ExpectedResponse[0].empty());
    }
}

TEST_F(GsmModemTest, SetUpSendsItsCommandsInOrderAndKeepsThePinSecret)
{
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    // The number of the message centre must not contain the digits of the PIN, since the trace is
    // searched for them further down.
    cPort* port = gsmPort(modem, "PIN=1234\r\nInitString=ATE0\r\nSMSCNumber=+46705008999\r\nInitInterval=600\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT+CPIN=\"1234\"", "ATE0", "AT+CSCA=\"+46705008999\"",
                                                        "AT+CMGF=1", "AT+CSCS=\"8859-1\"", "AT+CSMP=17,169,0,240"}));
    // The countdown is in milliseconds: 600 s give 600000, and each tick takes off 1000, as the
    // 599000 below shows.
    EXPECT_EQ(port->m_GSMInitCountdown, 600000);

    const std::string trace = traceText();
    // The command must be in the trace, or the missing PIN in the next check would prove nothing.
    EXPECT_NE(trace.find("AT+CPIN="), std::string::npos);
    EXPECT_EQ(trace.find("1234"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() + "Settings/Gsm.ini").c_str(), &info), 0);
    // The settings file holds the PIN, so group and others may have no rights to it: mode 0600
    // passes, 0640 leaves 040 and fails.
    EXPECT_EQ(info.st_mode & 077, 0u);

    ASSERT_TRUE(tick(port));  // the next set-up is 600 s away
    EXPECT_EQ(modem.commands.size(), 6u);
    EXPECT_EQ(port->m_GSMInitCountdown, 599000);
}

// ERROR is an answer, and the set-up goes on after it. Silence ends it at the PIN or the init
// string, but not at AT+CMGF, after which the remaining commands are still sent.
TEST_F(GsmModemTest, SetUpGoesOnAfterAnErrorAndEndsWhenTheModemIsSilent)
{
    struct Case {
        const char* name;
        const char* settings;
        std::set<std::string> silentTo;
        std::set<std::string> errorTo;
        std::vector<std::string> sent;
    };
    // The cases keep only pointers into this string, so it has to outlive them.
    const std::string pin = "PIN=1234\r\nInitString=ATE0\r\nInitInterval=600\r\n";
    // AT+CSCA is absent because these settings name no SMSCNumber.
    const std::vector<std::string> all{"AT+CPIN=\"1234\"", "ATE0", "AT+CMGF=1", "AT+CSCS=\"8859-1\"",
                                       "AT+CSMP=17,169,0,240"};
    // The "AT" in the second case is a beginning shared by all the commands, so each of them gets
    // ERROR. In the last case InitInterval stays 0, and the PIN alone does not start a set-up.
    const std::vector<Case> cases = {
        {"ERROR to the PIN", pin.c_str(), {}, {"AT+CPIN"}, all},
        {"ERROR to everything", pin.c_str(), {}, {"AT"}, all},
        {"no answer to the PIN", pin.c_str(), {"AT+CPIN"}, {}, {"AT+CPIN=\"1234\""}},
        {"no answer to the init string", pin.c_str(), {"ATE0"}, {}, {"AT+CPIN=\"1234\"", "ATE0"}},
        {"no answer to text mode", pin.c_str(), {"AT+CMGF"}, {}, all},
        {"no PIN", "InitInterval=600\r\n", {}, {}, {"AT+CMGF=1", "AT+CSCS=\"8859-1\"", "AT+CSMP=17,169,0,240"}},
        {"no set-up", "PIN=1234\r\n", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GsmModem modem;
        ASSERT_TRUE(modem.ok());
        modem.silentTo = c.silentTo;
        modem.errorTo = c.errorTo;
        cPort* port = gsmPort(modem, c.settings);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(tick(port));
        EXPECT_EQ(modem.commands, c.sent);
        if (!c.sent.empty()) {
            EXPECT_EQ(port->m_GSMInitCountdown, 600000) << "the next set-up follows in any case";
        }
    }
}

// The port's tick does not wait for the modem: a silent modem is awaited in
// turns, later ticks leave its dialogue alone meanwhile, and a closing port
// or a stop ends the dialogue where it is.
TEST_F(GsmModemTest, TicksGoOnWhileASilentModemIsAwaitedAndAClosingPortEndsTheDialogue)
{
    struct Case {
        const char* name;
        bool stop;  // the station stops (as its shut-down does), or only the port closes
    };
    for (const Case& c : {Case{"the port closes", false}, Case{"the station stops", true}}) {
        SCOPED_TRACE(c.name);
        GsmModem modem;
        ASSERT_TRUE(modem.ok());
        modem.silent = true;
        cPort* port = gsmPort(modem, "CommandTimeout=1\r\nInitInterval=600\r\nPollInterval=10\r\n");
        ASSERT_NE(port, nullptr);
        // Calls OpenPort() directly, because tick() would pump until the dialogue has ended, and
        // this test needs it unfinished.
        ASSERT_TRUE(port->OpenPort());
        EXPECT_TRUE(port->ModemDialogueRunning()) << "the tick is over, the modem still awaited";
        ASSERT_TRUE(pump([&] { return !modem.commands.empty(); }));
        // Without PIN, init string and SMSC number, the text mode command is the first of the
        // set-up.
        EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT+CMGF=1"}));

        // A tick while the dialogue goes on leaves it alone.
        ASSERT_TRUE(port->OpenPort());
        // Both countdowns stay at 0 while the dialogue runs. A finished set-up would show 600000
        // here and a finished poll 10000.
        EXPECT_EQ(port->m_GSMInitCountdown, 0);
        EXPECT_EQ(port->m_GSMPollCountdown, 0);

        if (c.stop)
            s().ShuttingDown = true;
        port->ClosePort();
        EXPECT_FALSE(port->ModemDialogueRunning());
        EXPECT_TRUE(port->m_ExpectedResponse[0].empty());
        // The command's time is 1 s. Silence to AT+CMGF does not end a set-up, so a dialogue still
        // alive would send AT+CSCS within this pause.
        pump([] { return false; }, 1500);  // past the command's time
        EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT+CMGF=1"})) << "nothing more is sent";
        s().ShuttingDown = false;
    }
}

// The periodic poll goes through the whole range whatever it finds: location 9 is read although 3
// to 8 are empty. Each message is deleted right after it is read, before the next location.
TEST_F(GsmModemTest, PeriodicPollReadsEveryLocationAndDeletesTheStoredMessages)
{
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    modem.sim[2] = {"+46701234567", "123 Door open"};
    modem.sim[9] = {"+46707654321", "9 Fire"};
    cPort* port = gsmPort(modem, "PollInterval=10\r\nMinSIMIndex=1\r\nMaxSIMIndex=10\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));

    // A plain AT comes first, to find out whether the modem answers at all.
    std::vector<std::string> expected{"AT"};
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("AT+CMGR=" + std::to_string(i));
        if (i == 2 || i == 9)
            expected.push_back("AT+CMGD=" + std::to_string(i));
    }
    EXPECT_EQ(modem.commands, expected);
    EXPECT_TRUE(modem.sim.empty());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].DefaultAlarmCode, "123");
    EXPECT_EQ(events[1].DefaultAlarmCode, "9");
    EXPECT_EQ(events[1].ExtraText, "Fire");
    EXPECT_FALSE(port->m_GSMReadingSMS);
    EXPECT_EQ(port->m_GSMPollCountdown, 10000);

    ASSERT_TRUE(tick(port));  // the next poll is 10 s away
    EXPECT_EQ(modem.commands.size(), expected.size());
}

// A poll started by +CMTI begins at MinSIMIndex, not at the location the modem named, and gives up
// after EmptyLocationsToPoll empty locations in a row. Location 1 is empty, the message in 2
// starts the count afresh, and 3, 4 and 5 make the three that end the poll.
TEST_F(GsmModemTest, PollOnANewMessageIndicationStopsAfterEmptyLocationsInARow)
{
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    modem.sim[2] = {"+46701234567", "1 A"};
    modem.sim[9] = {"+46701234567", "2 B"};
    cPort* port = gsmPort(modem, "MinSIMIndex=1\r\nMaxSIMIndex=10\r\nEmptyLocationsToPoll=3\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    EXPECT_TRUE(modem.commands.empty()) << "no periodic poll";

    modem.unsolicited("+CMTI: \"SM\",2");
    // The line has to reach the port before the next tick, which starts a poll only if the flag is
    // set.
    ASSERT_TRUE(pump([&] { return port->m_GSMNewSMSIndicated; }));
    ASSERT_TRUE(tick(port));
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "AT+CMGR=1", "AT+CMGR=2", "AT+CMGD=2", "AT+CMGR=3",
                                                        "AT+CMGR=4", "AT+CMGR=5"}));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(modem.sim.count(9), 1u) << "location 9 waits for the next poll";
    // Cleared by the poll, otherwise each later tick would start another one.
    EXPECT_FALSE(port->m_GSMNewSMSIndicated);
}

// A leading number becomes the code and the rest extra text; without one the whole text is the
// code. Lines are joined by a tab, or by one blank when AdjustTabAndSpace is set. A '+' in front
// of the sender becomes 00, a national number stays as it is, and sender "00" counts as none.
// Empty text is an event only when it comes from a number. In the GSM alphabet 0x7B is ä, hence
// \xE4 in Latin-1.
TEST_F(GsmModemTest, StoredMessagesBecomeEventsByTheReadingRules)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* sender;
        const char* text;
        bool event;
        std::string code;
        std::string extra;
        std::string originator;
        std::string raw;
    };
    const std::vector<Case> cases = {
        {"number and words", "", "+46701234567", "123 Door open", true, "123", "Door open", "0046701234567",
         "123 Door open"},
        {"number and words, not split", "ParseNumericIDCodeFieldUsingSpace=0\r\n", "+46701234567", "123 Door open",
         true, "123 Door open", "", "0046701234567", "123 Door open"},
        {"two lines", "", "0701234567", "Fire\r\nZone 3", true, "Fire\tZone 3", "", "0701234567", "Fire\tZone 3"},
        {"two lines, tabs and spaces adjusted", "AdjustTabAndSpace=1\r\n", "0701234567", "Fire\r\n  Zone   3", true,
         "Fire Zone 3", "", "0701234567", "Fire Zone 3"},
        {"empty text from a number", "", "0701234567", "", true, "", "", "0701234567", ""},
        {"empty text from a name", "", "Operator", "", false, "", "", "", ""},
        {"sender 00", "", "00", "55 Smoke", true, "55", "Smoke", "", "55 Smoke"},
        {"GSM alphabet", "IA5toISOLatin1=1\r\n", "0701234567", "Larm \x7B", true, "Larm \xE4", "", "0701234567",
         "Larm \xE4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's list outlives the modem and port of a case, so it has to be emptied for
        // each.
        events.clear();
        GsmModem modem;
        ASSERT_TRUE(modem.ok());
        modem.sim[1] = {c.sender, c.text};
        cPort* port = gsmPort(modem, std::string(c.settings) + "PollInterval=10\r\nMaxSIMIndex=1\r\n");
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(tick(port));
        // A message that raises no event is deleted as well, or it would occupy its location for
        // good.
        EXPECT_EQ(modem.commandsStartingWith("AT+CMGD="), (std::vector<std::string>{"AT+CMGD=1"}));
        ASSERT_EQ(events.size(), c.event ? 1u : 0u);
        if (!c.event)
            continue;
        const AppendAlarmArgs& e = events[0];
        EXPECT_EQ(e.DefaultAlarmCode, c.code);
        EXPECT_EQ(e.ExtraText, c.extra);
        EXPECT_EQ(e.Originator, c.originator);
        EXPECT_EQ(e.RawAlarmCode, c.raw);
        EXPECT_EQ(e.ProtocolType, text(1038));
        EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::SMS);
        EXPECT_EQ(e.ObjectID, "");
        EXPECT_EQ(e.DefaultPrio, -1);
        EXPECT_EQ(e.DefaultType, -1);
        EXPECT_FALSE(e.IsAConfirmationSMS);
        // The alarm carries the station's time of reading, not the time stamp of March 2024 that
        // the modem reports with the message.
        EXPECT_DOUBLE_EQ(e.AlarmTime, Now());
    }
}

// When the delete fails, the message stays on the SIM and the next poll reads it again. The port
// remembers it in m_GSMUndeletedMessages, so the second reading only repeats the delete, and the
// entry goes once that succeeds.
TEST_F(GsmModemTest, MessageTheModemFailedToDeleteIsNotASecondEvent)
{
    for (const bool silentDelete : {false, true}) {
        SCOPED_TRACE(silentDelete ? "no answer to the delete" : "ERROR to the delete");
        events.clear();
        GsmModem modem;
        ASSERT_TRUE(modem.ok());
        modem.sim[1] = {"+46701234567", "77 Water leak"};
        (silentDelete ? modem.silentTo : modem.errorTo).insert("AT+CMGD");
        cPort* port = gsmPort(modem, "PollInterval=10\r\nMaxSIMIndex=2\r\n");
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(tick(port));
        EXPECT_EQ(events.size(), 1u);
        EXPECT_EQ(modem.sim.count(1), 1u);

        modem.silentTo.clear();
        modem.errorTo.clear();
        // Makes the poll due at the next tick instead of ten ticks later.
        port->m_GSMPollCountdown = 0;
        // This time the modem reports the message as REC READ instead of REC UNREAD, so
        // recognising it must not depend on that status.
        ASSERT_TRUE(tick(port));  // read again, now deleted, no second event
        EXPECT_EQ(events.size(), 1u);
        EXPECT_TRUE(modem.sim.empty());
        EXPECT_TRUE(port->m_GSMUndeletedMessages.empty());

        // The list of undeleted messages is empty by now and the time stamp is a later one, so
        // sender and text alone must not make this a repetition.
        modem.sim[1] = {"+46701234567", "77 Water leak", "24/03/05,14:09:00+04"};
        port->m_GSMPollCountdown = 0;
        ASSERT_TRUE(tick(port));  // a new message with the same text is an event of its own
        EXPECT_EQ(events.size(), 2u);
    }
}

// The memory of undeleted messages must survive the port object, so it is also kept in a file
// named after the port.
TEST_F(GsmModemTest, MessageTheModemFailedToDeleteIsNotASecondEventAfterARestart)
{
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    modem.sim[1] = {"+46701234567", "77 Water leak"};
    modem.errorTo.insert("AT+CMGD");
    cPort* port = gsmPort(modem, "PollInterval=10\r\nMaxSIMIndex=2\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(modem.sim.count(1), 1u);
    EXPECT_TRUE(dir.exists("Data/Gsm.SMSUndeleted"));

    // The station starts again: a new port with nothing in memory.
    modem.errorTo.clear();
    // Replaces the port by a new one of the same name, which finds the same file. The events are
    // not cleared, so the count of 1 below covers both runs.
    port = gsmPort(modem, "PollInterval=10\r\nMaxSIMIndex=2\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    EXPECT_EQ(events.size(), 1u) << "deleted now, without a second event";
    EXPECT_TRUE(modem.sim.empty());
    EXPECT_EQ(dir.read("Data/Gsm.SMSUndeleted"), "");
}

// ERROR to the opening AT still shows that a modem is there, so the reads follow; the message in
// location 3 stays unseen because its read fails too. Without any answer the poll ends after AT.
TEST_F(GsmModemTest, ModemSilentOrAnsweringErrorDuringThePoll)
{
    GsmModem errors;
    ASSERT_TRUE(errors.ok());
    errors.errorToAll = true;
    errors.sim[3] = {"+46701234567", "1 A"};
    cPort* port = gsmPort(errors, "PollInterval=10\r\nMaxSIMIndex=4\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    std::vector<std::string> expected{"AT"};
    for (const std::string& r : reads(1, 4))
        expected.push_back(r);
    EXPECT_EQ(errors.commands, expected) << "ERROR counts as an empty location";
    EXPECT_TRUE(events.empty());

    GsmModem silent;
    ASSERT_TRUE(silent.ok());
    silent.silent = true;
    port = gsmPort(silent, "PollInterval=10\r\nMaxSIMIndex=4\r\n");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    EXPECT_EQ(silent.commands, (std::vector<std::string>{"AT"})) << "no reads without an answer to AT";
    // The flag must also fall when a poll breaks off early, not just after the last location.
    EXPECT_FALSE(port->m_GSMReadingSMS);
    EXPECT_EQ(count(logText(), "\n1;") + count(logText(), "\n3;"), 0u) << "nothing is logged";
}

// A repeated caller-id line is the same call while it comes from the latest caller within 15 s of
// the previous line. Rings at 0, 5 and 10 s give one alarm, and another caller at 12 s a second.
// Only the latest caller is remembered, so the first one at 14 s gives a third, and the same
// number at 30 s, 16 s later, a fourth.
TEST_F(GsmModemTest, CallerIdRaisesOneAlarmPerCallerAndRing)
{
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    cPort* port = gsmPort(modem);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(tick(port));
    // Advance the clock between two rings: the wait looks for a stamp equal to Now(), and with the
    // clock unmoved the stamp of the ring before would end it at once. The stamp is used because
    // it changes even when no event is due.
    auto ring = [&](const std::string& clip, size_t expectEvents) {
        modem.unsolicited("RING");
        modem.unsolicited(clip);
        // Every caller-id line stamps the time of the last ring.
        EXPECT_TRUE(pump([&] { return port->m_LastCallerTime == Now(); }));
        EXPECT_EQ(events.size(), expectEvents);
        return events.size();
    };

    EXPECT_EQ(ring("+CLIP: \"0701234567\",129,,,,0", 1), 1u);
    const AppendAlarmArgs& e = events[0];
    EXPECT_EQ(e.DefaultAlarmCode, "0046701234567");
    EXPECT_EQ(e.Originator, "0046701234567");
    // A call puts the number in ObjectID too, which stays empty for an SMS.
    EXPECT_EQ(e.ObjectID, "0046701234567");
    EXPECT_EQ(e.ExtraText, "");
    EXPECT_EQ(e.ProtocolType, text(1038));
    EXPECT_EQ(e.TranslationNumberToUse, TranslationProtocol::SMS);
    EXPECT_EQ(e.PortObject, port);

    advance(5);
    EXPECT_EQ(ring("+CLIP: \"0701234567\",129,,,,0", 1), 1u) << "the same phone still ringing";
    advance(5);
    EXPECT_EQ(ring("+CLIP: \"0701234567\",129,,,,0", 1), 1u);
    advance(2);
    EXPECT_EQ(ring("+CLIP: \"+46709876543\",145,,,,0", 2), 2u) << "another caller";
    EXPECT_EQ(events[1].DefaultAlarmCode, "0046709876543");
    advance(2);
    EXPECT_EQ(ring("+CLIP: \"0701234567\",129,,,,0", 3), 3u) << "the first caller again";
    advance(16);
    EXPECT_EQ(ring("+CLIP: \"0701234567\",129,,,,0", 4), 4u) << "a new call after 15 s";
}

TEST_F(GsmModemTest, CallerNumberForms)
{
    struct Case {
        const char* line;
        bool event;
        const char* number;
    };
    // With type 129 a single leading 0 gives way to 0046, while a number that already starts with
    // 00 is kept. A '+' becomes 00. Type 161 leaves the number untouched, and a hidden number
    // still raises an event, with an empty code.
    const Case cases[] = {
        {"+CLIP: \"0701234567\",129", true, "0046701234567"},
        {"+CLIP: \"+46701234567\",145", true, "0046701234567"},
        {"+CLIP: \"0046701234567\",129", true, "0046701234567"},
        {"+CLIP: \"0701234567\",161", true, "0701234567"},
        {"+CLIP: \"\",128", true, ""},
        {"+clip: \"0701234567\",129", false, ""},
        {"RING", false, ""},
    };
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    cPort* port = gsmPort(modem);
    ASSERT_NE(port, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        events.clear();
        // Moves past the 15 s within which the same number would count as one call still ringing;
        // several cases yield the same number.
        advance(20);
        // The line goes straight to the parser, so nothing has to be pumped before the check.
        port->ParseGSMLine(c.line);
        ASSERT_EQ(events.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(events[0].DefaultAlarmCode, c.number);
        }
    }
    port->ParseGSMLine("+cmti: \"SM\",1");
    EXPECT_FALSE(port->m_GSMNewSMSIndicated) << "the prefix counts in capitals only";
    port->ParseGSMLine("+CMTI: \"SM\",1");
    EXPECT_TRUE(port->m_GSMNewSMSIndicated);

    writePort("Text", "PortType=TCPS\r\nPortNumber=0\r\nMessageFormat=2\r\n");
    cPort* other = addPort("Text");
    ASSERT_NE(other, nullptr);
    other->ParseGSMLine("+CMTI: \"SM\",1");
    other->ParseGSMLine("+CLIP: \"0701234567\",129");
    EXPECT_FALSE(other->m_GSMNewSMSIndicated);
    // The list was last emptied for the RING case, which adds nothing, so any entry here would
    // come from this port.
    EXPECT_TRUE(events.empty()) << "other message formats ignore modem lines";
}

// With an interval of 20 s, 5 s of silence is too short for a probe and 11 s is enough. An answer
// renews m_LastDataTime; silence leaves it old, and the probe itself raises no event.
TEST_F(GsmModemTest, AliveProbeAsksTheModemShortlyBeforeTheTestTelegramIsMissed)
{
    GsmModem modem;
    ASSERT_TRUE(modem.ok());
    cPort* port = gsmPort(modem, "TestTelegramInterval=20\r\n");
    ASSERT_NE(port, nullptr);

    // Times are counted in days, so seconds are divided by 86400.
    port->m_LastDataTime = Now() - 5.0 / 86400.0;
    ASSERT_TRUE(tick(port));
    EXPECT_TRUE(modem.commands.empty()) << "5 s of silence: not yet";

    port->m_LastDataTime = Now() - 11.0 / 86400.0;
    ASSERT_TRUE(tick(port));
    EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT"}));
    EXPECT_DOUBLE_EQ(port->m_LastDataTime, Now()) << "the answer is a sign of life";

    modem.silent = true;
    port->m_LastDataTime = Now() - 11.0 / 86400.0;
    ASSERT_TRUE(tick(port));
    EXPECT_EQ(modem.commands.size(), 2u);
    // The probe was sent but not answered, and sending alone must not count as a sign of life.
    EXPECT_LT(port->m_LastDataTime, Now());
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace orvane::test
