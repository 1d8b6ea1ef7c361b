#pragma once
// The station's own message box and its waits. A question never stops the
// station: while it is open every other event runs, and a question nobody
// answers is answered No by itself after 10 seconds. A message (OK only) is
// shown and not waited for: its box closes itself after the same countdown.
// Every wait ends by its own deadline on a monotonic clock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// Flags of ShowMessageBox.
constexpr int32_t MessageBoxYesNo = 4;
constexpr int32_t MessageBoxQuestionIcon = 32;
constexpr int32_t MessageBoxInformationIcon = 64;
// Answers.
constexpr int32_t AnswerOk = 1;
constexpr int32_t AnswerYes = 6;
constexpr int32_t AnswerNo = 7;

// The message box window, implemented by the widget layer. open() shows one
// box for one question without blocking and returns its number; the box calls
// answer exactly once (a button or its own countdown) and then closes itself.
// close() takes a box away whose question was answered by its deadline
// instead. Two questions open at once are two boxes, each with its own answer.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual int open(const std::string& text, int32_t buttons, std::function<void(int32_t)> answer) = 0;
    virtual void close(int box) = 0;
};

// Asks a question (Buttons: MessageBoxYesNo | MessageBoxQuestionIcon = 36) and
// returns 6 or 7 once it is answered, or shows a message
// (MessageBoxInformationIcon = 64) and returns 1 at once.
// Every call has its own box and its own answer: a question asked while
// another is open gets a second box, and an answer reaches only the caller
// whose box was answered.
int32_t ShowMessageBox(std::string_view Text, int32_t Buttons);

// Processes events for Seconds (nothing for 0 or less). WaitCountdown is set
// to Seconds for the code that reads it.
void WaitForCountdown(float Seconds);

// Processes events until Done returns true (result true) or TimeoutMs has
// passed (result false), sleeping SleepMs between rounds.
bool WaitUntil(const std::function<bool()>& Done, int64_t TimeoutMs, int SleepMs = 10);

// The window's behaviour, without the window: captions, icons, the 500 ms
// countdown from 10000 ms with blinking below 5000 ms, and the answers.
class MessageBoxLogic {
public:
    static constexpr int TimeoutMs = 10000;
    static constexpr int TickMs = 500;

    explicit MessageBoxLogic(int32_t buttons) : m_buttons(buttons) {}

    bool showsNoButton() const { return (m_buttons & MessageBoxYesNo) != 0; }
    bool questionIcon() const { return (m_buttons & MessageBoxQuestionIcon) != 0; }
    bool informationIcon() const { return (m_buttons & MessageBoxInformationIcon) != 0; }
    std::string caption() const;        // language text 100
    std::string okYesCaption() const;   // 1056 (Yes) or 1058 (OK)
    std::string noCaption() const;      // 1057

    int32_t okYesAnswer() const { return showsNoButton() ? AnswerYes : AnswerOk; }
    int32_t noAnswer() const { return AnswerNo; }
    int32_t timeoutAnswer() const { return showsNoButton() ? AnswerNo : AnswerOk; }

    // One 500 ms tick: returns the time-out answer on the tick on which the
    // remaining time falls below 1, else -1.
    int32_t tick();
    int remainingMs() const { return m_remaining; }
    // Buttons blink (their highlight switched on each tick) below 5000 ms.
    bool blinking() const { return m_remaining < 5000; }
    bool blinkOn() const { return m_blinkOn; }

private:
    int32_t m_buttons;
    int m_remaining = TimeoutMs;
    bool m_blinkOn = false;
};

// Top-left position that centres a window of the given size on the screen;
// never negative.
struct FormPosition {
    int left;
    int top;
};
FormPosition CenterFormPosition(int screenWidth, int screenHeight, int formWidth, int formHeight);

// Tests shorten the message box time-out; 0 restores 10000 ms.
void SetMessageBoxTimeoutForTests(int ms);

} // namespace orvane
