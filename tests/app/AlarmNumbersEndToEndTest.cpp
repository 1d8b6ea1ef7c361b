// Alarm numbers watched from outside the real program across a stop: a
// number that has left the station (paged, written to the alarm day file,
// named on standard error) is never given to another alarm after the next
// start, whether the station was stopped or killed while alarms were held
// in memory only on a full disk, or its counter could not be written.
#include "SmallDiskStation.h"

#include <QUdpSocket>

#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct NumberCase {
    const char* name;
    int signal;                // how the first run ends
    const char* counter;       // NextAlarmId before the first start
    bool settingsReadOnly;     // the main settings file cannot be written, its counter neither
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class AlarmNumbers : public OnASmallDisk<ExampleStationTest>, public ::testing::WithParamInterface<NumberCase> {
protected:
    void sendLine(const std::string& text)
    {
        udp.writeDatagram(QByteArray::fromStdString(text + "\n"), QHostAddress::LocalHost, quint16(textPort));
    }
    // Reads what the paging link passed on until it holds n lines.
    bool pagedLines(QTcpSocket& pager, size_t n)
    {
        return WaitFor(
            [&] {
                paged += pager.readAll().toStdString();
                return size_t(std::count(paged.begin(), paged.end(), '\n')) >= pagedBefore + n;
            },
            PatientMs);
    }
    // Each number with the alarm codes it was given out for: the lines of the
    // paging link and the day file ("<number>|<code>"), and the alarms
    // standard error names ("alarm <number> '<code>'").
    void collect(const std::string& text, const std::regex& pattern)
    {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            given[std::stoi((*it)[1])].insert((*it)[2]);
    }

    QUdpSocket udp;
    std::string paged;
    size_t pagedBefore = 0;
    std::map<int, std::set<std::string>> given;
};

TEST_P(AlarmNumbers, ANumberThatLeftTheStationIsNeverGivenAgain)
{
    const NumberCase& c = GetParam();
    // No room set aside for a full disk: a text line, which its sender never
    // gives again, is held in memory only.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    setKey("Orvane.INI", "General", "AlarmFileFormat", "[AlarmId]|[AlarmCodeToStore]");
    setKey("Orvane.INI", "Nimbus", "Format", "[AlarmId]|[AlarmCodeToStore]");
    setKey("Orvane.INI", "General", "NextAlarmId", c.counter);
    copyStationToTheDisk();
    data = full;
    if (c.settingsReadOnly) {
        const std::string settings = full + "Settings/Orvane.INI";
        ASSERT_EQ(::chmod(settings.c_str(), 0444), 0);
    }

    std::string errors;
    {
        auto station = StartServiceStation(program, full);
        QTcpSocket pager;
        ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
        ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
        sendLine("7000001 Stored first");
        ASSERT_TRUE(pagedLines(pager, 1)) << paged;
        ASSERT_TRUE(fillTheDisk());
        sendLine("7000002 Held one");
        sendLine("7000003 Held two");
        ASSERT_TRUE(pagedLines(pager, 3)) << paged;
        ASSERT_TRUE(WaitFor([&] { return occurrences(station->standardError(), "in memory only") >= 2; }, PatientMs))
            << station->standardError();
        StopStationBy(station, c.signal);
        errors = station->standardError();
    }
    pagedBefore = size_t(std::count(paged.begin(), paged.end(), '\n'));

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    {
        auto station = StartServiceStation(program, full);
        QTcpSocket pager;
        ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
        ASSERT_TRUE(WaitFor([&] { return portOpenings(SystemLogText(full), "PortTextLines") == 2; }, PatientMs));
        sendLine("7000004 After the start");
        sendLine("7000005 After the start too");
        ASSERT_TRUE(pagedLines(pager, 2)) << paged;
        EXPECT_EQ(station->stop(), 0);
        errors += station->standardError();
    }

    // A paging line, or a day-file line after its category, date and time.
    const std::regex line("(?:^|[\n;])(\\d+)\\|([^\r\n]*)");
    collect(paged, line);
    collect(dayFileText(), line);
    collect(errors, std::regex("alarm (\\d+) '([^']*)'"));
    std::set<std::string> numbered;
    std::string twice;
    for (const auto& [number, codes] : given) {
        numbered.insert(codes.begin(), codes.end());
        if (codes.size() > 1) {
            twice += "\n" + std::to_string(number) + ":";
            for (const std::string& code : codes)
                twice += " '" + code + "'";
        }
    }
    EXPECT_EQ(numbered.size(), 5u) << "each line paged under a number";
    EXPECT_EQ(twice, "") << "numbers given to more than one alarm\npaged:\n"
                         << paged << "\nday file:\n"
                         << dayFileText() << "\nstandard error:\n"
                         << errors;
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, AlarmNumbers,
    // The counter cannot be written: on the full disk once it needs a digit
    // more (the settings file grows), or in a settings file that is
    // read-only.
    ::testing::Values(NumberCase{"StoppedWhileTheCounterGrewADigitOnTheFullDisk", SIGTERM, "98", false},
                      NumberCase{"KilledWhileTheCounterGrewADigitOnTheFullDisk", SIGKILL, "98", false},
                      NumberCase{"StoppedWithTheSettingsFileReadOnly", SIGTERM, "20", true},
                      NumberCase{"KilledWithTheSettingsFileReadOnly", SIGKILL, "20", true}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

} // namespace
