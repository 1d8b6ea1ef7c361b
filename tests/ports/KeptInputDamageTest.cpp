// A damaged kept input (Data/<port>.Received): the play-back finds the
// next whole record again past the damage, so only the records the damage
// hit are lost, and the system log says which bytes were passed over.
#include "PortsFixture.h"
#include "common/KeptInputBytes.h"

#include "alarms/intake/ArrivalNote.h"
#include "platform/Paths.h"

#include <QUdpSocket>

#include <cstdio>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <functional>
#include <set>
#include <unistd.h>

namespace orvane::test {
namespace {

class KeptInputDamage : public PortsFixture {
protected:
    void SetUp() override
    {
        PortsFixture::SetUp();
        SetFramedDecoderForTests({});  // the real decoders
        build(0);
    }

    // A datagram port's kept input begins with its sender, then the records
    // of lines: three lines a record, or (Cut) records of Cut bytes each, as
    // pieces come, which begin and end within lines.
    void build(size_t cut)
    {
        std::string lines;
        for (int n = 0; n < 3 * kRecords; ++n)
            lines += line(n);
        const size_t size = cut == 0 ? lines.size() / kRecords : cut;
        file = record('S', "127.0.0.2:40000");
        at.clear();
        for (size_t from = 0; from < lines.size(); from += size) {
            at.push_back(file.size());
            file += record('D', lines.substr(from, size));
        }
        at.push_back(file.size());
    }

    static constexpr int kRecords = 8;

    static std::string record(char type, const std::string& bytes) { return KeptRecord(type, bytes); }
    static std::string line(int n) { return KeptLine(n); }
    // The lines of the records, but those lost (and the first line of the
    // records Resumed: one that begins right where a damaged passage ends
    // goes with the rest of the line it cut).
    static std::vector<std::string> linesBut(const std::set<int>& lost, int records = kRecords,
                                             const std::set<int>& resumed = {})
    {
        std::vector<std::string> lines;
        for (int r = 0; r < records; ++r)
            if (!lost.count(r))
                for (int n = 3 * r + (resumed.count(r) ? 1 : 0); n < 3 * r + 3; ++n)
                    lines.push_back(line(n).substr(0, 14));
        return lines;
    }

    struct Damage {
        const char* name;
        std::function<std::string(std::string)> damage;
        std::set<int> lost;     // records
        std::set<int> resumed;  // records the play-back resumes with
        std::function<std::string()> said;
    };
    // Each kind of damage, at the records of the file as built.
    std::vector<Damage> damages()
    {
        auto overwrite = [](std::string bytes, size_t from, size_t n, char with) {
            bytes.replace(from, n, n, with);
            return bytes;
        };
        return {
            {"the sender's head at the start",
             [=](std::string b) { return overwrite(std::move(b), 0, 5, '\xFF'); },
             {},
             {0},
             [&] { return passage(at[0], 0, at[0]); }},
            {"40 bytes from a head in the middle",
             [=, this](std::string b) { return overwrite(std::move(b), at[4], 40, '\xFF'); },
             {4},
             {5},
             [&] { return passage(at[5] - at[4], at[4], at[5]); }},
            {"the last head",
             [=, this](std::string b) { return overwrite(std::move(b), at[7], 5, '\xFF'); },
             {7},
             {},
             [&] { return passage(at[8] - at[7], at[7], at[8]); }},
            {"a length raised",
             [this](std::string b) {
                 b[at[2] + 1] = char(b[at[2] + 1] + 20);
                 return b;
             },
             {2},
             {3},
             [&] { return passage(at[3] - at[2], at[2], at[3]); }},
            {"a length raised by one",
             [this](std::string b) {
                 b[at[2] + 1] = char(b[at[2] + 1] + 1);
                 return b;
             },
             {2},
             {3},
             [&] { return passage(at[3] - at[2], at[2], at[3]); }},
            {"a length raised past the file's end",
             [this](std::string b) {
                 b[at[5] + 3] = '\x01';
                 return b;
             },
             {5},
             {6},
             [&] { return passage(at[6] - at[5], at[5], at[6]); }},
            {"two heads zeroed",
             [=, this](std::string b) { return overwrite(overwrite(std::move(b), at[1], 5, '\0'), at[6], 5, '\0'); },
             {1, 6},
             {2, 7},
             [&] { return passage(at[7] - at[6], at[6], at[7]); }},
            {"bytes put in between two records",
             [this](std::string b) { return b.insert(at[3], "\x01\x02\x03\x04\x05\x06garbage"); },
             {},
             {3},
             [&] { return passage(13, at[3], at[3] + 13); }},
        };
    }

