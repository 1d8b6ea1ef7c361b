// The real program, started headless on a copy of the example data folder
// and watched from outside only: receivers and senders on loopback, the
// paging system as a connected client, the files the station leaves, the
// stop by SIGTERM and a second start on the same folder; a record that never
// ends and a drop file read halfway.
#include "EndToEndFixture.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The lines of /proc/<pid>/status (none when the process is gone).
QList<QByteArray> statusLines(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) ? status.readAll().split('\n') : QList<QByteArray>();
}

// The station's own memory in kB: its anonymous resident pages (heap and
// stacks). Pages of files and shared libraries are left out; they follow
// the machine's page cache, not what the station keeps.
long anonymousKb(qint64 pid)
{
    for (const QByteArray& line : statusLines(pid))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The memory lines of /proc/<pid>/status, for a failure message.
std::string memoryLines(qint64 pid)
{
    std::string lines;
    for (const QByteArray& line : statusLines(pid))
        if (line.startsWith("Vm") || line.startsWith("Rss"))
            lines += line.simplified().toStdString() + "; ";
    return lines;
}

TEST_F(EndToEnd, TelegramsAreAnsweredStoredLoggedForwardedAndLoadedAgainAfterARestart)
{
    auto station = start();
    ASSERT_TRUE(station->running());

    QTcpSocket pager;
    pager.connectToHost(QHostAddress::LocalHost, quint16(pagingPort));
    ASSERT_TRUE(pager.waitForConnected(PatientMs));
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; }, PatientMs));

    // The Sur-Gard receiver: a heartbeat and three Contact ID records, each
    // acknowledged before the next is sent.
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));
    const std::map<std::string, std::string> contactId = {
        {"5011 181234E13001015", "123418113001015"},
        {"5011 185678E11002003", "567818111002003"},
        {"5011 184321E30100000", "432118130100000"},
    };
    for (const auto& [rec, code] : contactId)
        EXPECT_EQ(record(rec, receiver), std::string(1, ACK)) << rec;

    // Two SOS Access v4 requests, each on its own connection, which the
    // station closes after its answer.
    for (const char* reference : {"R-1", "R-2"}) {
        QTcpSocket sender;
        ASSERT_TRUE(ConnectWhenListening(sender, xmlPort));
        const std::string transmitter = std::string(reference) == "R-1" ? "990001" : "990002";
        sender.write(QByteArray::fromStdString(
            "<AlarmRequest><Authentication>demo</Authentication><TransmitterCode>" + transmitter +
            "</TransmitterCode><EventCode>10</EventCode><EventText>Help</EventText><Reference>" + reference +
            "</Reference></AlarmRequest>"));
        EXPECT_EQ(readBytes(sender, 1000),
                  std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><alarmresponse><reference>") + reference +
                      "</reference><status>0</status><info>OK</info></alarmresponse>");
    }

    // Every alarm: its file, its day-file line, its paging line.
    const std::map<std::string, std::string> objects = {
        {"123418113001015", "Bank branch, Main Street 12"}, {"567818111002003", "Warehouse north gate"},
        {"432118130100000", "Pharmacy, Station Road 3"},    {"990001 Help", "Social alarm, Elm Lane 7"},
        {"990002 Help", "Social alarm, Oak Lane 2"},
    };
    ASSERT_TRUE(WaitFor([&] { return storedAlarms().size() == objects.size(); }, PatientMs)) << storedAlarms().size();
    std::string paging;
    ASSERT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return std::count(paging.begin(), paging.end(), '\n') >= long(objects.size());
        },
        PatientMs))
        << paging;
    const std::string dayFile = dayFileText();
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    for (const auto& [code, object] : objects) {
        SCOPED_TRACE(code);
        const std::optional<cAlarm> a = storedByCode(code);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->m_TranslatedIDCode, object);
        EXPECT_NE(dayFile.find(";" + object + ";"), std::string::npos) << dayFile;
        EXPECT_NE(dayFile.find(";" + code + ";"), std::string::npos);
        const size_t line = paging.find("|" + code + "|");
        ASSERT_NE(line, std::string::npos) << paging;
        EXPECT_EQ(paging.rfind("1|" + today + "|", line), paging.rfind('\n', line) + 1);
        EXPECT_NE(paging.find("|" + object + "\n", line), std::string::npos);
    }
    EXPECT_EQ(storedByCode("123418113001015")->m_TranslatedTypeCode, "Burglary");
    EXPECT_EQ(storedByCode("123418113001015")->m_ProtocolType, "Contact ID");
    EXPECT_EQ(storedByCode("990001 Help")->m_TranslatedTypeCode, "Assistance call");

    // The service manager's stop.
    EXPECT_EQ(station->stop(), 0);
    EXPECT_NE(SystemLogText(data).find(LanguageText(1019)), std::string::npos);
    const std::string burglaryFile = [&] {
        for (const auto& s : storedAlarms())
            if (s.alarm.m_AlarmCodeToStore == "123418113001015")
                return s.file;
        return std::string();
    }();
    ASSERT_FALSE(burglaryFile.empty());
    EXPECT_EQ(storedByCode("123418113001015")->m_Repeated, 0);

    // A second start finds the alarms again: the same burglary arrives as a
    // repeat of the stored one, and a restore ends the stored fire alarm.
    auto again = start();
    QTcpSocket receiver2;
    ASSERT_TRUE(ConnectWhenListening(receiver2, surGardPort));
    EXPECT_EQ(record("5011 181234E13001015", receiver2), std::string(1, ACK));
    EXPECT_EQ(record("5011 185678R11002003", receiver2), std::string(1, ACK));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& s : storedAlarms())
                if (s.alarm.m_AlarmCodeToStore == "123418113001015" && s.file != burglaryFile)
                    return s.alarm.m_Repeated != 0;
            return false;
        },
        PatientMs))
        << "the new burglary is a repeat of the stored one";
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::optional<cAlarm> fire = storedByCode("567818111002003");
            return fire && fire->m_Status == Closed;
        },
        PatientMs))
        << "the restore closes the stored fire alarm";
    EXPECT_EQ(again->stop(), 0);
}

