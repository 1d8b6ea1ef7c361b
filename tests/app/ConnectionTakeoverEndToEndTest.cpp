// The real program's TCP receiver ports, each taken over again and again by
// a newer connection while an older one's records are still being decoded:
// a sender that sends one record at a time and waits for each answer, and a
// newer connection that takes over with many records in one write. Every
// record answered on its own connection is stored once, and no connection
// gets more answers than it sent records.
#include "StationProcess.h"

#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "platform/Companion.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

inline std::string byteOf(int c) { return std::string(1, char(c)); }

// Each record carries a number of its own, six digits, that its alarm keeps.
std::string numberOf(int n)
{
    return std::to_string(700000 + n % 100000);
}

// One answer a sender got: whether it confirms the record, and which record
// it names (-1 where the format's answer names none: it answers the oldest
// record not yet answered).
struct Answer {
    bool positive = false;
    int record = -1;
};

// A receiver kind: its port's settings, a record as it goes on the wire,
// what of it the stored alarm keeps, and the answers in what a sender got.
struct Kind {
    const char* name;
    int format;
    std::string more;  // further [General] lines of the port
    std::function<std::string(int)> record;
    std::function<std::string(const cAlarm&)> kept;  // what identifies the alarm
    std::function<std::string(int)> keptOf;          // the same for record n
    std::function<std::vector<Answer>(const std::string&)> answers;
    // The station closes the connection after its answer: a sender sends
    // one record a connection.
    bool closedAfterAnswer = false;
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// Answers of one byte each: ACK or NAK.
std::vector<Answer> answerBytes(const std::string& got)
{
    std::vector<Answer> answers;
    for (char c : got)
        if (c == Ack || c == Nak)
            answers.push_back({c == Ack, -1});
    return answers;
}

// XML answers: each element named by tag, its record by the text of
// idTag, positive with status 0.
std::vector<Answer> xmlAnswers(const std::string& got, const std::string& tag, const std::string& idTag)
{
    std::vector<Answer> answers;
    const std::string open = "<" + tag + ">";
    for (size_t at = got.find(open); at != std::string::npos; at = got.find(open, at + 1)) {
        const size_t end = got.find("</" + tag + ">", at);
        const std::string element = got.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t id = element.find("<" + idTag + ">");
        const size_t status = element.find("<status>");
        Answer a;
        a.positive = status != std::string::npos && element.compare(status + 8, 2, "0<") == 0;
        if (id != std::string::npos)
            a.record = std::atoi(element.c_str() + id + idTag.size() + 2) - 700000;
        answers.push_back(a);
    }
    return answers;
}

std::string googolFrame(int n)
{
    const std::string data = byteOf(24) + byteOf(3) + byteOf(15) + byteOf(9) + byteOf(30) + byteOf(0) + byteOf(0) +
                             byteOf(0) + byteOf(0) + byteOf(0x12) + byteOf(0) + numberOf(n) + " Fire";
    std::string f = "\x01" "0" + byteOf(0) + byteOf(0) + byteOf(0) + byteOf(int(data.size())) + data;
    const int32_t crc = CRC16(f, int32_t(f.size()));
    return f + byteOf((crc >> 8) & 0xFF) + byteOf(crc & 0xFF);
}

std::string robofonTelegram(int n)
{
    std::string t = "\x02" "00P2403151000" "\x35" "0" + numberOf(n) + "AB\x03";
    return t + char(XorChecksum(std::string_view(t).substr(1)));
}

std::string ded02Telegram(int n)
{
    const std::string text = numberOf(n);
    const std::string body = byteOf(0) + byteOf(0) + byteOf(15 + int(text.size())) + "P" + byteOf(24) + byteOf(3) +
                             byteOf(15) + byteOf(9) + byteOf(59) + "1" + "5" + byteOf(0x20) + byteOf(0) + text;
    return "\x02" + body + Sum16Checksum(body) + "\x03";
}

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        {"SurGard", 13, "",
         [](int n) { return "5011 18" + numberOf(n) + "E13001001\x14"; },
         [](const cAlarm& a) { return a.m_RawAlarmCode; },
         [](int n) { return "5011 18" + numberOf(n) + "E13001001"; }, answerBytes},
        {"TextLines", 2, "WrapWithSTXETX=0\r\n",
         [](int n) { return numberOf(n) + " Door open\n"; },
         [](const cAlarm& a) { return a.m_RawAlarmCode; },
         [](int n) { return numberOf(n) + " Door open"; }, answerBytes},
        {"Ded02", 4, "",
         ded02Telegram,
         [](const cAlarm& a) { return a.m_RawAlarmCode; },
         numberOf, answerBytes},
        {"RobofonRbm600", 0, "",
         robofonTelegram,
         [](const cAlarm& a) { return a.m_RawAlarmCode; },
         [](int n) { return numberOf(n) + "AB"; }, answerBytes},
        {"GoogolT1", 1, "",
         googolFrame,
         [](const cAlarm& a) { return a.m_RawAlarmCode; },
         [](int n) { return numberOf(n) + " Fire"; }, answerBytes},
        {"SosAccessMini", 6, "",
         [](int n) {
             return "<LarmTelegram><LarmId>" + numberOf(n) + "</LarmId><TillaggsInfo>Fall</TillaggsInfo></LarmTelegram>";
         },
         [](const cAlarm& a) { return a.m_AlarmCode; },
         numberOf,
         [](const std::string& got) { return xmlAnswers(got, "larmtelegramkvittens", "larmid"); }, true},
        {"AptusMini", 7, "",
         [](int n) {
             return "<LarmTelegram><LarmId>" + numberOf(n) + "</LarmId><TillaggsInfo>" + numberOf(n) +
                    "</TillaggsInfo></LarmTelegram>";
         },
         [](const cAlarm& a) { return a.m_AlarmCode; },
         numberOf,
         [](const std::string& got) { return xmlAnswers(got, "larmtelegramkvittens", "larmid"); }, true},
        {"SosAccessV4", 9, "",
         [](int n) {
             return "<AlarmRequest><Reference>" + numberOf(n) + "</Reference><TransmitterCode>" + numberOf(n) +
                    "</TransmitterCode><EventCode>10</EventCode><EventText>Help</EventText></AlarmRequest>";
         },
         [](const cAlarm& a) { return a.m_AlarmCode; },
         numberOf,
         [](const std::string& got) { return xmlAnswers(got, "alarmresponse", "reference"); }, true},
    };
    return all;
}

