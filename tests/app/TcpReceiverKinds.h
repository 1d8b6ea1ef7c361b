#pragma once
// The kinds of receiver a TCP receiver port of the real program serves, as
// its senders see them: the port's settings, a record as it goes on the
// wire, what of it the stored alarm keeps, which records get an answer and
// the answers in what a sender got back; a sender's connection to the port,
// read as the test's event loop runs; and a station with one such port,
// whose stored alarms are held against what each connection sent and got.
#include "StationProcess.h"

#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "platform/Companion.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace orvane::test {

constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

inline std::string byteOf(int c) { return std::string(1, char(c)); }

// Each record carries a number of its own, six digits, that its alarm keeps
// (n below 100,000 in one data folder).
inline std::string numberOf(int n) { return std::to_string(700000 + n % 100000); }

// One answer a sender got: whether it confirms the record, and which record
// it names (-1 where the format's answer names none: it answers the oldest
// record not yet answered of those that get an answer).
struct Answer {
    bool positive = false;
    int record = -1;
};

struct Kind {
    const char* name;
    int format;
    std::string more;  // further [General] lines of the port
    std::function<std::string(int)> record;
    std::function<std::string(const cAlarm&)> kept;  // what identifies the alarm
    std::function<std::string(int)> keptOf;          // the same for record n
    std::function<std::vector<Answer>(const std::string&)> answers;
    // The station closes the connection after its answers: a sender sends
    // one request a connection.
    bool closedAfterAnswer = false;
    // Whether record n gets an answer (null: none does).
    std::function<bool(int)> answered = {};
    bool anyAnswered() const { return bool(answered); }
};
inline void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// Answers of one byte each: ACK or NAK.
inline std::vector<Answer> answerBytes(const std::string& got)
{
    std::vector<Answer> answers;
    for (char c : got)
        if (c == Ack || c == Nak)
            answers.push_back({c == Ack, -1});
    return answers;
}

// XML answers: each element named by tag, its record by the text of idTag,
// positive with status 0.
inline std::vector<Answer> xmlAnswers(const std::string& got, const std::string& tag, const std::string& idTag)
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

inline std::string googolFrame(int n)
{
    const std::string data = byteOf(24) + byteOf(3) + byteOf(15) + byteOf(9) + byteOf(30) + byteOf(0) + byteOf(0) +
                             byteOf(0) + byteOf(0) + byteOf(0x12) + byteOf(0) + numberOf(n) + " Fire";
    std::string f = "\x01" "0" + byteOf(0) + byteOf(0) + byteOf(0) + byteOf(int(data.size())) + data;
    const int32_t crc = CRC16(f, int32_t(f.size()));
    return f + byteOf((crc >> 8) & 0xFF) + byteOf(crc & 0xFF);
}

inline std::string robofonTelegram(int n)
{
    std::string t = "\x02" "00P2403151000" "\x35" "0" + numberOf(n) + "AB\x03";
    return t + char(XorChecksum(std::string_view(t).substr(1)));
}

inline std::string ded02Telegram(int n)
{
    const std::string text = numberOf(n);
    const std::string body = byteOf(0) + byteOf(0) + byteOf(15 + int(text.size())) + "P" + byteOf(24) + byteOf(3) +
                             byteOf(15) + byteOf(9) + byteOf(59) + "1" + "5" + byteOf(0x20) + byteOf(0) + text;
    return "\x02" + body + Sum16Checksum(body) + "\x03";
}

// The free text of the text records: long enough that a write of many of
// them is far more than the station's socket reads ahead.
inline const std::string& place()
{
    static const std::string text = "Door open, ground floor, north wing, staircase B, fire compartment 12";
    return text;
}

inline std::string raw(const cAlarm& a) { return a.m_RawAlarmCode; }
inline std::string code(const cAlarm& a) { return a.m_AlarmCode; }
inline bool everyRecord(int) { return true; }

