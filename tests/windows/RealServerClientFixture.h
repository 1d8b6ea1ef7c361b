#pragma once
// A client station in this test program, joined as start-up joins it to the
// real program as its server (headless, the example station on ports of its
// own, one user "anna" of level 1): the station's alarm lists, the desktop's
// detail windows, an own message box that answers as the test tells it, the
// login window, telegrams to the server and its stored alarms and files.
#include "WindowsFixture.h"

#include "StationProcess.h"
#include "alarms/cAlarm.h"
#include "app/NetworkStart.h"
#include "app/StartupWindows.h"
#include "foundation/Settings.h"
#include "mainwindow/LoginBox.h"
#include "network/StationClient.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/VbValue.h"
#include "windows/CommentBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>

namespace orvane::test {

class RealServerClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server: the example station on ports of its own.
        server = serverDir.path();
        const ExampleServerPorts ports = PrepareExampleServer(server);
        textPort = ports.textPort;
        networkPort = ports.networkPort;
        pagingPort = ports.pagingPort;
        SetStationKey(server, "Orvane.INI", "General", "SmallCommentSize", "20");
        SetStationKey(server, "Orvane.INI", "General", "ManualTransmission", "1");
        SetStationKey(server, "Orvane.INI", "General", "ManualTransmissionFormat", "[AlarmCodeToStore] [SmallComment]");
        ASSERT_TRUE(WriteFileAtomic(server + "Settings/Users.INI", "[Users]\r\nanna=Anna Berg,AB,secret,1\r\n"));
        ASSERT_TRUE(WriteFileAtomic(server + "Settings/NimbusReceivers.INI", "[Receivers]\r\nDuty officer=1\r\n"));
        serverStation = StartServiceStation(program, server);
        paging.connectToHost(QHostAddress::LocalHost, quint16(pagingPort));
        ASSERT_TRUE(paging.waitForConnected(PatientMs));

        // The client: this test program, joined as start-up joins.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        MakeDir(clientDir.path() + "Settings/Temp");
        MakeDir(clientDir.path() + "LogFiles_Client");
        st = std::make_unique<ScopedStation>(clientDir.path(), sourceDir() + "resources/");
        s().Language->loadFile(sourceDir() + "resources/OX_Lang.001");
        s().IsNetworkClient = true;
        s().ServerAddress = "127.0.0.1";
        s().NetworkPort = networkPort;
        s().AutoViewComment = true;
        InstallAlarmListViews(s());
        SetWindowServices(std::make_shared<DetailWindowServices>());
        messageBox = std::make_shared<AnsweringMessageBox>();
        s().MessageBoxWindow = messageBox;
        std::string why;
        ASSERT_EQ(ConnectClientToServer(startupWindows, why), 0) << why;
        // The installation's settings come from the server.
        s().SmallCommentSize = int16_t(Val(ReadMainIniString("General", "SmallCommentSize", "0")));
        s().ManualTransmission = Val(ReadMainIniString("General", "ManualTransmission", "0")) != 0;
        s().ManualTransmissionFormat = ReadMainIniString("General", "ManualTransmissionFormat", "");
        ReloadInitialDataFromServer();
        RequestAllEvents();
        ASSERT_EQ(s().TranslationCollection.size(), 3u);
    }
    void TearDown() override
    {
        UnloadAllDetailWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloseNetworkSockets();
        SetStationFiles(nullptr);
        SetClientWindows(nullptr);
        SetWindowServices(nullptr);
        st.reset();
        QLocale::setDefault(QLocale::c());
        if (serverStation) {
            EXPECT_EQ(serverStation->stop(), 0);
        }
    }

    Station& s() { return st->get(); }

    // Runs the event loop until done holds, for as long as the server works
    // towards it (a login's key derivation alone takes seconds on a loaded
    // machine).
    bool whileServerWorks(const std::function<bool()>& done)
    {
        return WaitWhileWorking(serverStation->pid(), done);
    }

    // The operator logs in with the login window.
    void logIn()
    {
        LoginBox* box = OpenLoginBox();
        QTest::keyClicks(box->Text_UserName, "anna");
        QTest::keyClicks(box->Text_Password, "secret");
        QTest::mouseClick(box->Command_Ok, Qt::LeftButton);
        ASSERT_TRUE(whileServerWorks([&] { return s().UserLevel == 1; }));
        EXPECT_EQ(s().LoggedInUserInitials, "AB");
    }

    // A telegram to the server's text port (open once the server's log
    // names it).
    void telegram(const std::string& line)
    {
        EXPECT_TRUE(whileServerWorks(
            [&] { return systemLogText(server).find(":" + std::to_string(textPort)) != std::string::npos; }));
        QUdpSocket sender;
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, quint16(textPort));
    }
    // A telegram to the server; the new alarm's comment window opens at
    // the client.
    CommentBox* newAlarm(const std::string& line)
    {
        telegram(line);
        if (!whileServerWorks([] { return OpenCommentBoxes().count() == 1; }))
            return nullptr;
        return OpenCommentBoxes().windows().front();
    }
    // A telegram to the server; the file number of its alarm once the
    // client holds it (0 when it did not come).
    int32_t alarmAtClient(const std::string& line)
    {
        const size_t before = s().AlarmCollection.size();
        telegram(line);
        if (!whileServerWorks([&] { return s().AlarmCollection.size() > before; }))
            return 0;
        return s().AlarmCollection.back()->m_FilePointer;
    }
    // A request that the server answers only after everything the client
    // sent before it: afterwards the server's log and files show what it
    // made of that.
    bool roundTrip() { return !stationFiles().ReadTextFile("Settings\\Orvane.INI").empty(); }

    // The server's file of the alarm once the server has handled all the
    // client sent before. The server rewrites a changed alarm's bytes in
    // place, after it has told its clients: a read meanwhile may find the
    // file as it was, or half changed (a new status beside the old
    // initials), and so may the next read while the server is held in
    // the middle of its write.
    cAlarm handledServerAlarm(int32_t filePointer)
    {
        EXPECT_TRUE(roundTrip()) << "the server answers";
        return serverAlarm(filePointer);
    }

    cAlarm serverAlarm(int32_t filePointer) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "Data/Events/A%07d.eve", filePointer);
        std::string bytes;
        cAlarm a;
        if (ReadWholeFile(server + name, bytes))
            a.ReadFromDisk(bytes, 1);
        return a;
    }
    std::string serverFile(const std::string& relative) const
    {
        std::string text;
        ReadWholeFile(server + relative, text);
        return text;
    }
    bool listed(AlarmList list, int32_t filePointer)
    {
        return (list == AlarmList::Acked ? s().ListView_Acked : s().ListView_Unacked)->hasRow("K" + Str(filePointer));
    }

    ProgramFolder program;
    TempFolder serverDir, clientDir;
    std::string server;
    int32_t textPort = 0, networkPort = 0, pagingPort = 0;
    std::unique_ptr<StationProcess> serverStation;
    QTcpSocket paging;
    HeadlessStartupWindows startupWindows{false};
    std::unique_ptr<ScopedStation> st;
    std::shared_ptr<AnsweringMessageBox> messageBox;
};

} // namespace orvane::test