// One connection of a sender: the records it sent, in order, and all it got.
struct Connection {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    std::vector<int> sent;
    std::string got;
    bool ended = false;
    void take()
    {
        if (ended)
            return;
        got += socket->readAll().toStdString();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            got += socket->readAll().toStdString();
            ended = true;
        }
    }
};

class ConnectionTakeover : public HeadlessStationTest, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(data + folder));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI",
                                    "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=100000\r\n"));
        port = FreeTcpPort();
        ASSERT_NE(port, 0);
        const Kind& k = GetParam();
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortReceiver.ini",
                                    "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                        std::to_string(port) + "\r\nMessageFormat=" + std::to_string(k.format) +
                                        "\r\nPortDescription=Receiver\r\n" + k.more));
    }

    // A new connection, once the port listens.
    Connection& newConnection()
    {
        connections.push_back(std::make_unique<Connection>());
        Connection& c = *connections.back();
        EXPECT_TRUE(ConnectWhenListening(*c.socket, port));
        return c;
    }
    void send(Connection& c, int from, int count)
    {
        std::string bytes;
        for (int n = from; n < from + count; ++n) {
            bytes += GetParam().record(n);
            c.sent.push_back(n);
        }
        c.socket->write(bytes.data(), qint64(bytes.size()));
        c.socket->flush();
    }
    // Reads every connection; true once pred holds.
    bool readUntil(const std::function<bool()>& pred)
    {
        return WaitFor(
            [&] {
                for (auto& c : connections)
                    c->take();
                return pred();
            },
            PatientMs);
    }
    size_t answersOf(const Connection& c) const { return GetParam().answers(c.got).size(); }
    bool anyOverAnswered() const
    {
        for (const auto& c : connections)
            if (answersOf(*c) > c->sent.size())
                return true;
        return false;
    }
    // The day files hold the line of record n's alarm.
    bool inDayFile(int n)
    {
        std::string all, text;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            if (ReadWholeFile(data + "AlarmFiles/" + f, text))
                all += text;
        return all.find(numberOf(n)) != std::string::npos;
    }

    int32_t port = 0;
    std::vector<std::unique_ptr<Connection>> connections;
};

