#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "foundation/MessageBox.h"
#include "platform/OleDate.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace orvane;

namespace {

// A window stand-in: records what each box was asked to show and answers
// it after a delay through the event loop (or never, when answer is -1).
class ScriptedPresenter : public MessageBoxPresenter {
public:
    int32_t answer = -1;
    int delayMs = 20;
    int opened = 0;
    std::vector<int> closed;
    std::string text;
    int32_t buttons = 0;
    std::function<void()> onOpen;
    // The answer callbacks of the boxes opened so far, by box number.
    std::vector<std::function<void(int32_t)>> boxes;

    int open(const std::string& t, int32_t b, std::function<void(int32_t)> reply) override
    {
        ++opened;
        text = t;
        buttons = b;
        const int box = int(boxes.size());
        boxes.push_back(reply);
        if (onOpen)
            onOpen();
        if (answer != -1) {
            const int32_t a = answer;
            QTimer::singleShot(delayMs, [reply, a] { reply(a); });
        }
        return box;
    }
    void close(int box) override { closed.push_back(box); }
};

class MessageBoxTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    ScopedStation st{folder.path()};
    std::shared_ptr<ScriptedPresenter> window = std::make_shared<ScriptedPresenter>();

    void SetUp() override { st->MessageBoxWindow = window; }
    void TearDown() override { SetMessageBoxTimeoutForTests(0); }
};

TEST_F(MessageBoxTest, OperatorAnswerIsReturnedWhileEventsRun)
{
    window->answer = AnswerYes;
    bool timerRan = false;
    QTimer::singleShot(5, [&timerRan] { timerRan = true; });
    EXPECT_EQ(ShowMessageBox("Clear the list?", 36), AnswerYes);
    EXPECT_TRUE(timerRan);  // other events ran while the question was open
    EXPECT_EQ(window->opened, 1);
    EXPECT_EQ(window->text, "Clear the list?");
    EXPECT_EQ(window->buttons, 36);
    EXPECT_EQ(st->MessageBoxText, "Clear the list?");
    EXPECT_EQ(st->MessageBoxButtons, 36);
    EXPECT_TRUE(window->closed.empty());
}

TEST_F(MessageBoxTest, UnansweredQuestionEndsByItsDeadline)
{
    // The box never answers: the deadline ends each question, which then
    // closes its box and gives the time-out answer. The deadline is the
    // station's own clock, so it is never shorter; that it is this deadline
    // and not the box's own ten seconds shows from a bound far from both.
    SetMessageBoxTimeoutForTests(200);
    const struct { int32_t buttons; int32_t expected; } cases[] = {{36, AnswerNo}, {4, AnswerNo}};
    for (const auto& c : cases) {
        const int64_t start = MonotonicMs();
        EXPECT_EQ(ShowMessageBox("nobody there", c.buttons), c.expected) << c.buttons;
        const int64_t took = MonotonicMs() - start;
        EXPECT_GE(took, 200) << c.buttons;
        EXPECT_LT(took, MessageBoxLogic::TimeoutMs / 2) << c.buttons;
    }
    EXPECT_EQ(window->closed, (std::vector<int>{0, 1}));
}

// A message has one answer: its box is shown and the call returns OK at
// once, without running the event loop inside the caller (a client's change
// that could not be sent is said from within the intake), with a window, a
// window that never answers, and none at all. The call that only the loop's
// next turn delivers also answers the box: a call that waits for its box
// (a nested loop or a wait) gets its answer there and returns, and the check
// says so at once instead of the wait holding the test. Without a box only
// the deadline ends such a wait, so it is short here.
TEST_F(MessageBoxTest, AMessageIsShownWithoutWaiting)
{
    SetMessageBoxTimeoutForTests(100);
    for (const bool withWindow : {true, false}) {
        if (!withWindow)
            st->MessageBoxWindow.reset();
        const size_t boxesBefore = window->boxes.size();
        bool nextTurnRan = false;
        QTimer::singleShot(0, [&] {
            nextTurnRan = true;
            if (window->boxes.size() > boxesBefore)
                window->boxes.back()(AnswerOk);
        });
        EXPECT_EQ(ShowMessageBox("The change could not be sent", MessageBoxInformationIcon), AnswerOk);
        ASSERT_FALSE(nextTurnRan) << "the message ran the event loop inside its caller (with a window: " << withWindow
                                  << ")";
        EXPECT_EQ(st->MessageBoxAnswer, AnswerOk);
        QCoreApplication::processEvents();
        EXPECT_TRUE(nextTurnRan);
    }
    EXPECT_EQ(window->opened, 1);
    EXPECT_EQ(window->text, "The change could not be sent");
    EXPECT_EQ(window->buttons, MessageBoxInformationIcon);
    EXPECT_TRUE(window->closed.empty());
}

