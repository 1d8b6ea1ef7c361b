// The comment window of a client station against the real program as its
// server: the station joins as start-up joins it, its operator logs in with
// the login window, a telegram to the server opens the window of the new
// alarm at the client, and Save, End alarm and Send reach the server's
// files, alarm store and paging link. Without a login nothing is sent: the
// operator is told and the window keeps what was typed.
#include "RealServerClientFixture.h"

#include "network/WireTestClient.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace orvane::test {
namespace {

class ClientCommentBoxTest : public RealServerClient {};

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
    ASSERT_TRUE(pumpUntil([&] { return serverAlarm(fp).m_Status == Closed; }, 10000));
    EXPECT_EQ(serverAlarm(fp).m_User, "AB ");
    EXPECT_NE(serverFile("Comments/Textsenders/4711.TXT").find("guard on site\r\n"), std::string::npos)
        << serverFile("Comments/Textsenders/4711.TXT");
    // ...tells every client, and this one moves the row.
    bool closedForTheWatcher = false;
    for (const wire::Frame& f : watcher.until(wire::OLDEVENT))
        if (f.type == wire::OLDEVENT && wire::readAlarm(f.payload).status == Closed)
            closedForTheWatcher = true;
    EXPECT_TRUE(closedForTheWatcher);
    ASSERT_TRUE(pumpUntil([&] { return listed(AlarmList::Acked, fp); }, 10000));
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
    ASSERT_TRUE(pumpUntil([&] { return serverAlarm(fp).m_SmallComment == "nurse called"; }, 10000))
        << serverAlarm(fp).m_SmallComment;
    EXPECT_EQ(serverAlarm(fp).m_Status, Commented);
    EXPECT_NE(serverFile("Comments/Textsenders/4711.TXT").find("called the nurse\r\n"), std::string::npos);
    ASSERT_TRUE(pumpUntil([&] { return GetAlarmByKey("K" + Str(fp))->m_Status == Commented; }, 10000));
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
        10000))
        << received;
    EXPECT_EQ(received.substr(received.find("\n3|") + 1), "3||||||Duty officer|4711001 Door forced come now\n");
}

TEST_F(ClientCommentBoxTest, WithoutALoginNothingIsSentAndTheWindowKeepsWhatWasTyped)
{
    CommentBox* box = newAlarm("4711001 Door forced\n");
    ASSERT_NE(box, nullptr);
    const std::shared_ptr<cAlarm> alarm = box->m_Alarm;
    const std::string comments = serverFile("Comments/Textsenders/4711.TXT");
    box->findChild<QPlainTextEdit*>("Text_NewComments")->moveCursor(QTextCursor::End);
    box->findChild<QPlainTextEdit*>("Text_NewComments")->insertPlainText("called the nurse");
    messageBox->Answer = AnswerYes;
    box->Command_EndAlarm_Click();
    box->Command_Save_Click();
    // Each command is told once; End alarm asks nothing first.
    const std::string told = LanguageText(1084) + " 1";
    EXPECT_EQ(messageBox->Asked, (std::vector<std::string>{told, told}));
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_TRUE(box->isVisible());
    EXPECT_NE(box->findChild<QPlainTextEdit*>("Text_NewComments")->toPlainText().toStdString().find("called the nurse"),
              std::string::npos);

    roundTrip();
    EXPECT_EQ(systemLogText(server).find("refused"), std::string::npos) << "nothing for the server to refuse";
    EXPECT_EQ(alarm->m_Status, New);
    EXPECT_TRUE(listed(AlarmList::Unacked, alarm->m_FilePointer));
    EXPECT_EQ(serverAlarm(alarm->m_FilePointer).m_Status, New);
    EXPECT_EQ(serverFile("Comments/Textsenders/4711.TXT"), comments);
}

} // namespace
} // namespace orvane::test
