// The comment window of a client station against the real program as its
// server: the station joins as start-up joins it, its operator logs in with
// the login window, a telegram to the server opens the window of the new
// alarm at the client, and Save, End alarm and Send reach the server's
// files, alarm store and paging link. A change the server refuses is not
// shown as done.
#include "WindowsFixture.h"

#include "StationProcess.h"
#include "alarms/cAlarm.h"
#include "app/NetworkStart.h"
#include "app/StartupWindows.h"
#include "foundation/Settings.h"
#include "mainwindow/LoginBox.h"
#include "network/StationClient.h"
#include "network/WireTestClient.h"
#include "platform/FileIo.h"
#include "platform/VbValue.h"
#include "windows/CommentBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QUdpSocket>

namespace orvane::test {
namespace {

class ClientCommentBoxTest : public ::testing::Test {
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
        ASSERT_EQ(ConnectClientToServer(startupWindows), 0);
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

    // The operator logs in with the login window.
    void logIn()
    {
        LoginBox* box = OpenLoginBox();
        QTest::keyClicks(box->Text_UserName, "anna");
        QTest::keyClicks(box->Text_Password, "secret");
        QTest::mouseClick(box->Command_Ok, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return s().UserLevel == 1; }, PatientMs));
        EXPECT_EQ(s().LoggedInUserInitials, "AB");
    }

    // A telegram to the server; the new alarm's comment window opens at
    // the client.
    CommentBox* newAlarm(const std::string& line)
    {
        EXPECT_TRUE(pumpUntil([&] { return systemLogText(server).find(":" + std::to_string(textPort)) !=
                                           std::string::npos; },
                              PatientMs));
        QUdpSocket sender;
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, quint16(textPort));
        if (!pumpUntil([] { return OpenCommentBoxes().count() == 1; }, PatientMs))
            return nullptr;
        return OpenCommentBoxes().windows().front();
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

TEST_F(ClientCommentBoxTest, EndAlarmClosesTheAlarmOnTheServerAndEveryStationMovesItsRow)
{
    wire::Client watcher;
    ASSERT_TRUE(watcher.connectTo(networkPort));
    logIn();
    CommentBox* box = newAlarm("4711001 Door forced\n");
    ASSERT_NE(box, nullptr);
    const std::shared_ptr<cAlarm> alarm = box->m_Alarm;
    ASSERT_NE(alarm, nullptr);
    const int32_t fp = alarm->m_FilePointer;
    EXPECT_EQ(alarm->m_TranslatedIDCode, "Care home, room 12");
    EXPECT_TRUE(listed(AlarmList::Unacked, fp));

    box->findChild<QPlainTextEdit*>("Text_NewComments")->moveCursor(QTextCursor::End);
    box->findChild<QPlainTextEdit*>("Text_NewComments")->insertPlainText("guard on site");
    messageBox->Answer = AnswerYes;
    box->Command_EndAlarm_Click();

    // The server stores the closed alarm with the operator's initials...
    ASSERT_TRUE(pumpUntil([&] { return serverAlarm(fp).m_Status == Closed; }, PatientMs));
    EXPECT_EQ(serverAlarm(fp).m_User, "AB ");
    EXPECT_NE(serverFile("Comments/Textsenders/4711.TXT").find("guard on site\r\n"), std::string::npos)
        << serverFile("Comments/Textsenders/4711.TXT");
    // ...tells every client, and this one moves the row.
    bool closedForTheWatcher = false;
    for (const wire::Frame& f : watcher.until(wire::OLDEVENT))
        if (f.type == wire::OLDEVENT && wire::readAlarm(f.payload).status == Closed)
            closedForTheWatcher = true;
    EXPECT_TRUE(closedForTheWatcher);
    ASSERT_TRUE(pumpUntil([&] { return listed(AlarmList::Acked, fp); }, PatientMs));
    EXPECT_FALSE(listed(AlarmList::Unacked, fp));
    EXPECT_EQ(alarm->m_Status, Closed);
    EXPECT_EQ(alarm->m_User, "AB ");
}

TEST_F(ClientCommentBoxTest, SaveStoresTheCommentAndTheSmallCommentOnTheServer)
{
    logIn();
    CommentBox* box = newAlarm("4711001 Door forced\n");
    ASSERT_NE(box, nullptr);
    const int32_t fp = box->m_Alarm->m_FilePointer;
    box->findChild<QPlainTextEdit*>("Text_NewComments")->moveCursor(QTextCursor::End);
    box->findChild<QPlainTextEdit*>("Text_NewComments")->insertPlainText("called the nurse");
    box->findChild<QLineEdit*>("Text_SmallComment")->setText("nurse called");
    box->Command_Save_Click();
    ASSERT_TRUE(pumpUntil([&] { return serverAlarm(fp).m_SmallComment == "nurse called"; }, PatientMs))
        << serverAlarm(fp).m_SmallComment;
    EXPECT_EQ(serverAlarm(fp).m_Status, Commented);
    EXPECT_NE(serverFile("Comments/Textsenders/4711.TXT").find("called the nurse\r\n"), std::string::npos);
    ASSERT_TRUE(pumpUntil([&] { return GetAlarmByKey("K" + Str(fp))->m_Status == Commented; }, PatientMs));
    EXPECT_EQ(GetAlarmByKey("K" + Str(fp))->m_SmallComment, "nurse called");
}

TEST_F(ClientCommentBoxTest, SendPutsTheLineOnTheServersPagingLink)
{
    logIn();
    CommentBox* box = newAlarm("4711001 Door forced\n");
    ASSERT_NE(box, nullptr);
    auto* receivers = box->findChild<QComboBox*>("Combo_Receivers");
    ASSERT_EQ(receivers->count(), 1) << "the receivers of the server's file";
    receivers->setCurrentIndex(0);
    box->findChild<QLineEdit*>("Text_SmallComment")->setText("come now");
    box->Command_Send_Click();
    // The server's own line of the new alarm comes before it.
    std::string received;
    ASSERT_TRUE(pumpUntil(
        [&] {
            received += paging.readAll().toStdString();
            return received.find("\n3|") != std::string::npos && received.back() == '\n';
        },
        PatientMs))
        << received;
    EXPECT_EQ(received.substr(received.find("\n3|") + 1), "3||||||Duty officer|4711001 Door forced come now\n");
}

TEST_F(ClientCommentBoxTest, WithoutALoginTheServerRefusesAndTheAlarmStaysOpen)
{
    CommentBox* box = newAlarm("4711001 Door forced\n");
    ASSERT_NE(box, nullptr);
    const std::shared_ptr<cAlarm> alarm = box->m_Alarm;
    messageBox->Answer = AnswerYes;
    box->Command_EndAlarm_Click();
    ASSERT_TRUE(pumpUntil([&] { return systemLogText(server).find("127.0.0.1 OLDEVENT refused") != std::string::npos; },
                          PatientMs));
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(alarm->m_Status, New);
    EXPECT_TRUE(listed(AlarmList::Unacked, alarm->m_FilePointer));
    EXPECT_FALSE(listed(AlarmList::Acked, alarm->m_FilePointer));
    EXPECT_EQ(serverAlarm(alarm->m_FilePointer).m_Status, New);
}

} // namespace
} // namespace orvane::test