inline const Kind& surGardKind()
{
    static const Kind k{"SurGard", 13, "",
                        [](int n) { return "5011 18" + numberOf(n) + "E13001001\x14"; }, raw,
                        [](int n) { return "5011 18" + numberOf(n) + "E13001001"; }, answerBytes, false, everyRecord};
    return k;
}
inline const Kind& textLinesKind()
{
    static const Kind k{"TextLines", 2, "WrapWithSTXETX=0\r\n",
                        [](int n) { return numberOf(n) + " " + place() + "\n"; }, raw,
                        [](int n) { return numberOf(n) + " " + place(); }, answerBytes};
    return k;
}
inline const Kind& textStxEtxKind()
{
    static const Kind k{"TextStxEtx", 2, "",
                        [](int n) { return "\x02" + numberOf(n) + " Window open\r\n" + place() + "\x03"; }, raw,
                        [](int n) { return numberOf(n) + " Window open\r\n" + place(); }, answerBytes};
    return k;
}
inline const Kind& ded02Kind()
{
    static const Kind k{"Ded02", 4, "", ded02Telegram, raw, numberOf, answerBytes, false, everyRecord};
    return k;
}
inline const Kind& robofonKind()
{
    static const Kind k{"RobofonRbm600", 0, "", robofonTelegram, raw,
                        [](int n) { return numberOf(n) + "AB"; }, answerBytes, false, everyRecord};
    return k;
}
// Event frames (answered) and text telegrams (never answered), one after
// the other in one stream.
inline const Kind& googolKind()
{
    static const Kind k{"GoogolT1", 1, "",
                        [](int n) {
                            return n % 2 == 0 ? googolFrame(n) : "\x02" + numberOf(n) + " Smoke, " + place() + "\x03";
                        },
                        raw, [](int n) { return numberOf(n) + (n % 2 == 0 ? " Fire" : " Smoke, " + place()); },
                        answerBytes, false,
                        [](int n) { return n % 2 == 0; }};
    return k;
}
// A modem's caller ids; its dialogue stays off (no modem answers it here).
inline const Kind& gsmKind()
{
    static const Kind k{"GsmModemLines", 3, "InitInterval=0\r\nPollInterval=0\r\n",
                        [](int n) { return "+CLIP: \"" + numberOf(n) + "\",129,\"\",,\"" + place() + "\",0\r\n"; }, code,
                        numberOf,
                        answerBytes};
    return k;
}
inline const Kind& sosAccessMiniKind()
{
    static const Kind k{"SosAccessMini", 6, "",
                        [](int n) {
                            return "<LarmTelegram><LarmId>" + numberOf(n) +
                                   "</LarmId><TillaggsInfo>Fall</TillaggsInfo></LarmTelegram>";
                        },
                        code, numberOf,
                        [](const std::string& got) { return xmlAnswers(got, "larmtelegramkvittens", "larmid"); },
                        true, everyRecord};
    return k;
}
inline const Kind& aptusMiniKind()
{
    static const Kind k{"AptusMini", 7, "",
                        [](int n) {
                            return "<LarmTelegram><LarmId>" + numberOf(n) + "</LarmId><TillaggsInfo>" + numberOf(n) +
                                   "</TillaggsInfo></LarmTelegram>";
                        },
                        code, numberOf,
                        [](const std::string& got) { return xmlAnswers(got, "larmtelegramkvittens", "larmid"); },
                        true, everyRecord};
    return k;
}
inline const Kind& sosAccessV4Kind()
{
    static const Kind k{"SosAccessV4", 9, "",
                        [](int n) {
                            return "<AlarmRequest><Reference>" + numberOf(n) + "</Reference><TransmitterCode>" +
                                   numberOf(n) +
                                   "</TransmitterCode><EventCode>10</EventCode><EventText>Help</EventText>"
                                   "</AlarmRequest>";
                        },
                        code, numberOf,
                        [](const std::string& got) { return xmlAnswers(got, "alarmresponse", "reference"); }, true,
                        everyRecord};
    return k;
}

