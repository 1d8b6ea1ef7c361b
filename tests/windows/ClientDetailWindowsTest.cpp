// The comment window and the object-information form of a client station,
// on the server's files as a fake keeps them: a window opens only when every
// file it shows (and the comment file's time) was had; a save that the
// operator's login may not make, or that cannot reach the server, sends
// nothing and keeps the window with what the operator typed; End alarm never
// writes the new entry alone over a comment file it could not read again.
#include "WindowsFixture.h"

#include "editors/common/FakeServerFiles.h"
#include "foundation/ChangeLevels.h"
#include "platform/Paths.h"
#include "windows/CommentBox.h"
#include "windows/DynamicForm.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace orvane::test {
namespace {

const std::string kInformation = "Information\\Central\\1234.TXT";
const std::string kTypeInformation = "Information\\Central\\1234\\17.TXT";
const std::string kComments = "Comments\\Central\\1234.TXT";

class ClientDetailWindowsTest : public WindowsFixture {
public:
    void SetUp() override
    {
        WindowsFixture::SetUp();
        MakeDir(dir.path() + "LogFiles_Client");
        s().IsNetworkClient = true;
        s().UserLevel = 1;
        s().LoggedInUserInitials = "AB";
        s().ObjectInfoEditFormText = std::string("TEXTBOX=0,1000,100,2000,285") + '\0';
        server = std::make_shared<FakeServerFiles>();
        server->files[kInformation] = "Front door\r\n";
        server->files[kComments] = "2024-02-28 08:00:00 CD\r\nChecked the lock\r\n";
        server->times[kComments] = 45000;
        SetStationFiles(server);
        // The alarm changes the windows send, as the client's hook passes
        // them to its server.
        s().SendChangedAlarmToServer = [this](cAlarm& a) {
            if (!ClientLevelAllows(ChangeLevel::Operator))
                return false;
            sentAlarms.push_back(a);
            return true;
        };
    }

    DynamicForm* lastForm()
    {
        const auto all = OpenDynamicForms().windows();
        return all.empty() ? nullptr : all.back();
    }
    void type(CommentBox* box, const QString& typed)
    {
        auto* e = box->findChild<QPlainTextEdit*>("Text_NewComments");
        e->moveCursor(QTextCursor::End);
        e->insertPlainText(typed);
    }
    std::string log() const { return systemLogText(dir.path(), "LogFiles_Client"); }
    // The operator is told of a file by its path as this system writes paths.
    std::string told(int text, const std::string& file) const
    {
        return GetLanguageText(text) + " '" + NativePath(file) + "'";
    }
    std::string toldLevel(int level) const { return GetLanguageText(1084) + " " + std::to_string(level); }

    std::shared_ptr<FakeServerFiles> server;
    std::vector<cAlarm> sentAlarms;
};

// ---- a window opens only with its files -------------------------------------------------

struct UnreadCase {
    const char* name;
    bool objectForm;         // the object-information form, else an alarm's comment window
    bool typeCodeInfo;       // ViewTypeCodeInfo
    const char* unanswered;  // the file the server does not answer for
};
void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class UnreadFile : public ClientDetailWindowsTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadFile, OpensNoWindowAndSaysWhichFile)
{
    const UnreadCase& c = GetParam();
    s().ViewTypeCodeInfo = c.typeCodeInfo;
    server->unanswered.insert(c.unanswered);
    if (c.objectForm)
        OpenObjectInformationForm("Central", "1234");
    else
        openAlarmWindow(alarm(8));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_EQ(OpenDynamicForms().count(), 0);
    EXPECT_EQ(messageBox->Asked, std::vector<std::string>{told(1441, c.unanswered)});
    EXPECT_EQ(findLogLine(log(), told(1441, c.unanswered)).category, 3);
    EXPECT_EQ(server->count("WRITE"), 0u);

    // Once the server answers again the window opens with the files as they are.
    server->unanswered.clear();
    messageBox->Asked.clear();
    if (c.objectForm) {
        OpenObjectInformationForm("Central", "1234");
        ASSERT_NE(lastForm(), nullptr);
        EXPECT_EQ(lastForm()->findChild<QLineEdit*>("DynamicObject_0")->text().toStdString(), "Front door");
    } else {
        openAlarmWindow(GetAlarmByKey("K8"));
        ASSERT_EQ(OpenCommentBoxes().count(), 1);
        EXPECT_EQ(lastCommentBox()->findChild<QPlainTextEdit*>("Text_OldComments")->toPlainText().toStdString(),
                  "2024-02-28 08:00:00 CD\nChecked the lock\n");
    }
    EXPECT_TRUE(messageBox->Asked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ClientDetailWindows, UnreadFile,
    ::testing::Values(UnreadCase{"CommentWindowInformation", false, false, "Information\\Central\\1234.TXT"},
                      UnreadCase{"CommentWindowTypeCodeInformation", false, true, "Information\\Central\\1234\\17.TXT"},
                      UnreadCase{"CommentWindowHistory", false, false, "Comments\\Central\\1234.TXT"},
                      UnreadCase{"ObjectInformationForm", true, false, "Information\\Central\\1234.TXT"}),
    [](const ::testing::TestParamInfo<UnreadCase>& info) { return std::string(info.param.name); });

TEST_F(ClientDetailWindowsTest, AFileThatIsMissingOnTheServerIsReadAsEmpty)
{
    server->files.clear();
    server->times.clear();
    CommentBox* box = openAlarmWindow(alarm(8));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_CommentFileTimeStamp, 0);
    EXPECT_TRUE(messageBox->Asked.empty());
}

