// A client station (this test program) and the real program as its server
// across a restart of the server: the operator's hand login comes back before
// anything is sent, so an alarm closed after the reconnect is closed on the
// server with the operator's initials; a login the restarted server refuses
// leaves the operator logged out and nothing goes out; a comment window whose
// read the server does not answer in time opens nothing, and the server's
// comment file is untouched when the link returns.
#include "RealServerClientFixture.h"

#include "lists/AlarmCommands.h"
#include "lists/AlarmListModel.h"
#include "platform/files/WriteFileAtomic.h"

#include <QPlainTextEdit>

#include <csignal>

namespace orvane::test {
namespace {

class ClientReconnectTest : public RealServerClient {
protected:
    void SetUp() override
    {
        RealServerClient::SetUp();
        if (HasFatalFailure())
            return;
        s().AutoViewComment = false;
    }
    void restartServer()
    {
        ASSERT_EQ(serverStation->stop(), 0);
        ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }, PatientMs));
        serverStation = StartServiceStation(program, server);
    }
    // The reconnect window's attempt, again until the server takes it.
    void reconnect()
    {
        ASSERT_TRUE(pumpUntil(
            [] { return stationClient()->Reconnect() == StationClient::ReconnectResult::Rejoined; }, 30000));
        ASSERT_FALSE(s().NetworkDisconnected);
    }
    void selectOnly(int32_t filePointer)
    {
        AlarmListModel& list = *s().ListView_Unacked;
        for (int r = 0; r < list.rows(); ++r)
            list.setSelected(r, list.key(r) == "K" + Str(filePointer));
    }
    std::string serverLog() const { return systemLogText(server); }
};

TEST_F(ClientReconnectTest, AHandLoginIsBackAfterTheServerRestartsAndAnAlarmClosedThenIsClosedWithTheInitials)
{
    logIn();
    const int32_t fp = alarmAtClient("4711001 Door forced\n");
    ASSERT_NE(fp, 0);

    restartServer();
    reconnect();
    // The reconnect waits for the login's answer for as long as a request
    // may take; a loaded server may take longer over its key derivation,
    // and until the answer the operator is shown logged out (nothing of
    // theirs goes out meanwhile).
    EXPECT_TRUE(whileServerWorks([&] { return s().UserLevel == 1; })) << "logged in again";
    EXPECT_EQ(s().LoggedInUserInitials, "AB");
    ASSERT_TRUE(listed(AlarmList::Unacked, fp)) << "the alarms came again";

    selectOnly(fp);
    EXPECT_EQ(CloseSelectedUnackedAlarms(), 1);
    const cAlarm stored = handledServerAlarm(fp);
    EXPECT_EQ(stored.m_Status, Closed) << serverLog();
    EXPECT_EQ(stored.m_User, "AB ");
    EXPECT_TRUE(whileServerWorks([&] { return listed(AlarmList::Acked, fp); }));
    EXPECT_EQ(serverLog().find("refused"), std::string::npos) << serverLog();
    EXPECT_TRUE(messageBox->Asked.empty());
}

TEST_F(ClientReconnectTest, ARenewedLoginTheServerRefusesLeavesTheOperatorLoggedOutAndNothingIsSent)
{
    logIn();
    const int32_t fp = alarmAtClient("4711001 Door forced\n");
    ASSERT_NE(fp, 0);

    // The user is removed from the server's users while it is down.
    ASSERT_EQ(serverStation->stop(), 0);
    ASSERT_TRUE(WriteFileAtomic(server + "Settings/Users.INI", "[Users]\r\nbert=Bert Ek,BE,other,1\r\n"));
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }, PatientMs));
    serverStation = StartServiceStation(program, server);
    s().ViewLoginFormAutomatically = true;
    reconnect();
    EXPECT_EQ(s().UserLevel, 0);
    EXPECT_EQ(s().LoggedInUserName, "");
    EXPECT_EQ(s().LoggedInUserInitials, "");
    // The refusal's line reaches the server's log apart from its answer,
    // and may come after it.
    EXPECT_TRUE(whileServerWorks([&] { return serverLog().find(LanguageText(1090) + " 'anna'") != std::string::npos; }))
        << serverLog();

    selectOnly(fp);
    EXPECT_EQ(CloseSelectedUnackedAlarms(), 0);
    EXPECT_EQ(messageBox->Asked, std::vector<std::string>{LanguageText(1084) + " 1"});
    roundTrip();
    EXPECT_EQ(serverLog().find("refused '"), std::string::npos) << "nothing reached the server: " << serverLog();
    EXPECT_EQ(serverAlarm(fp).m_Status, New);
    EXPECT_TRUE(listed(AlarmList::Unacked, fp));
}

TEST_F(ClientReconnectTest, ACommentWindowWhoseReadIsNotAnsweredInTimeOpensNothingAndTheFileStays)
{
    logIn();
    const std::string history = "2024-02-28 08:00:00 CD\r\nChecked the lock\r\n";
    MakeDir(server + "Comments/Textsenders");
    ASSERT_TRUE(WriteFileAtomic(server + "Comments/Textsenders/4711.TXT", history));
    const int32_t fp = alarmAtClient("4711001 Door forced\n");
    ASSERT_NE(fp, 0);

    // The server stops answering while the window reads.
    s().NetworkTimeout = 1000;
    ::kill(pid_t(serverStation->pid()), SIGSTOP);
    const std::shared_ptr<cAlarm> alarm = GetAlarmByKey("K" + Str(fp));
    windowServices().SetBlockForAlarm(alarm, 0, alarm->m_ListItem);
    OpenCommentBox(true);
    ::kill(pid_t(serverStation->pid()), SIGCONT);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_EQ(messageBox->Asked,
              std::vector<std::string>{LanguageText(1441) + " 'Information/Textsenders/4711.TXT'"})
        << "the path as this system writes paths";
    EXPECT_NE(systemLogText(clientDir.path(), "LogFiles_Client")
                  .find(LanguageText(1441) + " 'Information/Textsenders/4711.TXT'"),
              std::string::npos);

    // The link returns: the file is as it was, and the window opens with it.
    // Its requests have time to spare again.
    ASSERT_TRUE(s().NetworkDisconnected) << "an unanswered request counts as a lost server";
    s().NetworkTimeout = PatientMs;
    reconnect();
    EXPECT_EQ(serverFile("Comments/Textsenders/4711.TXT"), history);
    const std::shared_ptr<cAlarm> again = GetAlarmByKey("K" + Str(fp));
    ASSERT_NE(again, nullptr);
    windowServices().SetBlockForAlarm(again, 0, again->m_ListItem);
    OpenCommentBox(true);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(OpenCommentBoxes().windows().front()->findChild<QPlainTextEdit*>("Text_OldComments")->toPlainText(),
              QStringLiteral("2024-02-28 08:00:00 CD\nChecked the lock\n"));
    EXPECT_EQ(serverFile("Comments/Textsenders/4711.TXT"), history);
}

} // namespace
} // namespace orvane::test
