// The own message box as the operator meets it: one box per question, each
// answered on its own, Enter and Escape, the countdown with its blinking,
// and the box's size.
#include "MainWindowFixture.h"

#include "mainwindow/MessageBoxWindow.h"
#include "platform/Cp1252.h"
#include "widgetsupport/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace orvane::test {
namespace {

class MessageBoxWindowTest : public MainWindowFixture {
public:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        s().MessageBoxWindow = presenter;
    }
    void TearDown() override
    {
        s().MessageBoxWindow.reset();
        presenter.reset();
        MainWindowFixture::TearDown();
    }

    // The box showing this text, none when it is not open.
    MessageBox* boxWith(const QString& text) const
    {
        for (const auto& [n, b] : presenter->boxes())
            if (b->Text_MsgBox->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

    std::shared_ptr<WidgetMessageBoxPresenter> presenter = std::make_shared<WidgetMessageBoxPresenter>();
};

// The debug list's "clear?" is open when the operator presses F9 for
// "close all alarms?": two boxes; the Yes for one reaches only its caller.
TEST_F(MessageBoxWindowTest, TwoQuestionsOpenAtOnceAreTwoBoxesAnsweredSeparately)
{
    int32_t second = 0;
    bool secondReturned = false;
    QTimer::singleShot(20, [&] {
        second = ShowMessageBox("Close all alarms?", 36);
        secondReturned = true;
    });
    QTimer::singleShot(80, [&] {
        MessageBox* clear = boxWith("Clear the list?");
        MessageBox* closeAll = boxWith("Close all alarms?");
        ASSERT_NE(clear, nullptr);
        ASSERT_NE(closeAll, nullptr);
        EXPECT_NE(clear->pos(), closeAll->pos()) << "the second box does not hide the first";
        QTest::mouseClick(clear->Command_OkYes, Qt::LeftButton);
    });
    QTimer::singleShot(160, [&] {
        EXPECT_FALSE(secondReturned) << "the other question's Yes must not answer this one";
        MessageBox* closeAll = boxWith("Close all alarms?");
        ASSERT_NE(closeAll, nullptr);
        QTest::mouseClick(closeAll->Command_No, Qt::LeftButton);
    });
    EXPECT_EQ(ShowMessageBox("Clear the list?", 36), AnswerYes);
    EXPECT_TRUE(pumpUntil([&] { return secondReturned; }, PatientMs));
    EXPECT_EQ(second, AnswerNo);
    EXPECT_TRUE(pumpUntil([&] { return presenter->boxes().empty(); }, PatientMs)) << "both boxes closed";
}

// Keys and buttons of a question and of a notice.
struct KeyCase {
    const char* name;
    int32_t flags;
    int key;               // 0: the countdown runs out instead
    int32_t expected;      // -1: the key leaves the box open
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxKeys : public MessageBoxWindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MessageBoxKeys, AnswerTheQuestion)
{
    const KeyCase& c = GetParam();
    int32_t answer = -1;
    MessageBox box("Archive the alarms?", c.flags, [&answer](int32_t a) { answer = a; });
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(box.Picture_Question->isVisibleTo(&box), (c.flags & 32) != 0);
    EXPECT_EQ(box.Picture_Information->isVisibleTo(&box), (c.flags & 64) != 0);
    EXPECT_EQ(box.Command_No->isVisibleTo(&box), (c.flags & 4) != 0);
    EXPECT_EQ(box.Command_OkYes->text(), (c.flags & 4) ? "Yes" : "OK");
    EXPECT_EQ(box.windowTitle(), "Orvane");
    if (c.key)
        QTest::keyClick(&box, Qt::Key(c.key));
    else
        for (int tick = 0; tick < 20; ++tick)
            box.Timer_Unload_Timer();
    EXPECT_EQ(answer, c.expected);
    // The box has no close button: only an answer closes it.
    if (c.expected == -1) {
        box.close();
        EXPECT_TRUE(box.isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(
    OwnMessageBox, MessageBoxKeys,
    ::testing::Values(KeyCase{"EnterIsYes", 36, Qt::Key_Return, AnswerYes},
                      KeyCase{"EscapeIsNo", 36, Qt::Key_Escape, AnswerNo},
                      KeyCase{"EnterIsOkForANotice", 64, Qt::Key_Return, AnswerOk},
                      KeyCase{"EscapeLeavesANoticeOpen", 64, Qt::Key_Escape, -1},
                      KeyCase{"QuestionTimesOutNo", 36, 0, AnswerNo},
                      KeyCase{"NoticeTimesOutOk", 64, 0, AnswerOk}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(MessageBoxWindowTest, ButtonsBlinkInTheLastFiveSeconds)
{
    int32_t answer = -1;
    MessageBox box("Clear the list?", 36, [&answer](int32_t a) { answer = a; });
    box.show();
    std::string bold;
    for (int tick = 1; tick <= 19; ++tick) {
        box.Timer_Unload_Timer();
        bold += box.Command_OkYes->font().bold() == box.Command_No->font().bold()
                    ? (box.Command_OkYes->font().bold() ? "B" : ".")
                    : "?";
    }
    // Ticks 1 to 10 leave 9500 to 5000 ms: normal; from 4500 ms on the
    // buttons change on every tick.
    EXPECT_EQ(bold, "..........B.B.B.B.B");
    EXPECT_EQ(answer, -1);
    box.Timer_Unload_Timer();
    EXPECT_EQ(answer, AnswerNo);
}

TEST_F(MessageBoxWindowTest, ShortTextKeepsTheSmallestWidthAndLongTextStaysOnOneLine)
{
    MessageBox small("Ok?", 36, [](int32_t) {});
    small.show();
    QApplication::processEvents();
    EXPECT_EQ(small.width(), TwipsToPixelsX(3000, &small));
    // Both buttons centred with a gap of 100 twips.
    const int left = small.Command_OkYes->x();
    const int right = small.width() - (small.Command_No->x() + small.Command_No->width());
    EXPECT_NEAR(left, right, 1);
    EXPECT_EQ(small.Command_No->x() - (left + small.Command_OkYes->width()), TwipsToPixelsX(100, &small));
    MessageBox question("Close all alarms?", 36, [](int32_t) {});
    question.show();
    QApplication::processEvents();
    question.grab().save(QString::fromStdString(binaryDir() + "messagebox-offscreen.png"));

    const QString text(200, QLatin1Char('w'));
    MessageBox wide(toCp1252(text), 64, [](int32_t) {});
    wide.show();
    QApplication::processEvents();
    const int textWidth = wide.Text_MsgBox->fontMetrics().horizontalAdvance(text);
    EXPECT_GE(wide.Text_MsgBox->width(), textWidth);
    EXPECT_EQ(wide.width(), wide.Text_MsgBox->x() + wide.Text_MsgBox->width() + TwipsToPixelsX(360, &wide));
    EXPECT_NEAR(wide.Command_OkYes->x(), (wide.width() - wide.Command_OkYes->width()) / 2, 1);
}

TEST_F(MessageBoxWindowTest, QuestionNobodyAnswersIsNoAndTheBoxGoes)
{
    SetMessageBoxTimeoutForTests(300);
    EXPECT_EQ(ShowMessageBox("Anyone?", 36), AnswerNo);
    SetMessageBoxTimeoutForTests(0);
    EXPECT_TRUE(pumpUntil([&] { return presenter->boxes().empty(); }, PatientMs));
}

} // namespace
} // namespace orvane::test