TEST_P(ConnectionTakeover, EachAnswerGoesToItsOwnConnectionOnlyForWhatIsStored)
{
    const Kind& k = GetParam();
    const bool answered = k.format != 2;
    constexpr int Rounds = 4;
    constexpr int Burst = 150;
    constexpr int OneByOne = 3;
    auto station = start();
    ASSERT_NE(station, nullptr);

    int next = 0;
    for (int round = 0; round < Rounds && !anyOverAnswered(); ++round) {
        // A newer connection with many records in one write; once it has its
        // first answer, the station is in the middle of them.
        Connection& burst = newConnection();
        send(burst, next, Burst);
        next += Burst;
        if (answered) {
            ASSERT_TRUE(readUntil([&] { return answersOf(burst) > 0 || burst.ended; }));
        }
        // A sender that sends one record at a time takes over, and waits for
        // each answer (a text line is not answered: it waits for its alarm).
        Connection* single = k.closedAfterAnswer ? nullptr : &newConnection();
        for (int i = 0; i < OneByOne && !anyOverAnswered(); ++i) {
            if (k.closedAfterAnswer)
                single = &newConnection();
            Connection& c = *single;
            const size_t before = answersOf(c);
            const int n = next++;
            send(c, n, 1);
            if (k.closedAfterAnswer) {
                ASSERT_TRUE(readUntil([&] { return c.ended; }));
            } else if (answered) {
                ASSERT_TRUE(readUntil([&] { return answersOf(c) > before || c.ended; }));
            } else {
                ASSERT_TRUE(readUntil([&] { return inDayFile(n); }));
            }
        }
    }
    // The stop closes what is still open: every connection's answers are in.
    EXPECT_EQ(station->stop(), 0);
    ASSERT_TRUE(readUntil([&] {
        for (const auto& c : connections)
            if (!c->ended)
                return false;
        return true;
    }));

    std::map<std::string, int> stored;
    for (const StoredAlarm& s : StoredAlarms(data))
        ++stored[k.kept(s.alarm)];
    const auto timesStored = [&](int n) {
        const auto it = stored.find(k.keptOf(n));
        return it == stored.end() ? 0 : it->second;
    };
    size_t answeredRecords = 0;
    for (size_t i = 0; i < connections.size(); ++i) {
        const Connection& c = *connections[i];
        SCOPED_TRACE("connection " + std::to_string(i + 1) + " of " + std::to_string(connections.size()));
        const std::vector<Answer> got = k.answers(c.got);
        if (!answered) {
            EXPECT_TRUE(got.empty());
        }
        ASSERT_LE(got.size(), c.sent.size()) << "answers to records another connection sent";
        for (size_t a = 0; a < got.size(); ++a) {
            const int n = got[a].record >= 0 ? got[a].record : c.sent[a];
            EXPECT_NE(std::find(c.sent.begin(), c.sent.end(), n), c.sent.end())
                << "record " << n << " was answered on a connection that did not send it";
            if (!got[a].positive)
                continue;
            ++answeredRecords;
            EXPECT_EQ(timesStored(n), 1) << "record " << n << " answered and stored " << timesStored(n) << " times";
        }
    }
    if (answered) {
        EXPECT_GT(answeredRecords, size_t(Rounds * OneByOne));
    }
    for (const auto& [key, count] : stored)
        EXPECT_EQ(count, 1) << key << " stored " << count << " times";
}

INSTANTIATE_TEST_SUITE_P(TcpReceivers, ConnectionTakeover, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