TEST_F(EndToEnd, LongRecordWithThePagingLinkUnreadDoesNotHoldBackTheNextRecord)
{
    // A paging system is connected but reads nothing: its socket takes a
    // few kilobytes from the connect on, the sender's system buffer a few
    // megabytes, so 8 MB of paging lines cannot leave the station before the
    // pager reads. Every record is answered all the same, and only then does
    // the pager read: its lines come whole and in order. (How long the
    // answer takes is measured by bench_station.)
    auto station = start();
    const int pagerSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(pagerSocket, 0);
    const int smallBuffer = 4096;
    ::setsockopt(pagerSocket, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
    sockaddr_in link{};
    link.sin_family = AF_INET;
    link.sin_port = htons(quint16(pagingPort));
    link.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QTcpSocket pager;
    pager.setReadBufferSize(1);
    const bool connected = ::connect(pagerSocket, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0;
    ASSERT_TRUE(pager.setSocketDescriptor(pagerSocket)) << "the socket is the pager's, and closed with it";
    ASSERT_TRUE(connected);
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; }, PatientMs));

    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    // Long records, then an ordinary one. A paging line carries what its
    // alarm keeps of the code (as its file does), so it takes some 250 of
    // them, each longer than that, to make the 8 MB of paging lines.
    constexpr size_t kLong = MaxAlarmText + 16 * 1024;
    constexpr size_t kRecords = 250;
    auto digitOf = [](size_t i) { return char('1' + i % 8); };
    std::string stream;
    for (size_t i = 0; i < kRecords; ++i)
        stream += "5011 18" + std::string(kLong, digitOf(i)) + "E13001015" + DC4;
    const std::string ordinary = "5011 181234E13001015";
    receiver.write(QByteArray::fromStdString(stream + ordinary + DC4));
    EXPECT_EQ(readBytes(receiver, kRecords + 1, 4 * PatientMs), std::string(kRecords + 1, ACK))
        << "every record is answered while the paging system reads nothing";

    pager.setReadBufferSize(0);
    std::string paging;
    size_t pagedLines = 0;  // counted as they come: the text grows to megabytes
    ASSERT_TRUE(WaitFor(
        [&] {
            const QByteArray more = pager.readAll();
            pagedLines += size_t(more.count('\n'));
            paging += more.toStdString();
            return pagedLines >= kRecords + 1;
        },
        4 * PatientMs))
        << paging.size() << " bytes paged";
    EXPECT_GT(paging.size(), size_t(8 * 1000 * 1000));
    const std::vector<std::string> lines = SplitLines(paging);
    ASSERT_GE(lines.size(), kRecords + 1);
    for (size_t i = 0; i < kRecords; ++i) {
        EXPECT_NE(lines[i].find("|" + std::string(MaxAlarmText, digitOf(i))), std::string::npos)
            << "paging line " << i + 1 << " whole and in its place";
        EXPECT_EQ(lines[i].find(std::string(MaxAlarmText + 1, digitOf(i))), std::string::npos)
            << "paging line " << i + 1 << " holds no more than its alarm keeps";
    }
    EXPECT_NE(lines[kRecords].find("|123418113001015|"), std::string::npos) << "then the ordinary one's";

    std::set<char> longStored;
    bool ordinaryStored = false;
    for (const auto& stored : storedAlarms()) {
        const std::string& raw = stored.alarm.m_RawAlarmCode;
        if (raw.size() > 1000 && raw.starts_with("5011 18"))
            longStored.insert(raw[7]);
        ordinaryStored = ordinaryStored || raw == ordinary;
    }
    EXPECT_EQ(longStored.size(), 8u);
    EXPECT_TRUE(ordinaryStored);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(EndToEnd, RecordWithoutItsEndDoesNotGrowTheStationAndOthersAreStillAnswered)
{
    // Under AddressSanitizer freed memory waits in a quarantine of 256 MB
    // before it is used again; a small one lets the station's own memory
    // show. The variable means nothing to a plain build.
    const bool sanitizerSet = qEnvironmentVariableIsSet("ASAN_OPTIONS");
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "quarantine_size_mb=1");
    auto station = start();
    if (sanitizerSet)
        qputenv("ASAN_OPTIONS", sanitizer);
    else
        qunsetenv("ASAN_OPTIONS");
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));
    const long before = anonymousKb(station->pid());
    ASSERT_GT(before, 0);

    // 300 MB without the DC4 that would end the record.
    const std::string junk(1024 * 1024, '7');
    long largest = before;
    for (int mb = 0; mb < 300; ++mb) {
        receiver.write(junk.data(), qint64(junk.size()));
        while (receiver.bytesToWrite() > 0)
            ASSERT_TRUE(receiver.waitForBytesWritten(30000)) << "the station stopped reading after " << mb << " MB";
        if (mb % 10 == 0)
            largest = std::max(largest, anonymousKb(station->pid()));
    }
    WaitFor([] { return false; }, 500);
    largest = std::max(largest, anonymousKb(station->pid()));
    EXPECT_LT(largest - before, 64 * 1024) << "the station's own memory grew from " << before << " kB to " << largest
                                           << " kB; " << memoryLines(station->pid());
    EXPECT_EQ(receiver.state(), QAbstractSocket::ConnectedState) << "the connection stays";

    // The receiver connects anew; its next record is answered.
    QTcpSocket next;
    ASSERT_TRUE(ConnectWhenListening(next, surGardPort));
    EXPECT_EQ(record("5011 181234E13001015", next), std::string(1, ACK));
    EXPECT_LT(anonymousKb(station->pid()) - before, 64 * 1024) << memoryLines(station->pid());
    EXPECT_EQ(station->stop(), 0);
    // Said as a line outside input causes: at most once a second, the
    // drops after it counted.
    const std::string log = SystemLogText(data);
    std::vector<std::string> said;
    for (const std::string& line : SplitLines(log))
        if (line.find("received more than") != std::string::npos &&
            line.find(" more lines within a second") == std::string::npos)
            said.push_back(line);
    EXPECT_FALSE(said.empty());
    EXPECT_TRUE(AtMostOneASecond(said)) << log;
}

