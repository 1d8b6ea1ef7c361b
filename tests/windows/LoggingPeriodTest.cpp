// The service period picker: when OK may be pressed, what it hands back,
// and its countdown.
#include "WindowsFixture.h"

#include "windows/LoggingPeriod.h"

#include <QDateEdit>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>
#include <cmath>

namespace orvane::test {
namespace {

class LoggingPeriodTest : public WindowsFixture {
public:
    void SetUp() override
    {
        WindowsFixture::SetUp();
        servicePeriodHandOver().BeginEdit = DateSerial(2024, 3, 1) + TimeSerial(8, 0, 0);
        servicePeriodHandOver().EndEdit = DateSerial(2024, 3, 1) + TimeSerial(18, 30, 15);
        servicePeriodHandOver().Ok = true;
    }
};

TEST_F(LoggingPeriodTest, OkNeedsAChangeAndAnEndAfterTheBegin)
{
    LoggingPeriod dialog;
    dialog.show();
    EXPECT_FALSE(servicePeriodHandOver().Ok);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.StopTime()->time(), QTime(18, 30, 15));

    dialog.StopTime()->setTime(QTime(18, 30, 16));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // An end equal to the begin is refused; one second later is a period.
    dialog.StopTime()->setTime(QTime(8, 0, 0));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(servicePeriodHandOver().Ok);
    dialog.StopTime()->setTime(QTime(8, 0, 1));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    screenshotIfAsked(dialog, "service-period-picker");

    dialog.OkButton()->click();
    EXPECT_TRUE(servicePeriodHandOver().Ok);
    EXPECT_EQ(servicePeriodHandOver().BeginEdit, DateSerial(2024, 3, 1) + TimeSerial(8, 0, 0));
    EXPECT_EQ(servicePeriodHandOver().EndEdit, DateSerial(2024, 3, 1) + TimeSerial(8, 0, 1));
}

TEST_F(LoggingPeriodTest, CancelAndEscGiveNoResult)
{
    {
        LoggingPeriod dialog;
        dialog.StopDate()->setDate(QDate(2024, 3, 2));
        dialog.CancelButton()->click();
        EXPECT_FALSE(servicePeriodHandOver().Ok);
    }
    LoggingPeriod dialog;
    dialog.show();
    dialog.StopDate()->setDate(QDate(2024, 3, 2));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(servicePeriodHandOver().Ok);
    EXPECT_EQ(servicePeriodHandOver().EndEdit, DateSerial(2024, 3, 1) + TimeSerial(18, 30, 15));
}

TEST_F(LoggingPeriodTest, ClosesItselfAfterFifteenSecondsFlashingInTheLastFive)
{
    LoggingPeriod dialog;
    dialog.show();
    for (int tick = 1; tick <= 20; ++tick)
        dialog.TimerTick();
    EXPECT_FALSE(dialog.ButtonsHighlighted());
    dialog.TimerTick();  // the 21st tick, 10.5 s
    EXPECT_TRUE(dialog.ButtonsHighlighted());
    dialog.TimerTick();
    EXPECT_FALSE(dialog.ButtonsHighlighted());
    dialog.TimerTick();
    EXPECT_TRUE(dialog.ButtonsHighlighted());
    // A change starts the count again and the flashing stops at the next tick.
    dialog.StartTime()->setTime(QTime(9, 0, 0));
    EXPECT_EQ(dialog.m_Delay, 15000);
    dialog.TimerTick();
    EXPECT_FALSE(dialog.ButtonsHighlighted());
    for (int tick = 2; tick <= 29; ++tick)
        dialog.TimerTick();
    EXPECT_TRUE(dialog.isVisible());
    dialog.TimerTick();  // the 30th tick after the change
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(servicePeriodHandOver().Ok);
}

double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// While the buttons flash, OK (disabled until a picker changes) keeps the
// look of a button that cannot be pressed, and the flashing Cancel has text
// that can be read on its highlight.
TEST_F(LoggingPeriodTest, ADisabledButtonLooksDisabledWhileTheButtonsFlash)
{
    LoggingPeriod dialog;
    dialog.show();
    ASSERT_FALSE(dialog.OkButton()->isEnabled());
    const QImage okBefore = dialog.OkButton()->grab().toImage();
    const QImage cancelBefore = dialog.CancelButton()->grab().toImage();
    for (int tick = 1; tick <= 21; ++tick)
        dialog.TimerTick();
    ASSERT_TRUE(dialog.ButtonsHighlighted());
    EXPECT_EQ(dialog.OkButton()->grab().toImage(), okBefore) << "the disabled OK does not flash";
    EXPECT_NE(dialog.CancelButton()->grab().toImage(), cancelBefore) << "Cancel flashes";
    const QPalette p = dialog.CancelButton()->palette();
    EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::ButtonText), p.color(QPalette::Active, QPalette::Button)),
              4.5);
    dialog.TimerTick();
    ASSERT_FALSE(dialog.ButtonsHighlighted());
    EXPECT_EQ(dialog.CancelButton()->grab().toImage(), cancelBefore) << "and looks as before between flashes";
}

TEST_F(LoggingPeriodTest, TheModalPickerEndsByItselfWithoutAnOperator)
{
    // The real timer: the picker run by the opener closes after its count.
    QTimer shorten;
    shorten.setSingleShot(true);
    QObject::connect(&shorten, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<LoggingPeriod*>(QApplication::activeModalWidget()))
            d->m_Delay = 1000;
    });
    shorten.start(50);
    EXPECT_FALSE(ShowLoggingPeriod());
}

} // namespace
} // namespace orvane::test
