#pragma once
// The server station on loopback, as start-up wires it into the station:
// client stations are wire-level test clients that connect, ask and change,
// and the station's lists, files and log show what the server did.
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/ProcessingFixture.h"
#include "app/NetworkStart.h"
#include "app/ObjectCommands.h"
#include "app/SystemTimer.h"
#include "app/Timers.h"
#include "lists/TranslationTreeModel.h"
#include "network/ClientChanges.h"
#include "network/ClientOutput.h"
#include "network/PagingFixture.h"
#include "network/StationFiles.h"
#include "network/StationServer.h"
#include "network/WireTestClient.h"
#include "ports/PortDialogues.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {

using wire::Client;
using wire::Frame;

class StationServerTest : public PagingFixture {
protected:
    void SetUp() override
    {
        PagingFixture::SetUp();
        dir.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
        ASSERT_TRUE(LoadLanguageFile());
        s().IsNetworkServer = true;
        s().ClientAddresses = "127.0.0.1";
        // The server listens only on a fixed port.
        s().NetworkPort = FreeTcpPort();
        StartNetworkServerListener();
        ASSERT_NE(stationServer(), nullptr);
        // Each refusal has a line of its own here; the counting of close
        // refusals has a test of its own.
        stationServer()->Connections().WindowMs = 0;
        serverPort = stationServer()->ListeningPort();
        ASSERT_GT(serverPort, 0);
        dir.write("Settings/Users.INI", "[Users]\r\n"
                                        "anna=Anna Berg,AB,secret,1\r\n"
                                        "erik=Erik Dahl,ED,$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$"
                                        "k2OSvB82MPbvvV63xMslG4sy/FPhDYFF7RwBaXViDH0,2\r\n"
                                        "lars=Lars Ek,LE,watch,0\r\n");
    }
    void TearDown() override
    {
        CloseNetworkSockets();
        pumpUntil([] { return false; }, 20);
        PagingFixture::TearDown();
    }

    // Connects, waits until the server has taken the client into a slot,
    // and asks for the protocol version, as a client station does first.
    void join(Client& c, const std::string& from = {})
    {
        const size_t before = count(logText(), lang(1071));
        ASSERT_TRUE(from.empty() ? c.connectTo(serverPort) : c.connectFrom(from, serverPort));
        ASSERT_TRUE(pumpUntil([&] { return count(logText(), lang(1071)) > before; }));
        ASSERT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    }
    // LOGIN and the reply, LOGIN or LOGOUT.
    Frame login(Client& c, const std::string& user, const std::string& password)
    {
        const Frame f = c.login(user, password);
        EXPECT_NE(f.type, -1) << "no reply to LOGIN";
        return f;
    }
    static std::vector<int> types(const std::vector<Frame>& frames)
    {
        std::vector<int> t;
        for (const auto& f : frames)
            t.push_back(f.type);
        return t;
    }
    // The types of the client's next n answers (fewer when they do not come).
    static std::vector<int> nextTypes(Client& c, int n)
    {
        std::vector<int> t;
        for (int i = 0; i < n; ++i) {
            const auto f = c.next(PatientMs);
            if (!f)
                break;
            t.push_back(f->type);
        }
        return t;
    }
    // A translation with one object, in the tree below one port.
    std::shared_ptr<cTranslate> shops()
    {
        auto t = translation("Shops", "FORMAT=1,4,0,0,5,3\r\n4711;Shop 12;60;;;;Customer 400;;;;\r\n4712;Shop 13;;;;;;;;;\r\n",
                             "001;1;Door forced;\r\n");
        return t;
    }
    // The alarm of the collection with that file number, stored and listed.
    std::shared_ptr<cAlarm> presented(const std::string& code)
    {
        auto a = alarm(code, "Shop 12");
        PresentAlarm(a);
        return a;
    }
    std::string recordOf(const cAlarm& a)
    {
        // The record as the server sends it, taken from an ALLEVENTS answer.
        Client c;
        join(c);
        c.send(wire::ALLEVENTS);
        for (const auto& f : c.until(wire::CLOSEPENDING))
            if (f.type == wire::INITIALEVENT && wire::readAlarm(f.payload).filePointer == a.m_FilePointer)
                return f.payload;
        return {};
    }

    // The farewell, carried on by the event loop until what follows it
    // runs; whether it had ended when the call returned.
    struct Farewell {
        bool endedAtOnce = false;
        bool ended = false;
    };
    static Farewell farewell()
    {
        Farewell f;
        SendServerFarewell([&f] { f.ended = true; });
        f.endedAtOnce = f.ended;
        EXPECT_TRUE(pumpUntil([&f] { return f.ended; }));
        return f;
    }

    int32_t serverPort = 0;
};

} // namespace orvane::test
