// The real program's GSM modem port over TCP with the modem's dialogue as
// it runs by default (its set-up, then the poll of the SIM), the modem a
// sender of the test's own: it answers each command at once and sends
// caller ids all the while, after each answer a burst of them and then half
// of one more, whose rest follows with the next answer. So each command
// goes out while lines the station has read wait to be decoded (the burst's)
// or a line stands half received. Every line is a caller of its own: each
// one is stored once, and the message on the SIM is read as well.
#include "TcpReceiverKinds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

constexpr int Burst = 300;
// The SIM's one message, at location 2.
const std::string SmsText = "900001 Smoke in the kitchen";

const Kind& modemWithDefaultPolls()
{
    static const Kind k = [] {
        Kind modem = gsmKind();
        modem.name = "GsmModemWithDefaultPolls";
        // The poll's pause between locations and its last location, shorter
        // than by default only for the test's time.
        modem.more = "MaxSIMIndex=4\r\nPauseBetweenEachPoll=100\r\n";
        return modem;
    }();
    return k;
}

class ModemLinesAmongCommands : public TcpReceiverStation {
protected:
    // The modem's answer to a command line.
    static std::string answerTo(const std::string& command)
    {
        if (command == "AT+CMGR=2")
            return "\r\n+CMGR: \"REC UNREAD\",\"+46701234567\",,\"24/03/05,14:07:09+04\"\r\n" + SmsText +
                   "\r\n\r\nOK\r\n";
        return "\r\nOK\r\n";
    }
};

TEST_F(ModemLinesAmongCommands, EveryLineIsDecodedWhateverTheModemIsAsked)
{
    prepare(modemWithDefaultPolls());
    auto station = start();
    ASSERT_NE(station, nullptr);
    SenderConnection& modem = newConnection("the modem");
    // The line the modem has sent half of.
    std::string rest;
    size_t commandsRead = 0;
    std::vector<std::string> commands;
    auto answerCommands = [&] {
        for (size_t end = modem.got.find('\r', commandsRead); end != std::string::npos;
             end = modem.got.find('\r', commandsRead)) {
            const std::string command = modem.got.substr(commandsRead, end - commandsRead);
            commandsRead = end + 1;
            commands.push_back(command);
            std::string bytes = rest + answerTo(command);
            for (int i = 0; i < Burst; ++i) {
                bytes += kind->record(next);
                modem.sent.push_back(next++);
            }
            const std::string half = kind->record(next);
            bytes += half.substr(0, half.size() / 2);
            rest = half.substr(half.size() / 2);
            modem.sent.push_back(next++);
            modem.socket->write(bytes.data(), qint64(bytes.size()));
            modem.socket->flush();
        }
    };
    // The set-up's commands, then the poll's up to the last location.
    ASSERT_TRUE(readUntil([&] {
        answerCommands();
        return !commands.empty() && commands.back() == "AT+CMGR=4";
    })) << "the modem's dialogue did not come to the last location";
    modem.socket->write(rest.data(), qint64(rest.size()));
    modem.socket->flush();
    const int last = modem.sent.back();
    ASSERT_TRUE(readUntil([&] { return inDayFile(last); })) << "the last caller (" << last << ") was never stored";
    EXPECT_EQ(station->stop(), 0);

    std::map<std::string, int> stored;
    for (const StoredAlarm& s : StoredAlarms(data))
        ++stored[s.alarm.m_AlarmCode];
    int lost = 0;
    for (int n : modem.sent) {
        const int times = stored[kind->keptOf(n)];
        lost += times == 0;
        EXPECT_LE(times, 1) << "caller " << n;
    }
    EXPECT_EQ(lost, 0) << "callers lost of " << modem.sent.size() << " (" << commands.size() << " commands)";
    EXPECT_EQ(stored["900001"], 1) << "the message on the SIM";
    // Each command went out once the one before had its own answer.
    EXPECT_EQ(commands, (std::vector<std::string>{"AT+CMGF=1", "AT+CSCS=\"8859-1\"", "AT+CSMP=17,169,0,240", "AT",
                                                  "AT+CMGR=1", "AT+CMGR=2", "AT+CMGD=2", "AT+CMGR=3", "AT+CMGR=4"}));
}

} // namespace
} // namespace orvane::test
