#pragma once
// The real program as a network server on a copy of the example data
// folder, joined by wire-level client stations on loopback.
#include "StationProcess.h"

#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "network/LoginThrottle.h"
#include "network/UsersFile.h"
#include "network/WireTestClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

namespace orvane::test {

using wire::Client;
using wire::Frame;

// "Secret" hashed with 1000 iterations and the salt 00 01 .. 0F.
const char* const kHashedSecret =
    "$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$k2OSvB82MPbvvV63xMslG4sy/FPhDYFF7RwBaXViDH0";

class ServerEndToEnd : public HeadlessStationTest {
public:
    void SetUp() override
    {
        CopyFolder(sourceDir() + "examples/station", data);
        textPort = FreeUdpPort();
        networkPort = FreeTcpPort();
        surGardPort = FreeTcpPort();
        pagingPort = FreeTcpPort();
        ASSERT_TRUE(textPort && networkPort && surGardPort && pagingPort);
        setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(surGardPort));
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(FreeTcpPort()));
        setKey("PortTextLines.ini", "General", "PortNumber", std::to_string(textPort));
        setKey("Orvane.INI", "Nimbus", "Port", std::to_string(pagingPort));
        setKey("Orvane.INI", "NetWork", "ClientAddresses", "127.0.0.1");
        setKey("Orvane.INI", "NetWork", "NetworkPort", std::to_string(networkPort));
        setKey("Orvane.INI", "General", "SmallCommentSize", "20");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Users.INI", std::string("[Users]\r\n"
                                                                             "anna=Anna Berg,AB,secret,1\r\n"
                                                                             "erik=Erik Dahl,ED,") +
                                                                     kHashedSecret + ",2\r\n"));
    }

    size_t logCount(const std::string& text) const { return Occurrences(SystemLogText(data), text); }

    // Connects and asks for the protocol version, as a client station does
    // first: the answer shows the server has taken the client in. Answers
    // are waited for while the station last started works at them.
    void join(Client& c)
    {
        c.servedBy(started);
        ASSERT_TRUE(c.connectTo(networkPort));
        ASSERT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    }

    // How many connections from 127.0.0.1 the log tells of with that text
    // (the lines of one address come at most one a second, the rest counted).
    size_t told(int text) const { return ConnectionsTold(SystemLogText(data), LanguageText(text), "127.0.0.1"); }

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
        // The file may come a moment after the message that names it.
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

    // The alarm's file once the server has answered a later request of the
    // client that changed it. The server passes a change on to its clients
    // before it rewrites the file's bytes in place: a read meanwhile may
    // find the file as it was or half changed (a new status beside the old
    // initials), and so may the next read while the server is held in the
    // middle of its write.
    cAlarm storedAfterAnswer(Client& changer, int64_t filePointer)
    {
        EXPECT_TRUE(changer.request(wire::NETWORK_PROTOCOLVERSION).has_value()) << "the server answers";
        return storedAlarm(filePointer);
    }

    int32_t textPort = 0, networkPort = 0, surGardPort = 0, pagingPort = 0;
};

} // namespace orvane::test
