#pragma once
// A client station on a temporary data folder, joined to a wire-level server
// on loopback: the station's client with its hooks installed, both alarm
// lists, the shipped language texts, windows that record what the client
// asks of them, and an own message box that answers at once.
#include "alarms/AlarmViews.h"
#include "alarms/presentation/WindowServices.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "foundation/MessageBox.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "network/StationClient.h"
#include "network/StationFiles.h"
#include "network/WireTestServer.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

// What the client asked of its windows.
class RecordingClientWindows : public ClientWindows {
public:
    void SetEditButtonsByUserLevel() override { ++editButtons; }
    void OpenLoginBox() override { ++loginBoxes; }
    void CalcVisibility() override { ++layouts; }
    void ShowMessage(const std::string& Text, int Icon) override { messages.emplace_back(Text, Icon); }
    void ShowReconnectWindow() override { ++reconnectWindows; }
    int editButtons = 0, loginBoxes = 0, layouts = 0, reconnectWindows = 0;
    std::vector<std::pair<std::string, int>> messages;
};

// The own message box: notes each text and answers at once.
class NotingMessageBox : public MessageBoxPresenter {
public:
    int open(const std::string& text, int32_t, std::function<void(int32_t)> answer) override
    {
        asked.push_back(text);
        answer(AnswerOk);
        return int(asked.size());
    }
    void close(int) override {}
    std::vector<std::string> asked;
};

class ClientFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        MakeDir(dir.path() + "Settings/Temp");
        MakeDir(dir.path() + "LogFiles_Client");
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        s().Language->loadFile(sourceDir() + "resources/OX_Lang.001");
        s().IsNetworkClient = true;
        s().ServerAddress = "127.0.0.1";
        s().AlarmDateFormat = "YYYY-MM-DD";
        s().AlarmTimeFormat = "HH:NN:SS";
        // The traffic log tells when a message was taken (deliver).
        s().LogTraffic = true;
        InstallAlarmListViews(s());
        SetupColumns();
        ASSERT_TRUE(server.listen());
        s().NetworkPort = server.port();
        client = &StartStationClient("127.0.0.1", server.port());
        InstallClientStationHooks();
        windows = std::make_shared<RecordingClientWindows>();
        SetClientWindows(windows);
        SetWindowServices(nullptr);
        messageBox = std::make_shared<NotingMessageBox>();
        s().MessageBoxWindow = messageBox;
    }
    void TearDown() override
    {
        StopStationClient();
        SetStationFiles(nullptr);
        SetClientWindows(nullptr);
        SetWindowServices(nullptr);
        pumpUntil([] { return false; }, 20);
        st.reset();
    }

    Station& s() { return st->get(); }

    // Both lists show the object and the status as their columns.
    void SetupColumns()
    {
        dir.write("Settings/Orvane.INI",
                  "[ListView_UnAcked]\r\nColumns=TRIDCODE,STATUS\r\n[ListView_Acked]\r\nColumns=TRIDCODE,STATUS\r\n");
        SetupAlarmListColumns(*s().ListView_Unacked, "ListView_UnAcked");
        SetupAlarmListColumns(*s().ListView_Acked, "ListView_Acked");
    }

    // The client connects and the server has taken the connection.
    bool join()
    {
        const int before = server.connections;
        return client->ClearAlarmsAndReconnect() && pumpUntil([&] { return server.connections > before; });
    }

    // The server sends a frame and the client has handled it: the client
    // notes a message in its traffic log as it takes it and handles it in
    // the same turn.
    void deliver(int type, const std::string& payload = {})
    {
        const size_t before = received();
        server.send(type, payload);
        EXPECT_TRUE(pumpUntil([&] { return received() > before; }, PatientMs)) << "not received: " << type;
    }
    // The server's answer to a login: the operator at that level.
    void loggedIn(int level, const std::string& name = "Anna Berg", const std::string& initials = "AB")
    {
        deliver(wire::LOGIN, wire::i32(uint32_t(level)) + wire::s16(name) + wire::s16(initials));
        ASSERT_EQ(s().UserLevel, level);
    }
    // Messages the client took from the server so far.
    size_t received() { return count(trafficLog(), "<- "); }
    std::string trafficLog()
    {
        std::string all;
        for (const std::string& name : ListFiles(dir.path() + "LogFiles", "Traffic_*.LOG"))
            all += dir.read("LogFiles/" + name);
        return all;
    }

    std::string log() { return systemLogText(dir.path(), "LogFiles_Client"); }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    static std::string lang(int id) { return GetLanguageText(id); }

    // The rows of a list as "object:status" joined by "|".
    std::string rows(AlarmList list)
    {
        const AlarmListModel& m = list == AlarmList::Acked ? *s().ListView_Acked : *s().ListView_Unacked;
        std::string out;
        for (int r = 0; r < m.rows(); ++r)
            out += (r ? "|" : "") + m.cell(r, 0) + ":" + m.cell(r, 1);
        return out;
    }
    std::shared_ptr<cAlarm> alarmOf(int32_t filePointer)
    {
        for (const auto& a : s().AlarmCollection)
            if (a->m_FilePointer == filePointer)
                return a;
        return nullptr;
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    wire::Server server;
    StationClient* client = nullptr;
    std::shared_ptr<RecordingClientWindows> windows;
    std::shared_ptr<NotingMessageBox> messageBox;
};

} // namespace orvane::test