    // Starts the port on the file as its kept input and plays it back to
    // its end; the events' texts, and the system log said meanwhile.
    std::vector<std::string> playBack(const std::string& bytes, std::string& said)
    {
        dir.write("Data/P.Received", bytes);
        return playBackAsItIs(said);
    }
    // The same for the file as it lies there.
    std::vector<std::string> playBackAsItIs(std::string& said)
    {
        events.clear();
        s().PortCollection.clear();
        const size_t logged = logText().size();
        const quint16 number = freeUdpPort();
        writePort("P", "PortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\nPortSetting=127.0.0.2\r\nPortNumber=" +
                           std::to_string(number) + "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n");
        cPort* port = addPort("P");
        EXPECT_NE(port, nullptr);
        if (!port)
            return {};
        EXPECT_TRUE(port->OpenPort());
        EXPECT_TRUE(pump([&] {
            return !dir.exists("Data/P.Received") && !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running();
        }));
        port->ClosePort();
        said = logText().substr(logged);
        std::vector<std::string> texts;
        for (const AppendAlarmArgs& a : events)
            texts.push_back(a.DefaultAlarmCode + " " + a.ExtraText);
        return texts;
    }
    std::string passage(size_t bytes, size_t from, size_t to) const
    {
        return std::to_string(bytes) + " bytes of P.Received from byte " + std::to_string(from) +
               (to < file.size() ? " to byte " + std::to_string(to) : " on") + " are not records of kept input";
    }

    std::string file;
    std::vector<size_t> at;  // where each record begins, and the file's end
};

TEST_F(KeptInputDamage, ThePlayBackFindsTheNextWholeRecordPastTheDamage)
{
    for (const Damage& c : damages()) {
        SCOPED_TRACE(c.name);
        std::string said;
        const std::vector<std::string> texts = playBack(c.damage(file), said);
        EXPECT_EQ(texts, linesBut(c.lost, kRecords, c.resumed));
        EXPECT_NE(said.find(c.said()), std::string::npos) << said;
    }
}

// Records that begin and end within lines, as pieces come: after each kind
// of damage the play-back resumes within a line, and the tail of that line
// is left out, not raised as an alarm of its own; the lines after it come.
TEST_F(KeptInputDamage, NoAlarmIsMadeOfTheTailOfALineTheDamageCut)
{
    build(11);
    std::set<std::string> whole;
    for (int n = 0; n < 3 * kRecords; ++n)
        whole.insert(line(n).substr(0, 14));
    for (const Damage& c : damages()) {
        SCOPED_TRACE(c.name);
        std::string said;
        const std::vector<std::string> texts = playBack(c.damage(file), said);
        for (const std::string& t : texts)
            EXPECT_TRUE(whole.count(t)) << "not a whole line: '" << t << "'";
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());
        EXPECT_NE(std::find(texts.begin(), texts.end(), line(3 * kRecords - 1).substr(0, 14)), texts.end());
        EXPECT_NE(said.find("are not records of kept input"), std::string::npos) << said;
    }
}

// A file cut anywhere (as a full disk or a crash may leave it): every
// record before the cut is played back, the cut one said and passed over.
TEST_F(KeptInputDamage, AFileCutAtAnyByteLosesOnlyTheRecordCut)
{
    for (size_t cut = 0; cut <= at[3]; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        int whole = 0;
        while (whole < kRecords && at[size_t(whole) + 1] <= cut)
            ++whole;
        std::string said;
        const std::vector<std::string> texts = playBack(file.substr(0, cut), said);
        EXPECT_EQ(texts, linesBut({}, whole));
        const bool atABoundary = cut == 0 || std::find(at.begin(), at.end(), cut) != at.end();
        const size_t from = cut < at[0] ? 0 : at[size_t(whole)];
        const std::string passedOver = std::to_string(cut - from) + " bytes of P.Received from byte " +
                                       std::to_string(from) + " on are not records of kept input";
        if (atABoundary)
            EXPECT_EQ(said.find("are not records of kept input"), std::string::npos) << said;
        else
            EXPECT_NE(said.find(passedOver), std::string::npos) << said;
    }
}

// A hole of a sparse file (zeros the disk does not hold) between two
// records: passed over, and the record after it played back (but its first
// line, which may be the rest of a line the hole cut).
TEST_F(KeptInputDamage, TheRecordAfterAHoleOfASparseFileIsFound)
{
    constexpr int64_t hole = int64_t(1) << 30;
    const std::string after = record('D', line(90) + line(91));
    dir.write("Data/P.Received", file);
    const std::string path = dir.path() + "Data/P.Received";
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const int64_t at = int64_t(file.size()) + hole;
    ASSERT_EQ(::pwrite(fd, after.data(), after.size(), off_t(at)), ssize_t(after.size()));
    ::close(fd);
    std::string said;
    const std::vector<std::string> texts = playBackAsItIs(said);
    std::vector<std::string> expected = linesBut({});
    expected.push_back(line(91).substr(0, 14));
    EXPECT_EQ(texts, expected);
    EXPECT_NE(said.find(std::to_string(hole) + " bytes of P.Received from byte " + std::to_string(file.size()) +
                        " to byte " + std::to_string(at)),
              std::string::npos)
        << said;
}

// A line the damage cut in two is not joined to bytes of another line
// after it: what the decoder held unfinished goes at the damage.
TEST_F(KeptInputDamage, ALineCutByTheDamageIsNotJoinedToTheBytesAfterIt)
{
    const std::string bytes = record('S', "127.0.0.2:40000") + record('D', line(1) + "4711001 L001") +
                              record('D', "99\n" + line(2)) + record('D', "23 after\n" + line(3));
    const size_t damaged = bytes.find("99\n") - 5;
    std::string said;
    std::string broken = bytes;
    broken.replace(damaged, 5, 5, '\xFF');
    const std::vector<std::string> texts = playBack(broken, said);
    for (const std::string& t : texts)
        EXPECT_EQ(t.find("L00123"), std::string::npos) << t;
    EXPECT_NE(std::find(texts.begin(), texts.end(), line(1).substr(0, 14)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), line(3).substr(0, 14)), texts.end());
}

