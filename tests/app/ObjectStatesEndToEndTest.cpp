// The real program's silent objects and service periods, through restarts
// and kills.
#include "EndToEndFixture.h"

using namespace orvane;
using namespace orvane::test;

namespace {

TEST_F(EndToEnd, SilentObjectRaisesItsAliveTestAlarmAndItsNextMessageResetsIt)
{
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());
    ASSERT_NO_FATAL_FAILURE(addObject4713HeardEveryThreeSeconds());

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4712999").has_value(); }, PatientMs)) << dayFileText();
    const std::optional<cAlarm> missing = storedByCode("4712999");
    EXPECT_EQ(missing->m_TranslatedTypeCode, "Alive test missing");
    EXPECT_EQ(missing->m_Status, WaitingForReset);
    // 4713 heard after 4712 was reported, and silent again: the pass that
    // reports it comes after the one that reported 4712.
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 1; }, PatientMs)) << dayFileText();
    QUdpSocket sender;
    sender.writeDatagram("4713001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 2; }, PatientMs)) << dayFileText();
    EXPECT_EQ(missingAlarms(), 1u) << "reported once while the object stays silent\n" << dayFileText();

    sender.writeDatagram("4712001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> a = storedByCode("4712999");
            return a && a->m_Status == Closed;
        },
        PatientMs))
        << "the restore closes the alive-test alarm";
    ASSERT_TRUE(WaitFor([&] { return storedByCode("471299").has_value(); }, PatientMs));
    const std::optional<cAlarm> restored = storedByCode("471299");
    EXPECT_EQ(restored->m_TranslatedTypeCode, "Alive test restored");
    EXPECT_TRUE(WaitFor([&] { return storedByCode("4712001 Door forced").has_value(); }, PatientMs));
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, SilentObjectsMissingAlarmIsNotRaisedAgainAfterARestart)
{
    // The example station reports a failed alive test once until the object
    // is heard again.
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());

    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms() == 1; }, PatientMs)) << dayFileText();
    EXPECT_EQ(station->stop(), 0);

    // Never heard, yet its failed test is kept over the restart: the pass
    // that reports the object added meanwhile has passed over it.
    ASSERT_NO_FATAL_FAILURE(addObject4713HeardEveryThreeSeconds());
    station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 1; }, PatientMs)) << dayFileText();
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(missingAlarms(), 1u) << dayFileText();
}

TEST_F(EndToEnd, ServicePeriodEndsByTheClock)
{
    setKey("Orvane.INI", "General", "AutoExchangeServiceInfo", "1");
    MakeDir(data + "Data");
    // 4711 only while its period runs, 4712 without end. The station takes
    // the file over at its next import, within 5 s.
    const auto exchange = [&](const QDateTime& end) {
        const QDateTime begin = QDateTime::currentDateTime().addSecs(-3600);
        ASSERT_TRUE(WriteFileAtomic(data + "Data/Textsenders.ServiceIn",
                                    "4711;2;" + stamp(begin) + ";" + stamp(end) + "\r\n" + "4712;3;" + stamp(begin) +
                                        ";" + stamp(end) + "\r\n"));
        ASSERT_TRUE(WaitFor([&] { return !FileExists(data + "Data/Textsenders.ServiceIn"); }, PatientMs))
            << "the service-mode file is taken over";
    };
    // First a period of an hour, which a busy machine cannot outlast.
    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_NO_FATAL_FAILURE(exchange(QDateTime::currentDateTime().addSecs(3600)));
    QUdpSocket sender;
    sender.writeDatagram("4711001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4711001 Door forced").has_value(); }, PatientMs));
    EXPECT_EQ(storedByCode("4711001 Door forced")->m_Status, Closed) << "in service: only logged";

    // Then the end two seconds ahead: it passes, and the supervision ends
    // the period (no sooner, by the station's own clock); mode 3 stays.
    const QDateTime end = QDateTime::currentDateTime().addSecs(2);
    ASSERT_NO_FATAL_FAILURE(exchange(end));
    const auto endedAt = [&] {
        const std::string log = SystemLogText(data);
        const std::string change = "Service mode of Textsenders/4711 set to 0 (in use)";
        for (size_t at = log.find(change); at != std::string::npos; at = log.find(change, at + 1))
            if (log.substr(at, log.find('\r', at) - at).ends_with("by the end of its service period"))
                return LoggedAt(log, at);
        return QDateTime();
    };
    ASSERT_TRUE(WaitFor([&] { return endedAt().isValid(); }, PatientMs)) << SystemLogText(data);
    const QDateTime endSecond = QDateTime::fromString(QString::fromStdString(stamp(end)), "yyyyMMddHHmmss");
    EXPECT_GE(endedAt(), endSecond) << "ended at " << endedAt().toString().toStdString() << ", before "
                                    << endSecond.toString().toStdString();
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(keptLine("Textsenders", "4711"), "");
    const std::string line = keptLine("Textsenders", "4712");
    ASSERT_NE(line, "");
    EXPECT_EQ(GetField(line, 4, ";"), "3");
}

TEST_F(EndToEnd, ObjectsKeepTheirServiceModeAndFailedAliveTestThroughAKill)
{
    // 4711 in service without end, from a service-mode file; 4712 silent for
    // longer than its alive test.
    ASSERT_NO_FATAL_FAILURE(hearObject4712EveryThreeSeconds());
    setKey("Orvane.INI", "General", "AutoExchangeServiceInfo", "1");
    MakeDir(data + "Data");
    ASSERT_TRUE(WriteFileAtomic(data + "Data/Textsenders.ServiceIn", "4711;3;18991230000000;18991230000000\r\n"));
    auto station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms() == 1; }, PatientMs)) << dayFileText();
    // Within a second of each change the state is kept: the last-events
    // file is not written again, its journal takes the change.
    ASSERT_TRUE(WaitFor(
        [&] {
            return GetField(keptLine("Textsenders", "4711"), 4, ";") == "3" &&
                   GetField(keptLine("Textsenders", "4712"), 3, ";") == "-1";
        },
        PatientMs))
        << keptLine("Textsenders", "4711") << " / " << keptLine("Textsenders", "4712");
    EXPECT_TRUE(FileExists(data + "Data/Textsenders.LastEvents.journal"));
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();

    ASSERT_NO_FATAL_FAILURE(addObject4713HeardEveryThreeSeconds());
    station = start({"/SPEEDUPALIVETEST"});
    ASSERT_TRUE(WaitFor([&] { return missingAlarms("4713") == 1; }, PatientMs)) << dayFileText();
    EXPECT_EQ(missingAlarms(), 1u) << "the test had failed before the kill: not reported again\n" << dayFileText();
    QUdpSocket sender;
    sender.writeDatagram("4711001 Door forced\n", QHostAddress::LocalHost, quint16(textPort));
    ASSERT_TRUE(WaitFor([&] { return storedByCode("4711001 Door forced").has_value(); }, PatientMs));
    EXPECT_EQ(storedByCode("4711001 Door forced")->m_Status, Closed) << "still in service: only logged";
    EXPECT_EQ(station->stop(), 0);
}

} // namespace