// ---- what a save sends ------------------------------------------------------------------

TEST_F(ClientDetailWindowsTest, ASaveTheLoginMayNotMakeSendsNothingAndKeepsTheWindow)
{
    s().UserLevel = 0;
    CommentBox* box = openAlarmWindow(alarm(8));
    ASSERT_NE(box, nullptr);
    type(box, "guard on site");
    box->findChild<QLineEdit*>("Text_SmallComment")->setText("keys");

    // Save: one message for the comment, the status and the small comment.
    box->Command_Save_Click();
    EXPECT_EQ(messageBox->Asked, std::vector<std::string>{toldLevel(1)});
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_NE(box->findChild<QPlainTextEdit*>("Text_NewComments")->toPlainText().toStdString().find("guard on site"),
              std::string::npos);
    // End alarm is refused before its question; Send the same.
    box->Command_EndAlarm_Click();
    EXPECT_EQ(messageBox->Asked, (std::vector<std::string>{toldLevel(1), toldLevel(1)})) << "no question asked";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(server->count("WRITE"), 0u);
    EXPECT_TRUE(sentAlarms.empty());
    EXPECT_EQ(GetAlarmByKey("K8")->m_Status, New);
    EXPECT_EQ(findLogLine(log(), toldLevel(1) + " (the login has 0): comment window Central/1234")
                  .category,
              3);

    // The object-information form needs an editor's login.
    s().UserLevel = 1;
    OpenObjectInformationForm("Central", "1234");
    DynamicForm* form = lastForm();
    ASSERT_NE(form, nullptr);
    form->findChild<QLineEdit*>("DynamicObject_0")->setText("Back door");
    form->Command_Save_Click();
    EXPECT_EQ(messageBox->Asked.back(), toldLevel(2));
    EXPECT_EQ(OpenDynamicForms().count(), 1);
    EXPECT_EQ(server->count("WRITE"), 0u);
    s().UserLevel = 2;
    form->Command_Save_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenDynamicForms().count(), 0);
    EXPECT_EQ(server->written[kInformation], "Back door\r\n");
}

TEST_F(ClientDetailWindowsTest, ASaveThatCannotReachTheServerKeepsTheWindowWithItsText)
{
    CommentBox* box = openAlarmWindow(alarm(8));
    ASSERT_NE(box, nullptr);
    type(box, "guard on site");
    server->acceptsWrites = false;
    box->Command_Save_Click();
    EXPECT_EQ(messageBox->Asked, std::vector<std::string>{told(1443, kComments)});
    EXPECT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_TRUE(sentAlarms.empty()) << "the alarm's change waits with the comment";

    OpenObjectInformationForm("Central", "1234");
    DynamicForm* form = lastForm();
    ASSERT_NE(form, nullptr);
    s().UserLevel = 2;
    form->findChild<QLineEdit*>("DynamicObject_0")->setText("Back door");
    form->Command_Save_Click();
    EXPECT_EQ(messageBox->Asked.back(), told(1443, kInformation));
    EXPECT_EQ(OpenDynamicForms().count(), 1);
    EXPECT_EQ(form->findChild<QLineEdit*>("DynamicObject_0")->text().toStdString(), "Back door");

    // The server answers again: the same Save goes through.
    server->acceptsWrites = true;
    box->Command_Save_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    EXPECT_NE(server->written[kComments].find("Checked the lock\r\n\r\n"), std::string::npos);
    EXPECT_NE(server->written[kComments].find("guard on site"), std::string::npos);
    ASSERT_EQ(sentAlarms.size(), 1u);
    EXPECT_EQ(sentAlarms[0].m_Status, Commented);
}

TEST_F(ClientDetailWindowsTest, EndAlarmWritesNoCommentOverAFileItCannotReadAgain)
{
    const auto a = alarm(8);
    CommentBox* box = openAlarmWindow(a);
    ASSERT_NE(box, nullptr);
    type(box, "guard on site");
    // Another station added an entry; then the server stops answering reads.
    server->files[kComments] += "\r\nother station's entry\r\n";
    server->times[kComments] += 1;
    server->unanswered.insert(kComments);
    messageBox->Answer = AnswerYes;
    box->Command_EndAlarm_Click();
    ASSERT_EQ(sentAlarms.size(), 1u) << "the alarm's close went to the server";
    EXPECT_EQ(sentAlarms[0].m_Status, Closed);
    EXPECT_EQ(server->count("WRITE"), 0u) << "the new entry alone never replaces the history";
    EXPECT_EQ(messageBox->Asked, (std::vector<std::string>{GetLanguageText(1053), told(1443, kComments)}));
    EXPECT_TRUE(box->isVisible()) << "the comment stays in its window";
    EXPECT_NE(box->findChild<QPlainTextEdit*>("Text_NewComments")->toPlainText().toStdString().find("guard on site"),
              std::string::npos);
}

} // namespace
} // namespace orvane::test