// A datagram that comes while the start holds the play-back of a kept input
// whose end is damaged goes after it on disk: the damage ends where it
// begins, and its line is taken whole, never as the rest of the line the
// damage cut.
TEST_F(KeptInputDamage, WhatComesAfterADamagedEndIsALineOfItsOwn)
{
    dir.write("Data/P.Received", file + "\x01\x02garbage of no record");
    s().PortCollection.clear();
    const quint16 number = freeUdpPort();
    writePort("P", "PortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\nPortSetting=127.0.0.2\r\nPortNumber=" +
                       std::to_string(number) + "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n");
    HoldArrivals();
    cPort* port = addPort("P");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->OpenPort());
    const int64_t before = FileSize(dir.path() + "Data/P.Received");
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress("127.0.0.2"), 0));
    const std::string datagram = line(90);
    sender.writeDatagram(datagram.data(), qint64(datagram.size()), QHostAddress::LocalHost, number);
    EXPECT_TRUE(pump([&] { return FileSize(dir.path() + "Data/P.Received") > before; })) << "kept behind the file";
    ResetArrivalsForTests();
    port->PlayKeptInput();
    EXPECT_TRUE(pump([&] {
        return !dir.exists("Data/P.Received") && !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running();
    }));
    port->ClosePort();
    std::vector<std::string> texts;
    for (const AppendAlarmArgs& a : events)
        texts.push_back(a.DefaultAlarmCode + " " + a.ExtraText);
    std::vector<std::string> expected = linesBut({});
    expected.push_back(line(90).substr(0, 14));
    EXPECT_EQ(texts, expected);
}

// A listening port whose address another program holds tries again to open
// at every turn of its timer while its kept input plays back: each attempt
// leaves the line being decoded whole (it is no new connection), so no
// alarm is made of a line's tail and every line comes once.
TEST_F(KeptInputDamage, AReopenAttemptDuringThePlayBackCutsNoLine)
{
    build(11);
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
    dir.write("Data/P.Received", file);
    s().PortCollection.clear();
    writePort("P", "PortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                       std::to_string(ntohs(address.sin_port)) + "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\n");
    SetReceiveTurnShareForTests(1, 0);  // a line a turn: attempts fall within lines
    cPort* port = addPort("P");
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->OpenPort());
    {
        // The port's timer, between the turns: another attempt at each.
        QObject timer;
        repeatUntilDone(timer, 0, [&] {
            port->OpenPort();
            return !dir.exists("Data/P.Received");
        });
        EXPECT_TRUE(pump([&] {
            return !dir.exists("Data/P.Received") && !port->ReceivingInTurns() && !port->m_ReceiveTurns.Running();
        }));
    }
    SetReceiveTurnShareForTests(0, 0);
    port->ClosePort();
    ::close(holder);
    std::vector<std::string> texts;
    for (const AppendAlarmArgs& a : events)
        texts.push_back(a.DefaultAlarmCode + " " + a.ExtraText);
    EXPECT_EQ(texts, linesBut({}));
    EXPECT_NE(logText().find("The bound address is already in use"), std::string::npos) << logText();
}

} // namespace
} // namespace orvane::test