TEST_F(MessageBoxTest, HeadlessStationAnswersByTheDeadline)
{
    st->MessageBoxWindow.reset();
    SetMessageBoxTimeoutForTests(100);
    EXPECT_EQ(ShowMessageBox("q", 36), AnswerNo);
}

// The debug list's "clear?" is open when the operator asks "close all
// alarms?": two boxes, and the Yes given to one never reaches the other.
TEST_F(MessageBoxTest, TwoQuestionsOpenAtOnceAreAnsweredSeparately)
{
    int32_t inner = 0;
    bool innerReturned = false;
    // The second question opens while the first waits. Once it is open, the
    // first box is answered Yes; on a later turn of the event loop, with the
    // second still open, the second is answered No. Each step follows the
    // one before, however late the timers run on a busy machine.
    window->onOpen = [&] {
        if (window->opened == 1) {
            QTimer::singleShot(10, [&] {
                inner = ShowMessageBox("Close all alarms?", 36);
                innerReturned = true;
            });
            return;
        }
        QTimer::singleShot(0, [&] {
            window->boxes[0](AnswerYes);
            QTimer::singleShot(0, [&] {
                EXPECT_FALSE(innerReturned) << "the second question ended with the first one's answer";
                window->boxes[1](AnswerNo);
            });
        });
    };
    EXPECT_EQ(ShowMessageBox("Clear the debug list?", 36), AnswerYes);
    EXPECT_TRUE(innerReturned);
    EXPECT_EQ(inner, AnswerNo);
    EXPECT_EQ(window->opened, 2);
    EXPECT_TRUE(window->closed.empty());
}

// A box that answers twice (a click racing its countdown) changes nothing
// after the first answer, also once its caller has returned.
TEST_F(MessageBoxTest, OnlyTheFirstAnswerOfABoxCounts)
{
    window->answer = AnswerNo;
    EXPECT_EQ(ShowMessageBox("q", 36), AnswerNo);
    window->boxes[0](AnswerYes);
    EXPECT_EQ(st->MessageBoxAnswer, AnswerNo);
}

TEST(MessageBoxLogic, CaptionsIconsAndAnswers)
{
    test::TempFolder folder;
    ScopedStation st{folder.path()};
    st->Language->parse("100=Orvane\r\n1056=Yes\r\n1057=No\r\n1058=OK\r\n");
    const MessageBoxLogic question(36);
    EXPECT_TRUE(question.showsNoButton());
    EXPECT_TRUE(question.questionIcon());
    EXPECT_FALSE(question.informationIcon());
    EXPECT_EQ(question.caption(), "Orvane");
    EXPECT_EQ(question.okYesCaption(), "Yes");
    EXPECT_EQ(question.noCaption(), "No");
    EXPECT_EQ(question.okYesAnswer(), AnswerYes);
    EXPECT_EQ(question.noAnswer(), AnswerNo);
    EXPECT_EQ(question.timeoutAnswer(), AnswerNo);

    const MessageBoxLogic message(64);
    EXPECT_FALSE(message.showsNoButton());
    EXPECT_TRUE(message.informationIcon());
    EXPECT_EQ(message.okYesCaption(), "OK");
    EXPECT_EQ(message.okYesAnswer(), AnswerOk);
    EXPECT_EQ(message.timeoutAnswer(), AnswerOk);
}

