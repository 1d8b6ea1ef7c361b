// The real program as a network server on a copy of the example data
// folder, joined by wire-level client stations on loopback: what a client
// gets when it joins, new alarms as they arrive, an operator's acknowledge,
// what a client is refused, the ninth client, a silent client, the farewell
// at the stop, and the command that hashes the passwords of Users.INI.
#include "StationProcess.h"

#include "alarms/cAlarm.h"
#include "network/WireTestClient.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace orvane;
using namespace orvane::test;
using wire::Client;
using wire::Frame;

namespace {

// "Secret" hashed with 1000 iterations and the salt 00 01 .. 0F.
const char* const kHashedSecret =
    "$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$k2OSvB82MPbvvV63xMslG4sy/FPhDYFF7RwBaXViDH0";

class ServerEndToEnd : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        CopyFolder(sourceDir() + "examples/station", data);
        textPort = FreeUdpPort();
        networkPort = FreeTcpPort();
        ASSERT_TRUE(textPort && networkPort);
        setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(FreeTcpPort()));
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(FreeTcpPort()));
        setKey("PortTextLines.ini", "General", "PortNumber", std::to_string(textPort));
        setKey("Orvane.INI", "Nimbus", "Port", std::to_string(FreeTcpPort()));
        setKey("Orvane.INI", "NetWork", "ClientAddresses", "127.0.0.1");
        setKey("Orvane.INI", "NetWork", "NetworkPort", std::to_string(networkPort));
        setKey("Orvane.INI", "General", "SmallCommentSize", "20");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Users.INI", std::string("[Users]\r\n"
                                                                             "anna=Anna Berg,AB,secret,1\r\n"
                                                                             "erik=Erik Dahl,ED,") +
                                                                     kHashedSecret + ",2\r\n"));
    }

    size_t logCount(const std::string& text) const
    {
        const std::string log = SystemLogText(data);
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    // Connects and waits until the server has taken the client in.
    void join(Client& c)
    {
        const size_t before = logCount(LanguageText(1071) + " 127.0.0.1");
        ASSERT_TRUE(c.connectTo(networkPort));
        ASSERT_TRUE(WaitFor([&] { return logCount(LanguageText(1071) + " 127.0.0.1") > before; }, PatientMs));
    }

    Frame login(Client& c, const std::string& user, const std::string& password)
    {
        const Frame f = c.login(user, password);
        EXPECT_NE(f.type, -1) << "no reply to LOGIN";
        return f;
    }

    // A text telegram on the receiver port, once the port is open.
    void telegram(const std::string& line)
    {
        ASSERT_TRUE(WaitFor([&] { return logCount(":" + std::to_string(textPort)) > 0; }, PatientMs)) << SystemLogText(data);
        QUdpSocket sender;
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, quint16(textPort));
    }

    cAlarm storedAlarm(int64_t filePointer) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "Data/Events/A%07lld.eve", static_cast<long long>(filePointer));
        // The server hands a new alarm to its clients before it writes the
        // alarm's file, so the file may appear a moment after the NEWEVENT.
        std::string bytes;
        cAlarm a;
        for (int tries = 0; tries < 500; ++tries) {
            if (ReadWholeFile(data + name, bytes)) {
                a.ReadFromDisk(bytes, 1);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return a;
    }

    int32_t textPort = 0, networkPort = 0;
};