// A drop file half read when the station is stopped or killed: the next
// start goes on where the note says, and no line becomes two alarms.
struct StationEnding {
    const char* name;
    int signal;
};
void PrintTo(const StationEnding& e, std::ostream* os) { *os << e.name; }

class EndToEndEnding : public EndToEnd, public ::testing::WithParamInterface<StationEnding> {};

TEST_P(EndToEndEnding, DropFileHalfReadWhenTheStationEndsIsNotReadTwice)
{
    setKey("Orvane.INI", "General", "WidthForNumber", "9");
    setKey("Orvane.INI", "General", "MaxAlarms", "100000");
    MakeDir(data + "Drop");
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortDrop.ini",
                                "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nPortSetting=" + data +
                                    "Drop/Events.txt\r\nPortDescription=Drop file\r\nReopenInterval=0\r\n"
                                    "[Translate]\r\nFILE=Textsenders\r\n"));
    constexpr int kLines = 8000;
    std::string lines;
    for (int i = 0; i < kLines; ++i)
        lines += "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "|||3|Line " + std::to_string(i) + "|\r\n";
    ASSERT_TRUE(WriteFileAtomic(data + "Drop/Events.txt", lines));

    // Stopped or killed once some of the lines have become alarms.
    auto station = start();
    const auto alarmFiles = [&] { return ListFiles(data + "Data/Events", "*.eve").size(); };
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return alarmFiles() >= 500; }));
    if (GetParam().signal == SIGKILL) {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    } else {
        EXPECT_EQ(station->stop(), 0);
    }
    const size_t atTheKill = alarmFiles();
    ASSERT_LT(atTheKill, size_t(kLines)) << "the file was read to its end before the station ended";

    station = start();
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return !FileExists(data + "Drop/OrvaneFile.$$$"); }))
        << alarmFiles() << " alarm files";
    EXPECT_EQ(station->stop(), 0);
    std::map<std::string, int> perLine;
    std::set<int32_t> numbers;
    for (const StoredAlarm& a : storedAlarms()) {
        ++perLine[a.alarm.m_RawAlarmCode];
        numbers.insert(a.alarm.m_AlarmId);
    }
    size_t once = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string line =
            "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "|||3|Line " + std::to_string(i) + "|";
        const int n = perLine.count(line) ? perLine[line] : 0;
        EXPECT_EQ(n, 1) << "line " << i << " (killed after " << atTheKill << " alarms)";
        once += n == 1;
    }
    EXPECT_EQ(once, size_t(kLines));
    EXPECT_EQ(numbers.size(), storedAlarms().size()) << "numbers all different";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndToEndEnding,
                         ::testing::Values(StationEnding{"Stopped", SIGTERM}, StationEnding{"Killed", SIGKILL}),
                         [](const ::testing::TestParamInfo<StationEnding>& i) { return std::string(i.param.name); });

} // namespace