TEST(MessageBoxLogic, CountdownBlinksInItsLastFiveSecondsAndAnswersAtTenSeconds)
{
    MessageBoxLogic logic(36);
    int ticks = 0;
    int32_t answer = -1;
    bool blinkedBefore5s = false;
    bool lastBlink = logic.blinkOn();
    int toggles = 0;
    while (answer == -1 && ticks < 100) {
        answer = logic.tick();
        ++ticks;
        if (logic.remainingMs() >= 5000 && logic.blinkOn() != lastBlink)
            blinkedBefore5s = true;
        if (logic.blinkOn() != lastBlink)
            ++toggles;
        lastBlink = logic.blinkOn();
    }
    EXPECT_EQ(ticks, 20);  // 20 x 500 ms
    EXPECT_EQ(answer, AnswerNo);
    EXPECT_FALSE(blinkedBefore5s);
    EXPECT_EQ(toggles, 10);  // from 4500 ms down to 0, one switch per tick
}

TEST(Waits, CountdownWaitLastsItsSecondsAndKeepsEventsRunning)
{
    test::TempFolder folder;
    ScopedStation st{folder.path()};
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    const int64_t start = MonotonicMs();
    WaitForCountdown(0.3f);
    const int64_t took = MonotonicMs() - start;
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 3000) << "seconds, not tenths";
    // The wait ends on its deadline after a pass over the events, so the
    // 20 ms timer has run at least once, however late on a busy machine.
    EXPECT_GE(ticks, 1);
    EXPECT_FLOAT_EQ(st->WaitCountdown, 0.3f);

    // No wait at all: nothing of the event loop runs, and the countdown
    // keeps the earlier wait's value.
    for (float s : {0.0f, -1.0f}) {
        SCOPED_TRACE("wait of " + std::to_string(s) + " s");
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        WaitForCountdown(s);
        EXPECT_FALSE(ran);
        EXPECT_FLOAT_EQ(st->WaitCountdown, 0.3f);
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }
}

TEST(Waits, InnerWaitDoesNotCutTheOuterWaitShort)
{
    test::TempFolder folder;
    ScopedStation st{folder.path()};
    int64_t innerTook = -1;
    QTimer::singleShot(30, [&innerTook] {
        const int64_t t0 = MonotonicMs();
        WaitForCountdown(0.1f);
        innerTook = MonotonicMs() - t0;
    });
    // The shared countdown running out (as the 100 ms timer makes it) does
    // not end the wait either.
    QTimer::singleShot(200, [&st] { st->WaitCountdown = 0; });
    const int64_t start = MonotonicMs();
    WaitForCountdown(0.4f);
    const int64_t took = MonotonicMs() - start;
    EXPECT_GE(innerTook, 100);
    EXPECT_GE(took, 400);
    // Neither wait lasts tenfold its own length.
    EXPECT_LT(innerTook, 1000);
    EXPECT_LT(took, 4000);
}

TEST(Waits, WaitUntilEndsOnTheConditionOrTheTimeout)
{
    // The condition comes true long before the limit, and the wait ends
    // with it rather than at the limit.
    bool flag = false;
    QTimer::singleShot(30, [&flag] { flag = true; });
    int64_t t0 = MonotonicMs();
    EXPECT_TRUE(WaitUntil([&flag] { return flag; }, 60000));
    EXPECT_LT(MonotonicMs() - t0, 6000);
    t0 = MonotonicMs();
    EXPECT_FALSE(WaitUntil([] { return false; }, 100));
    EXPECT_GE(MonotonicMs() - t0, 100);
}

TEST(CenterFormPosition, Table)
{
    const struct { int sw, sh, w, h, left, top; } cases[] = {
        {1920, 1080, 400, 200, 760, 440},
        {800, 600, 1000, 700, 0, 0},  // larger than the screen
        {800, 600, 900, 100, 0, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.w) + "x" + std::to_string(c.h) + " on screen " + std::to_string(c.sw) +
                     "x" + std::to_string(c.sh));
        const FormPosition p = CenterFormPosition(c.sw, c.sh, c.w, c.h);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
    }
}

} // namespace