TEST_F(ServerEndToEnd, AJoiningClientGetsVersionSettingsInitialDataAlarmsAndEveryNewAlarm)
{
    auto station = start();
    Client c;
    join(c);

    auto reply = c.request(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::i32(2));

    reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini"));
    ASSERT_TRUE(reply);
    wire::Reader settings(reply->payload);
    const std::string text = settings.s32();
    EXPECT_TRUE(settings.atEnd());
    EXPECT_NE(text.find("[NetWork]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NetworkPort=" + std::to_string(networkPort) + "\r\n"), std::string::npos) << text;

    c.send(wire::INITIALDATA);
    const auto initial = c.until(wire::CLOSEPENDING);
    ASSERT_GE(initial.size(), 2u);
    EXPECT_EQ(initial.front().type, wire::PORTTREE);
    std::vector<std::string> tree;
    for (wire::Reader r(initial.front().payload); !r.atEnd() && r.ok;)
        tree.push_back(r.s16());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "\\\\Textsenders"), tree.end());
    std::vector<std::string> translations;
    for (size_t i = 1; i + 1 < initial.size(); ++i) {
        EXPECT_EQ(initial[i].type, wire::TRANSLATION);
        translations.push_back(wire::Reader(initial[i].payload).s16());
    }
    std::sort(translations.begin(), translations.end());
    EXPECT_EQ(translations, (std::vector<std::string>{"Alarmpanels", "SOSv4", "Textsenders"}));

    c.send(wire::ALLEVENTS);
    const auto none = c.until(wire::CLOSEPENDING);
    ASSERT_EQ(none.size(), 1u);  // no alarm stored yet

    telegram("4711001 Door forced\n");
    const auto frames = c.until(wire::NEWEVENT);
    ASSERT_FALSE(frames.empty());
    const auto alarm = wire::readAlarm(frames.back().payload);
    EXPECT_TRUE(alarm.complete);
    EXPECT_EQ(alarm.alarmCodeToStore, "4711001 Door forced");
    EXPECT_EQ(alarm.translatedIdCode, "Care home, room 12");
    EXPECT_EQ(alarm.status, New);
    // The clients hear of a new alarm before its file is written.
    EXPECT_TRUE(WaitFor([&] { return storedAlarm(alarm.filePointer).m_AlarmCodeToStore == "4711001 Door forced"; },
                        PatientMs));

    // A client joining later finds it among all events.
    Client late;
    join(late);
    late.send(wire::ALLEVENTS);
    const auto all = late.until(wire::CLOSEPENDING);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(wire::readAlarm(all[0].payload).filePointer, alarm.filePointer);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerEndToEnd, AnOperatorAcknowledgesAndEveryClientSeesItOnceWhatALevelForbidsIsRefused)
{
    auto station = start();
    Client op, watcher;
    join(op);
    join(watcher);
    const Frame in = login(op, "anna", "SECRET");
    ASSERT_EQ(in.type, wire::LOGIN);
    EXPECT_EQ(in.payload, wire::i32(1) + wire::s16("Anna Berg") + wire::s16("AB"));

    telegram("4711001 Door forced\n");
    const auto seen = op.until(wire::NEWEVENT);
    ASSERT_FALSE(seen.empty());
    const std::string record = seen.back().payload;
    const int64_t fp = wire::readAlarm(record).filePointer;
    ASSERT_FALSE(watcher.until(wire::NEWEVENT).empty());

    // Not logged in: the watcher may neither close the alarm nor read the users.
    watcher.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "XX "));
    auto users = watcher.request(wire::READTEXTFILE, wire::s16("Settings\\Users.INI"));
    ASSERT_TRUE(users);
    EXPECT_EQ(users->payload, wire::s32(""));
    EXPECT_EQ(logCount("127.0.0.1 OLDEVENT refused"), 1u) << SystemLogText(data);
    EXPECT_EQ(logCount("127.0.0.1 READTEXTFILE refused 'Settings\\Users.INI'"), 1u);
    EXPECT_EQ(storedAlarm(fp).m_Status, New);

    op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "on site", "AB "));
    for (Client* c : {&op, &watcher}) {
        const auto frames = c->until(wire::OLDEVENT);
        ASSERT_EQ(frames.size(), 1u);
        const auto changed = wire::readAlarm(frames[0].payload);
        EXPECT_EQ(changed.filePointer, fp);
        EXPECT_EQ(changed.status, Closed);
        EXPECT_EQ(changed.user, "AB ");
        EXPECT_TRUE(c->collect(300).empty()) << "the change came twice";
    }
    const cAlarm file = storedAlarm(fp);
    EXPECT_EQ(file.m_Status, Closed);
    EXPECT_EQ(file.m_SmallComment, "on site");
    EXPECT_EQ(FormatVbDate(file.m_AckedTime, "YYYY-MM-DD HH:NN:SS"), "2024-03-15 10:05:00");

    // The hashed entry logs in; the plain one was warned about once.
    const Frame erik = login(watcher, "ERIK", "secret");
    EXPECT_EQ(erik.type, wire::LOGIN);
    EXPECT_EQ(erik.payload, wire::i32(2) + wire::s16("Erik Dahl") + wire::s16("ED"));
    EXPECT_EQ(login(watcher, "erik", "wrong").type, wire::LOGOUT);
    EXPECT_EQ(logCount("The password of user 'anna' is kept in plain text"), 1u);
    EXPECT_EQ(logCount("is kept in plain text"), 1u);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerEndToEnd, ANinthClientIsRefusedASilentOneDroppedAndTheRestToldOfTheStop)
{
    setKey("Orvane.INI", "NetWork", "NetworkKeepAliveInterval", "1000");  // silent for 5 s: dropped
    auto station = start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>());
        join(*clients.back());
    }
    Client ninth;
    ASSERT_TRUE(ninth.connectTo(networkPort));
    EXPECT_TRUE(ninth.waitClosed());
    EXPECT_EQ(logCount(LanguageText(1075) + " 127.0.0.1"), 1u);

    // Seven keep talking, the last stays silent.
    Client& silent = *clients.back();
    int64_t last = 0;
    const bool dropped = WaitFor(
        [&] {
            const int64_t now = QDateTime::currentMSecsSinceEpoch();
            if (now - last >= 300) {
                last = now;
                for (size_t i = 0; i + 1 < clients.size(); ++i)
                    clients[i]->send(wire::KEEPALIVE);
            }
            return silent.closed();
        },
        PatientMs);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(logCount(LanguageText(1064) + " 127.0.0.1"), 1u) << SystemLogText(data);

    EXPECT_EQ(station->stop(), 0);
    for (size_t i = 0; i + 1 < clients.size(); ++i) {
        SCOPED_TRACE(i);
        const auto f = clients[i]->next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, wire::SERVERISSHUTTINGDOWN);
        EXPECT_TRUE(clients[i]->waitClosed());
    }
}

TEST_F(ServerEndToEnd, TheHashCommandTurnsPlainPasswordsIntoHashesThatStillLogIn)
{
    StationProcess command(program, {"/PATH:" + data, "/HASHPASSWORDS"});
    ASSERT_TRUE(command.start());
    EXPECT_EQ(command.waitForExit(), 23);
    std::string users;
    ASSERT_TRUE(ReadWholeFile(data + "Settings/Users.INI", users));
    EXPECT_EQ(users.find("secret"), std::string::npos) << users;
    EXPECT_NE(users.find("anna=Anna Berg,AB,$pbkdf2-sha256$100000$"), std::string::npos) << users;
    EXPECT_NE(users.find(std::string("erik=Erik Dahl,ED,") + kHashedSecret + ",2"), std::string::npos);

    auto station = start();
    Client c;
    join(c);
    EXPECT_EQ(login(c, "anna", "Secret").type, wire::LOGIN);
    EXPECT_EQ(logCount("is kept in plain text"), 0u);
    EXPECT_EQ(station->stop(), 0);

    StationProcess missing(program, {"/PATH:" + data + "nowhere", "/HASHPASSWORDS"});
    ASSERT_TRUE(missing.start());
    EXPECT_EQ(missing.waitForExit(), 24);
}

} // namespace
