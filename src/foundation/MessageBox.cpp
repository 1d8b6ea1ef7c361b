#include "foundation/MessageBox.h"

#include "foundation/Language.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace orvane {

namespace {
int g_timeoutMs = MessageBoxLogic::TimeoutMs;

void processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
} // namespace

void SetMessageBoxTimeoutForTests(int ms) { g_timeoutMs = ms > 0 ? ms : MessageBoxLogic::TimeoutMs; }

std::string MessageBoxLogic::caption() const { return GetLanguageText(100); }
std::string MessageBoxLogic::okYesCaption() const
{
    return showsNoButton() ? GetLanguageText(1056) : GetLanguageText(1058);
}
std::string MessageBoxLogic::noCaption() const { return GetLanguageText(1057); }

int32_t MessageBoxLogic::tick()
{
    m_remaining -= TickMs;
    if (blinking())
        m_blinkOn = !m_blinkOn;
    if (m_remaining < 1)
        return timeoutAnswer();
    return -1;
}

int32_t ShowMessageBox(std::string_view Text, int32_t Buttons)
{
    Station& st = station();
    st.MessageBoxText = std::string(Text);
    st.MessageBoxButtons = Buttons;
    st.MessageBoxAnswer = -1;
    // The answer belongs to this call alone; the box may still hold the
    // callback after the call has returned.
    const auto answer = std::make_shared<int32_t>(-1);
    // A message has only one answer: its box is shown and counts down by
    // itself, and nothing waits for it. The station goes on at once, so a
    // message from the intake's path (a change a client could not send)
    // never runs the event loop inside the intake.
    if ((Buttons & MessageBoxYesNo) == 0) {
        if (const auto window = st.MessageBoxWindow)
            window->open(st.MessageBoxText, Buttons, [](int32_t) {});
        st.MessageBoxAnswer = AnswerOk;
        return AnswerOk;
    }
    int box = -1;
    if (const auto window = st.MessageBoxWindow)
        box = window->open(st.MessageBoxText, Buttons, [answer](int32_t a) {
            if (*answer == -1)
                *answer = a;
        });
    // The box answers by itself after its time-out; the deadline here ends
    // the wait the same way when no box (or a broken one) answers.
    const bool answered = WaitUntil([&answer] { return *answer != -1; }, g_timeoutMs, 10);
    if (!answered) {
        *answer = MessageBoxLogic(Buttons).timeoutAnswer();
        if (st.MessageBoxWindow && box >= 0)
            st.MessageBoxWindow->close(box);
    }
    st.MessageBoxAnswer = *answer;
    return *answer;
}

bool WaitUntil(const std::function<bool()>& Done, int64_t TimeoutMs, int SleepMs)
{
    const int64_t deadline = MonotonicMs() + TimeoutMs;
    for (;;) {
        if (Done())
            return true;
        if (MonotonicMs() >= deadline)
            return false;
        processEvents();
        QThread::msleep(unsigned(SleepMs > 0 ? SleepMs : 0));
        processEvents();
    }
}

void WaitForCountdown(float Seconds)
{
    if (!(Seconds > 0))
        return;
    station().WaitCountdown = Seconds;
    const int64_t deadline = MonotonicMs() + int64_t(double(Seconds) * 1000.0 + 0.5);
    while (MonotonicMs() < deadline) {
        processEvents();
        processEvents();
        QThread::msleep(5);
        processEvents();
        processEvents();
    }
}

FormPosition CenterFormPosition(int screenWidth, int screenHeight, int formWidth, int formHeight)
{
    FormPosition p{(screenWidth - formWidth) / 2, (screenHeight - formHeight) / 2};
    if (p.left < 0)
        p.left = 0;
    if (p.top < 0)
        p.top = 0;
    return p;
}

} // namespace orvane
