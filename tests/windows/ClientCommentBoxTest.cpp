// The comment window of a client station against the real program as its
// server: the station joins as start-up joins it, its operator logs in with
// the login window, a telegram to the server opens the window of the new
// alarm at the client, and Save, End alarm and Send reach the server's
// files, alarm store and paging link. Without a login nothing is sent: the
// operator is told and the window keeps what was typed. The close question
// answered No by its keys leaves the alarm open on the server.
#include "RealServerClientFixture.h"

#include "mainwindow/MessageBoxWindow.h"
#include "network/WireTestClient.h"
#include "platform/Cp1252.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace orvane::test {
namespace {

class ClientCommentBoxTest : public RealServerClient {};

TEST_F(ClientCommentBoxTest, EndAlarmClosesTheAlarmOnTheServerAndEveryStationMovesItsRow)
{
    wire::Client watcher;
    watcher.servedBy(serverStation->pid());
    ASSERT_TRUE(watcher.connectTo(networkPort));
    // A whole message at once: a station that stays silent past the network
    // time-out is let go, and a slow run may take that long to the close.
    ASSERT_TRUE(watcher.request(wire::NETWORK_PROTOCOLVERSION).has_value());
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
    const cAlarm stored = handledServerAlarm(fp);
    EXPECT_EQ(stored.m_Status, Closed);
    EXPECT_EQ(stored.m_User, "AB ");
    // The comment goes to its own file apart from the alarm's close.
    EXPECT_TRUE(whileServerWorks(
        [&] { return serverFile("Comments/Textsenders/4711.TXT").find("guard on site\r\n") != std::string::npos; }))
        << serverFile("Comments/Textsenders/4711.TXT");
    // ...tells every client, and this one moves the row.
    bool closedForTheWatcher = false;
    for (const wire::Frame& f : watcher.until(wire::OLDEVENT))
        if (f.type == wire::OLDEVENT && wire::readAlarm(f.payload).status == Closed)
            closedForTheWatcher = true;
    EXPECT_TRUE(closedForTheWatcher);
    ASSERT_TRUE(whileServerWorks([&] { return listed(AlarmList::Acked, fp); }));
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
    const cAlarm stored = handledServerAlarm(fp);
    EXPECT_EQ(stored.m_SmallComment, "nurse called");
    EXPECT_EQ(stored.m_Status, Commented);
    EXPECT_NE(serverFile("Comments/Textsenders/4711.TXT").find("called the nurse\r\n"), std::string::npos);
    ASSERT_TRUE(whileServerWorks([&] { return GetAlarmByKey("K" + Str(fp))->m_Status == Commented; }));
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
    ASSERT_TRUE(whileServerWorks([&] {
        received += paging.readAll().toStdString();
        return received.find("\n3|") != std::string::npos && received.back() == '\n';
    })) << received;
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

// The close question at a client, answered by keys in the station's own
// message box: Tab moves the focus from Yes to No and Enter presses No, so
// the alarm stays open on the server; Enter on Yes closes it there.
TEST_F(ClientCommentBoxTest, TheCloseQuestionAnsweredNoByTabAndEnterLeavesTheAlarmOpenOnTheServer)
{
    auto presenter = std::make_shared<WidgetMessageBoxPresenter>();
    s().MessageBoxWindow = presenter;
    logIn();
    CommentBox* box = newAlarm("4711001 Door forced\n");
    ASSERT_NE(box, nullptr);
    const int32_t fp = box->m_Alarm->m_FilePointer;
    QObject scripted;
    std::vector<std::string> asked;
    // The next question is answered by these keys, from the button that has
    // the focus when it opens.
    auto answerByKeys = [&](std::vector<Qt::Key> keys) {
        repeatUntilDone(scripted, 5, [&asked, presenter, keys] {
            for (const auto& [n, b] : presenter->boxes()) {
                if (!b->isVisible())
                    continue;
                asked.push_back(toCp1252(b->Text_MsgBox->text()));
                b->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(b));
                const QPointer<MessageBox> question(b);
                for (Qt::Key key : keys)
                    if (question)
                        QTest::keyClick(question->focusWidget() ? question->focusWidget() : question.data(), key);
                return true;
            }
            return false;
        });
    };
    // End alarm by Space on its button.
    auto* endAlarm = box->findChild<QPushButton*>("Command_EndAlarm");
    auto pressEndAlarm = [&] {
        box->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        endAlarm->setFocus(Qt::TabFocusReason);
        QTest::keyClick(endAlarm, Qt::Key_Space);
    };

    answerByKeys({Qt::Key_Tab, Qt::Key_Return});
    pressEndAlarm();
    ASSERT_EQ(asked, std::vector<std::string>{LanguageText(1053)});
    roundTrip();
    EXPECT_EQ(serverAlarm(fp).m_Status, New) << "No keeps the alarm open on the server";
    EXPECT_TRUE(listed(AlarmList::Unacked, fp));
    EXPECT_TRUE(box->isVisible()) << "the window shows again";

    answerByKeys({Qt::Key_Return});
    pressEndAlarm();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(whileServerWorks([&] { return serverAlarm(fp).m_Status == Closed; })) << "Yes closes it";
}

} // namespace
} // namespace orvane::test