// The process's open sockets.
inline int SocketsOf(qint64 pid)
{
    int n = 0;
    const QString folder = QString("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        n += QFile::symLinkTarget(folder + "/" + fd).contains("socket:");
    return n;
}

// The process stands stopped (a SIGSTOP took effect).
inline bool StandsStopped(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'T';
}

// One connection of a sender: the records it sent, in order, and all it got.
struct SenderConnection {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    std::vector<int> sent;
    std::string got;
    bool ended = false;
    bool wasReset = false;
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
    // What was written has reached the station's host (it acknowledged
    // every byte).
    bool delivered() const
    {
        int unacknowledged = 0;
        return socket->bytesToWrite() == 0 &&
               ::ioctl(int(socket->socketDescriptor()), TIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
    }
    // What the system of the station's host holds for the station on this
    // connection, not read by it yet (-1: no such connection).
    int64_t heldForTheStation() const
    {
        return TcpBytesWaiting(int32_t(socket->peerPort()), int32_t(socket->localPort()));
    }
    // The sender ends its side and reads on until the station closes.
    void endSending() { ::shutdown(int(socket->socketDescriptor()), SHUT_WR); }
    // The sender resets the connection: nothing more is read on it.
    void reset()
    {
        take();
        const linger now{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket->abort();
        ended = wasReset = true;
    }
};

// The answers a connection got, each with the record it answers (-1 when
// it names one the connection did not send, or answers more records than
// it sent of those that get an answer).
inline std::vector<std::pair<Answer, int>> answeredRecords(const Kind& k, const SenderConnection& c)
{
    std::vector<int> answerable;
    for (int n : c.sent)
        if (k.answered && k.answered(n))
            answerable.push_back(n);
    // Looked up by halves: tens of thousands of answers each searched for
    // through tens of thousands of records cost seconds.
    std::vector<int> sorted = answerable;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<Answer, int>> out;
    const std::vector<Answer> got = k.answers(c.got);
    for (size_t a = 0; a < got.size(); ++a) {
        int n = got[a].record >= 0 ? got[a].record : (a < answerable.size() ? answerable[a] : -1);
        if (!std::binary_search(sorted.begin(), sorted.end(), n))
            n = -1;
        out.emplace_back(got[a], n);
    }
    return out;
}

// A station with one TCP receiver port of a kind, and its senders'
// connections.
class TcpReceiverStation : public HeadlessStationTest {
protected:
    void prepare(const Kind& k)
    {
        kind = &k;
        for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
            ASSERT_TRUE(MakeDir(data + folder));
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Orvane.INI",
                                    "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nMaxAlarms=1000000\r\n"));
        port = FreeTcpPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortReceiver.ini",
                                    "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                        std::to_string(port) + "\r\nMessageFormat=" + std::to_string(k.format) +
                                        "\r\nPortDescription=Receiver\r\n" + k.more));
    }

    // A new connection, once the port listens; label names it where a check
    // of its records fails.
    SenderConnection& newConnection(std::string label)
    {
        connections.push_back(std::make_unique<SenderConnection>());
        labels.push_back(std::move(label));
        SenderConnection& c = *connections.back();
        EXPECT_TRUE(ConnectWhenListening(*c.socket, port));
        return c;
    }
    // The next count records, in one write.
    void send(SenderConnection& c, int count)
    {
        std::string bytes;
        for (int i = 0; i < count; ++i) {
            bytes += kind->record(next);
            c.sent.push_back(next++);
        }
        c.socket->write(bytes.data(), qint64(bytes.size()));
        c.socket->flush();
    }
    // Reads every connection; true once pred holds (within ms).
    bool readUntil(const std::function<bool()>& pred, int ms = PatientMs)
    {
        return WaitFor(
            [&] {
                for (auto& c : connections)
                    c->take();
                return pred();
            },
            ms);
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
    bool answered(int n) const { return kind->answered && kind->answered(n); }
    // Record n, the last its connection sent, is decoded: it was answered,
    // the station closed the connection after its answers, or (a record
    // that gets no answer) its alarm's line is in the day file.
    bool decoded(const SenderConnection& c, int n, size_t answersBefore)
    {
        if (kind->closedAfterAnswer)
            return c.ended;
        if (answered(n))
            return kind->answers(c.got).size() > answersBefore || c.ended;
        return inDayFile(n);
    }

    // Every connection's records against the alarms of the stopped station:
    // a record that gets no answer is stored once; one that gets an answer
    // is stored once if it was answered on its own connection and not at
    // all otherwise (after its sender's reset, which took what came after
    // it: at most once). No connection got an answer to a record it did not
    // send.
    void checkStoredAgainstAnswered()
    {
        std::map<std::string, int> stored;
        for (const StoredAlarm& s : StoredAlarms(data))
            ++stored[kind->kept(s.alarm)];
        const auto timesStored = [&](int n) {
            const auto it = stored.find(kind->keptOf(n));
            return it == stored.end() ? 0 : it->second;
        };
        for (size_t i = 0; i < connections.size(); ++i) {
            const SenderConnection& c = *connections[i];
            SCOPED_TRACE(labels[i]);
            std::map<int, bool> positive;
            for (const auto& [answer, n] : answeredRecords(*kind, c)) {
                EXPECT_GE(n, 0) << "an answer to a record its connection did not send";
                if (answer.positive)
                    positive[n] = true;
            }
            for (int n : c.sent) {
                if (!answered(n)) {
                    EXPECT_EQ(timesStored(n), 1) << "record " << n << ", which gets no answer";
                } else if (c.wasReset) {
                    EXPECT_LE(timesStored(n), 1) << "record " << n;
                    if (positive[n]) {
                        EXPECT_EQ(timesStored(n), 1) << "record " << n << " was answered";
                    }
                } else {
                    EXPECT_EQ(timesStored(n), positive[n] ? 1 : 0)
                        << "record " << n << (positive[n] ? " was answered" : " was not answered");
                }
            }
        }
    }

    int32_t port = 0;
    const Kind* kind = nullptr;
    int next = 0;
    std::vector<std::unique_ptr<SenderConnection>> connections;
    std::vector<std::string> labels;
};

} // namespace orvane::test
