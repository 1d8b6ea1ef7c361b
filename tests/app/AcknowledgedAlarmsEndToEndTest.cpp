// Every acknowledged alarm lands whole, watched from outside the real
// program: an SIA record that waits for its text and alarms held on a full
// disk outlive a stop and a kill; a full-disk episode leaves one line per
// stored alarm and no torn line; a data folder and a translation named with
// letters beyond ASCII keep the objects' state and finish an interrupted
// archiving; the paging link's line carries the alarm as its presentation
// left it before storing.
#include "SmallDiskStation.h"

#include "alarms/AlarmFiles.h"
#include "app/ExitCodes.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUdpSocket>

#include <csignal>
#include <map>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

class AcknowledgedAlarms : public ExampleStationTest {
protected:
    static std::string read(const std::string& path)
    {
        std::string text;
        ReadWholeFile(path, text);
        return text;
    }
    // The codes of the stored alarms of a data folder, with how often each.
    static std::map<std::string, int> storedCodes(const std::string& folder)
    {
        std::map<std::string, int> n;
        for (const StoredAlarm& a : StoredAlarms(folder))
            ++n[a.alarm.m_AlarmCodeToStore];
        return n;
    }
    void sendLine(const std::string& text)
    {
        udp.writeDatagram(QByteArray::fromStdString(text + "\n"), QHostAddress::LocalHost, quint16(textPort));
    }
    QUdpSocket udp;
};


// ---- an SIA record waiting for its text ---------------------------------------

class WaitingSiaRecord : public AcknowledgedAlarms, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WaitingSiaRecord, WaitsAgainAfterTheStopAndIsRaisedOnce)
{
    // A record's wait counts from when it came, across the stop: the wait
    // is long enough for a stop and a start on a loaded machine, so that
    // 1234's text still finds its record.
    setKey("Orvane.INI", "General", "WaitForMLR2SIAASCIIBlockTimeout", "30");
    auto station = start();
    {
        QTcpSocket receiver;
        ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
        // Acknowledged: the receiver never sends them again.
        EXPECT_EQ(record("S011[#1234|NBA01]", receiver), std::string(1, ACK));
        EXPECT_EQ(record("S012[#5678|NBA02]", receiver), std::string(1, ACK));
    }
    StopStationBy(station, GetParam().signal);
    EXPECT_TRUE(storedAlarms().empty()) << "still waiting for their text at the stop";

    station = start();
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    // The text of 1234 comes after the restart: joined with its record.
    EXPECT_EQ(record("S013[#1234|Afront door]", receiver), std::string(1, ACK));
    // 5678's time runs out: raised alone. (A record's message is raised
    // once: its first event carries its raw text, any further one "::" and
    // that text.)
    const auto raised = [&](const std::string& account) {
        int n = 0;
        for (const StoredAlarm& a : storedAlarms())
            n += !a.alarm.m_RawAlarmCode.starts_with("::") && a.alarm.m_RawAlarmCode.find(account) != std::string::npos;
        return n;
    };
    // 5678 is raised once its wait is over: up to 30 s from its coming.
    ASSERT_TRUE(WaitFor([&] { return raised("#1234") == 1 && raised("#5678") == 1; }, 3 * PatientMs))
        << "#1234 raised " << raised("#1234") << " times, #5678 " << raised("#5678") << " times";
    bool joined = false;
    for (const StoredAlarm& a : storedAlarms())
        joined = joined || (a.alarm.m_RawAlarmCode.find("#1234") != std::string::npos &&
                            a.alarm.m_RawAlarmCode.find("NBA01") != std::string::npos &&
                            a.alarm.m_RawAlarmCode.find("Afront door") != std::string::npos);
    EXPECT_TRUE(joined) << "raised with its text";
    // Nothing is left that could be raised a second time (each record's
    // file goes right after its alarm is stored).
    EXPECT_TRUE(WaitFor([&] { return ListFiles(data + "Data/WaitingSIARecords", "*").empty(); }, PatientMs));
    EXPECT_EQ(station->stop(), 0);
    station = start();
    // Its ports are open: anything still waiting would have come back.
    EXPECT_TRUE(WaitFor([&] { return portOpenings(SystemLogText(data), "PortSurGard") == 3; }, PatientMs));
    EXPECT_EQ(raised("#1234"), 1);
    EXPECT_EQ(raised("#5678"), 1);
    EXPECT_EQ(station->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, WaitingSiaRecord, stopCases, stopCaseName);

// ---- alarms held on a full disk -------------------------------------------------

class OnAFullDisk : public OnASmallDisk<AcknowledgedAlarms> {};
class HeldOnAFullDisk : public OnAFullDisk, public ::testing::WithParamInterface<StopCase> {};

TEST_P(HeldOnAFullDisk, OutliveTheStopAndGetTheirFilesAndLinesOnceThereIsRoom)
{
    setKey("Orvane.INI", "General", "CreateLogFile", "1");
    copyStationToTheDisk();
    auto station = StartServiceStation(program, full);
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
    const auto code = [](int i) { return "8" + std::to_string(i) + "00001 Full disk " + std::to_string(i); };
    sendLine(code(0));
    // Alarm 0 is settled before the disk fills: stored with its lines, and
    // its file written again as the paging link could not take it (a file
    // replaced after the filling would give its old room back).
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const StoredAlarm& a : StoredAlarms(full))
                if (a.alarm.m_AlarmCodeToStore == code(0))
                    return a.alarm.m_SentToNimbus == 0 && occurrences(read(full + "Alarm.LOG"), code(0)) == 1;
            return false;
        },
        PatientMs));

    constexpr int Lines = 5;
    for (int i = 1; i <= Lines; ++i) {
        ASSERT_TRUE(fillTheDisk());
        sendLine(code(i));
        // Each is held; the operator is told, on the service's own output too.
        ASSERT_TRUE(WaitFor(
            [&] {
                return occurrences(station->standardError(), "'" + code(i) + "' from 'Text lines' is kept in the lists "
                                                             "and held to be written (kept in the reserve for a full "
                                                             "disk)") == 1;
            },
            PatientMs))
            << station->standardError();
    }
    EXPECT_EQ(StoredAlarms(full).size(), 1u) << "no room for their files";
    StopStationBy(station, GetParam().signal);

    // Room again; the next start lists them and writes them.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    station = StartServiceStation(program, full);
    ASSERT_TRUE(WaitFor([&] { return storedCodes(full).size() == size_t(Lines + 1); }, PatientMs))
        << [&] {
               std::string got;
               for (const auto& [c, n] : storedCodes(full))
                   got += c + " x" + std::to_string(n) + "\n";
               return got + "system log:\n" + SystemLogText(full) + "\nstandard error:\n" + station->standardError();
           }();
    EXPECT_EQ(station->stop(), 0);

    const std::map<std::string, int> codes = storedCodes(full);
    std::string dayFile;
    for (const std::string& f : ListFiles(full + "AlarmFiles", "*.ALM"))
        dayFile += read(full + "AlarmFiles/" + f);
    const std::string alarmLog = read(full + "Alarm.LOG");
    for (int i = 0; i <= Lines; ++i) {
        SCOPED_TRACE(code(i));
        EXPECT_EQ(codes.count(code(i)) ? codes.at(code(i)) : 0, 1);
        EXPECT_EQ(occurrences(dayFile, code(i)), 1u) << dayFile;
        EXPECT_EQ(occurrences(alarmLog, code(i)), 1u) << alarmLog;
    }
}

// The disk fills between an alarm's lines: those written before are not
// written again once the rest find room, after a stop or a kill too.
TEST_P(HeldOnAFullDisk, LinesWrittenBeforeTheDiskFilledAreWrittenOnlyOnce)
{
    // The data folder keeps its room; the alarm log lies on the small disk.
    const std::string alarmLog = dir.path() + "disk/Alarm.LOG";
    setKey("Orvane.INI", "General", "CreateLogFile", "1");
    setKey("Orvane.INI", "General", "AlarmLogFileName", alarmLog);
    ASSERT_TRUE(fillTheDisk());
    auto station = StartServiceStation(program, data);
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(data), "PortTextLines"); }, PatientMs));
    const std::string code = "8900001 Lines apart";
    sendLine(code);
    // Its file and day line are written; the alarm log's disk is full.
    ASSERT_TRUE(WaitFor(
        [&] { return occurrences(station->standardError(), "the lines of") == 1; }, PatientMs))
        << station->standardError();
    const auto dayFile = [&] {
        std::string text;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            text += read(data + "AlarmFiles/" + f);
        return text;
    };
    EXPECT_EQ(occurrences(dayFile(), code), 1u);
    EXPECT_EQ(occurrences(read(alarmLog), code), 0u);
    StopStationBy(station, GetParam().signal);

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    station = StartServiceStation(program, data);
    // The lines are written in their order: the alarm log's comes after
    // where a second day line would have been written.
    ASSERT_TRUE(WaitFor([&] { return occurrences(read(alarmLog), code) == 1; }, PatientMs)) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(occurrences(dayFile(), code), 1u) << dayFile();
    EXPECT_EQ(occurrences(read(alarmLog), code), 1u);
    EXPECT_EQ(storedCodes(data).count(code), 1u);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HeldOnAFullDisk, stopCases, stopCaseName);

// The reserve for a full disk removed or replaced by an outsider while the
// station runs: said once, and made anew at its name, so that an alarm the
// full disk holds afterwards is kept in it (not in memory only, not in a file
// nobody finds again) and outlives a kill with its lines.
struct GoneReserve {
    const char* name;
    // Takes the reserve away; Outside is a file outside the data folder.
    void (*takeAway)(const std::string& reserve, const std::string& outside);
};
void PrintTo(const GoneReserve& c, std::ostream* os) { *os << c.name; }

class ReserveGone : public OnAFullDisk, public ::testing::WithParamInterface<GoneReserve> {};

TEST_P(ReserveGone, IsSaidOnceAndMadeAnewSoThatAHeldAlarmOutlivesAKill)
{
    const std::string outside = dir.path() + "outside";
    ASSERT_TRUE(WriteFileAtomic(outside, "outside"));
    copyStationToTheDisk();
    auto station = StartServiceStation(program, full);
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
    GetParam().takeAway(full + "Data/FullDisk.reserve", outside);
    const std::string said = "was removed or replaced while the station ran";
    ASSERT_TRUE(WaitFor([&] { return occurrences(SystemLogText(full), said) == 1; }, PatientMs))
        << SystemLogText(full);
    ASSERT_TRUE(fillTheDisk());
    sendLine("8100001 Reserve gone");
    const std::string kept = "'8100001 Reserve gone' from 'Text lines' is kept in the lists and held to be written "
                             "(kept in the reserve for a full disk)";
    ASSERT_TRUE(WaitFor([&] { return occurrences(station->standardError(), kept) == 1; }, PatientMs))
        << station->standardError();
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();
    EXPECT_EQ(read(outside), "outside") << "nothing written through what was put at its name";

    ASSERT_TRUE(freeTheDisk());
    station = StartServiceStation(program, full);
    const auto dayLines = [&] {
        std::string text;
        for (const std::string& f : ListFiles(full + "AlarmFiles", "*.ALM"))
            text += read(full + "AlarmFiles/" + f);
        return occurrences(text, "Reserve gone");
    };
    ASSERT_TRUE(WaitFor([&] { return dayLines() == 1; }, PatientMs)) << SystemLogText(full);
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(storedCodes(full).count("8100001 Reserve gone"), 1u);
    EXPECT_EQ(dayLines(), 1u);
    EXPECT_EQ(occurrences(SystemLogText(full), said), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ReserveGone,
    ::testing::Values(GoneReserve{"Removed", [](const std::string& r, const std::string&) { ::unlink(r.c_str()); }},
                      GoneReserve{"ReplacedByAPipe",
                                  [](const std::string& r, const std::string&) {
                                      const std::string pipe = r + ".pipe";
                                      ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
                                      ASSERT_EQ(::rename(pipe.c_str(), r.c_str()), 0);
                                  }},
                      GoneReserve{"ReplacedByALinkOutside",
                                  [](const std::string& r, const std::string& outside) {
                                      const std::string link = r + ".link";
                                      ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
                                      ASSERT_EQ(::rename(link.c_str(), r.c_str()), 0);
                                  }}),
    [](const ::testing::TestParamInfo<GoneReserve>& info) { return std::string(info.param.name); });

// ---- the data folder moved away ---------------------------------------------------

// Records come while the data folder is moved away (one of them stands
// between its alarm's file and its lines as the folder goes): the station
// ends with its own exit code, and a start in the folder it held finds every
// record it acknowledged stored once with its day line once. Nothing is
// taken as done that did not happen: a line the folder took no more is left
// in the reserve's record, and the start writes it.
TEST_F(AcknowledgedAlarms, EachAcknowledgedBeforeTheFolderWentHasItsDayLineOnceInTheFolderItHeld)
{
    TempFolder beside;
    const std::string release = beside.path() + "release";
    const std::string moved = beside.path() + "moved/";
    auto station =
        std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
    station->setEnv("ORVANE_TEST_STAND_BEFORE_LINES", "2:" + release);
    ASSERT_TRUE(station->start()) << station->standardError();
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    std::vector<std::string> records, acknowledged;
    for (int zone = 1; zone <= 8; ++zone)
        records.push_back("5011 18123" + std::to_string(zone) + "E13001015");
    ASSERT_EQ(record(records[0], receiver), std::string(1, ACK));
    acknowledged.push_back(records[0]);
    // The second record's alarm stands between its file and its lines.
    receiver.write(QByteArray::fromStdString(records[1] + DC4));
    ASSERT_TRUE(WaitFor([&] { return StoredAlarms(data).size() == 2; }, PatientMs)) << SystemLogText(data);
    ASSERT_EQ(std::rename(data.c_str(), moved.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(release, "go"));
    if (readBytes(receiver, 1) == std::string(1, ACK))
        acknowledged.push_back(records[1]);
    // More while the station finds its folder gone, as long as it answers.
    for (size_t i = 2; i < records.size() && receiver.state() == QAbstractSocket::ConnectedState; ++i)
        if (record(records[i], receiver) == std::string(1, ACK))
            acknowledged.push_back(records[i]);
    EXPECT_EQ(station->waitForExit(), ExitDataFolderLost) << station->standardError();
    ASSERT_GE(acknowledged.size(), 2u) << "the record whose lines the folder took no more was answered";

    station = StartServiceStation(program, moved);
    const auto dayLinesOf = [&](const std::string& code) {
        std::string all, text;
        for (const std::string& f : ListFiles(moved + "AlarmFiles", "*.ALM"))
            if (ReadWholeFile(moved + "AlarmFiles/" + f, text))
                all += text;
        return occurrences(all, ";" + code + ";");
    };
    const auto codeOf = [&](const std::string& record) {
        for (const StoredAlarm& a : StoredAlarms(moved))
            if (a.alarm.m_RawAlarmCode.find(record) != std::string::npos)
                return a.alarm.m_AlarmCodeToStore;
        return std::string();
    };
    // The lines left to be written are written by the pass over what waits.
    const bool whole = WaitFor(
        [&] {
            for (const std::string& r : acknowledged)
                if (codeOf(r).empty() || dayLinesOf(codeOf(r)) == 0)
                    return false;
            return true;
        },
        PatientMs);
    EXPECT_EQ(station->stop(), 0);
    EXPECT_TRUE(whole) << SystemLogText(moved);
    for (const std::string& r : acknowledged) {
        SCOPED_TRACE(r);
        size_t stored = 0;
        for (const StoredAlarm& a : StoredAlarms(moved))
            stored += a.alarm.m_RawAlarmCode.find(r) != std::string::npos;
        EXPECT_EQ(stored, 1u);
        EXPECT_EQ(dayLinesOf(codeOf(r)), 1u);
    }
}

// ---- lines after a full-disk episode --------------------------------------------

TEST_F(OnAFullDisk, AFullDiskEpisodeLeavesOneWholeLinePerStoredAlarm)
{
    setKey("Orvane.INI", "General", "CreateLogFile", "1");
    // No room set aside: the receiver's record is refused, the text lines
    // are held in memory.
    setKey("Orvane.INI", "General", "FullDiskReserveKB", "0");
    copyStationToTheDisk();
    auto station = StartServiceStation(program, full);
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, surGardPort));
    ASSERT_TRUE(WaitFor([&] { return portOpened(SystemLogText(full), "PortTextLines"); }, PatientMs));
    EXPECT_EQ(record("1011           @", receiver), std::string(1, ACK));

    ASSERT_TRUE(fillTheDisk());
    const std::string contactId = "5011 181231E13001015";
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(record(contactId, receiver), std::string(1, NAK));
    constexpr int Lines = 40;
    for (int i = 0; i < Lines; ++i) {
        // Each filled up again: what the station wrote meanwhile took the
        // last room.
        fillTheDisk();
        sendLine("9" + std::to_string(100 + i) + "01 Line " + std::to_string(i));
        WaitFor([] { return false; }, 10);
    }
    // Held, they are passed on as usual.
    std::string paging;
    ASSERT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return occurrences(paging, " Line ") == size_t(Lines);
        },
        PatientMs))
        << paging;

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_EQ(record(contactId, receiver), std::string(1, ACK));
    ASSERT_TRUE(WaitFor([&] { return StoredAlarms(full).size() == size_t(Lines + 1); }, PatientMs))
        << StoredAlarms(full).size();
    EXPECT_EQ(station->stop(), 0);

    const std::vector<StoredAlarm> stored = StoredAlarms(full);
    // A refused copy took no number: the numbers run on without a gap.
    std::set<int32_t> numbers;
    for (const StoredAlarm& a : stored)
        numbers.insert(a.alarm.m_AlarmId);
    ASSERT_EQ(numbers.size(), stored.size());
    EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, int32_t(stored.size()));

    // One whole line per stored alarm, in the day file and in Alarm.LOG.
    std::string dayFile;
    for (const std::string& f : ListFiles(full + "AlarmFiles", "*.ALM"))
        dayFile += read(full + "AlarmFiles/" + f);
    const std::vector<std::string> dayLines = SplitLines(dayFile);
    const std::vector<std::string> logLines = SplitLines(read(full + "Alarm.LOG"));
    EXPECT_EQ(dayLines.size(), stored.size()) << dayFile;
    EXPECT_EQ(logLines.size(), stored.size());
    const QRegularExpression dayLine("^5;\\d\\d-\\d\\d-\\d\\d;\\d\\d:\\d\\d:\\d\\d ;[^\\r]*$");
    for (const std::string& l : dayLines)
        EXPECT_TRUE(dayLine.match(QString::fromLatin1(l.c_str())).hasMatch()) << Visible(l);
    for (const StoredAlarm& a : stored) {
        EXPECT_EQ(occurrences(dayFile, ";" + a.alarm.m_AlarmCodeToStore + ";"), 1u) << a.alarm.m_AlarmCodeToStore;
        EXPECT_EQ(occurrences(read(full + "Alarm.LOG"), "|" + a.alarm.m_AlarmCodeToStore + "|"), 1u);
    }
    // No torn line in the system log either: each starts a line of its own.
    const QRegularExpression logLine("^\\d;\\d\\d-\\d\\d-\\d\\d;\\d\\d:\\d\\d:\\d\\d ;");
    const QRegularExpression twoStarts("\\d;\\d\\d-\\d\\d-\\d\\d;\\d\\d:\\d\\d:\\d\\d ;.*\\d;\\d\\d-\\d\\d-\\d\\d;\\d\\d:\\d\\d:\\d\\d ;");
    for (const std::string& l : SplitLines(SystemLogText(full))) {
        const QString line = QString::fromLatin1(l.c_str());
        EXPECT_TRUE(logLine.match(line).hasMatch() && !twoStarts.match(line).hasMatch()) << Visible(l);
    }
}

// ---- a data folder and a translation named beyond ASCII ---------------------

class NamesBeyondAscii : public AcknowledgedAlarms {
protected:
    void SetUp() override
    {
        AcknowledgedAlarms::SetUp();
        // "Ö" is two bytes in the file system's names, one in the station's
        // own text (Windows-1252).
        folder = dir.path() + "Station \xC3\x96stra/";
        station1252 = toCp1252(QString::fromUtf8(folder.c_str()));
        // The text senders' translation is called "Östra".
        for (const char* ext : {".IDCode", ".TypeCode"})
            ASSERT_TRUE(QFile::rename(QString::fromStdString(data + "Settings/Textsenders" + ext),
                                      QString::fromStdString(data + "Settings/\xC3\x96stra" + ext)));
        setKey("PortTextLines.ini", "Translate", "Text", "\xD6stra");
        CopyFolder(data, folder);
    }
    std::string folder;       // as the file system names it
    std::string station1252;  // as the station's text has it
};

TEST_F(NamesBeyondAscii, ObjectStateOutlivesAKill)
{
    SetStationKey(station1252, "Orvane.INI", "General", "AutoExchangeServiceInfo", "1");
    MakeDir(station1252 + "Data");
    ASSERT_TRUE(WriteFileAtomic(station1252 + "Data/\xD6stra.ServiceIn", "4711;3;18991230000000;18991230000000\r\n"));
    auto station = StartServiceStation(program, folder);
    // Within a second its journal takes the service mode, under the
    // translation's own name.
    const std::string journal = station1252 + "Data/\xD6stra.LastEvents.journal";
    ASSERT_TRUE(WaitFor([&] { return read(journal).find("=4711;") != std::string::npos; }, PatientMs))
        << QDir(QString::fromStdString(folder + "Data")).entryList().join(", ").toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "Data/\xC3\x96stra.LastEvents.journal")));
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();

    station = StartServiceStation(program, folder);
    ASSERT_TRUE(WaitFor([&] { return portOpenings(SystemLogText(folder), "PortTextLines") == 2; }, PatientMs));
    sendLine("4711001 Door forced");
    ASSERT_TRUE(WaitFor([&] { return storedCodes(station1252).count("4711001 Door forced") != 0; }, PatientMs));
    for (const StoredAlarm& a : StoredAlarms(station1252))
        if (a.alarm.m_AlarmCodeToStore == "4711001 Door forced") {
            EXPECT_EQ(a.alarm.m_Status, Closed) << "still in service: only logged";
        }
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(NamesBeyondAscii, AnInterruptedArchivingIsFinished)
{
    // A kill came while a batch was archived: its line is in Archive.TXT, its
    // alarm's file still there, and the note names both.
    cAlarm a;
    a.m_AlarmCodeToStore = "4711001 Archived";
    a.m_Status = Closed;
    a.m_TimeStamp = a.m_ArrivedTime = Now();
    const std::string record = EncodeEventRecord(a, 0);
    const uint32_t lead = uint32_t(5 + record.size());
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((lead >> (8 * i)) & 0xFF));
    bytes += record;
    MakeDir(station1252 + "Data/Events");
    ASSERT_TRUE(WriteFileAtomic(station1252 + "Data/Events/" + EventFileName(5), bytes));
    const std::string before = "earlier line\r\n";
    const std::string line = "5;0;archived line of 5\r\n";
    ASSERT_TRUE(WriteFileAtomic(station1252 + "Data/Archive.TXT", before + line));
    ASSERT_TRUE(WriteFileAtomic(station1252 + "Data/Archive.TXT.pending",
                                std::to_string(before.size()) + ";" + std::to_string(before.size() + line.size()) +
                                    "\r\n5\r\n"));

    auto station = StartServiceStation(program, folder);
    // Its file goes on the thread that deletes archived alarms' files; the
    // note names it until then.
    EXPECT_TRUE(WaitFor(
        [&] {
            return !FileExists(station1252 + "Data/Events/" + EventFileName(5)) &&
                   read(station1252 + "Data/Archive.TXT.pending").empty();
        },
        PatientMs))
        << "its line is in: its file goes";
    EXPECT_EQ(read(station1252 + "Data/Archive.TXT"), before + line) << "archived once";
    EXPECT_TRUE(StoredAlarms(station1252).empty());
    EXPECT_EQ(station->stop(), 0);
    EXPECT_FALSE(FileExists(station1252 + "Data/Archive.TXT.pending"));
}

// ---- the paging link's line -------------------------------------------------------
// The paging link and the message queue take the alarm as its presentation
// had it before storing: no speech note yet, no file number yet, not yet
// passed on; they are still sent only once the alarm is stored.

struct PagingFieldCase {
    const char* name;
    const char* field;
    // What the field holds on the line; the stored alarm tells what it holds
    // in the file.
    std::function<std::string(const cAlarm& stored)> onTheLine;
};
void PrintTo(const PagingFieldCase& c, std::ostream* os) { *os << c.name; }

class PagingLineFields : public AcknowledgedAlarms, public ::testing::WithParamInterface<PagingFieldCase> {};

// A Robofon RBM600 telegram of kind T followed by speech (line byte "8":
// line card 3:0 with the speech bit), code 12345678ABCDEFGH.
std::string robofonTelegramWithSpeech()
{
    std::string t = std::string(1, '\x02') + "01T12345678908" + "0" + "ABCDEFGH" + std::string(1, '\x03');
    char check = 0;
    for (size_t i = 1; i < t.size(); ++i)
        check = char(check ^ t[i]);
    return t + check;
}

TEST_P(PagingLineFields, FollowThePresentation)
{
    const int32_t robofonPort = FreeTcpPort();
    ASSERT_TRUE(robofonPort);
    ASSERT_TRUE(WriteFileAtomic(data + "Settings/PortRobofon.ini",
                                "[General]\r\nPortType=TCPS\r\nMessageFormat=0\r\nPortDescription=Robofon\r\n"
                                "PortNumber=" + std::to_string(robofonPort) + "\r\n"));
    setKey("Orvane.INI", "Nimbus", "Format", std::string("[AlarmCodeToStore]|") + GetParam().field);
    auto station = start();
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
    ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; }, PatientMs));
    QTcpSocket robofon;
    ASSERT_TRUE(ConnectWhenListening(robofon, robofonPort));
    robofon.write(QByteArray::fromStdString(robofonTelegramWithSpeech()));
    EXPECT_EQ(readBytes(robofon, 1), std::string(1, ACK));
    std::string paging;
    ASSERT_TRUE(WaitFor(
        [&] {
            paging += pager.readAll().toStdString();
            return paging.find('\n') != std::string::npos;
        },
        PatientMs));
    const std::optional<cAlarm> stored = storedByCode("12345678ABCDEFGH");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->m_SIAStatus, LanguageText(1097)) << "the stored alarm has its speech note";
    EXPECT_EQ(paging, "12345678ABCDEFGH|" + GetParam().onTheLine(*stored) + "\n");
    EXPECT_EQ(station->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PagingLineFields,
    ::testing::Values(
        PagingFieldCase{"SiaStatusWithoutTheSpeechNote", "[SIAStatus]", [](const cAlarm&) { return std::string(); }},
        PagingFieldCase{"FilePointerNotYetGiven", "[FilePointer]", [](const cAlarm&) { return std::string("0"); }},
        PagingFieldCase{"NotYetPassedOn", "[SentToNimbus]", [](const cAlarm&) { return std::string("0"); }},
        PagingFieldCase{"StatusAsPresented", "[Status]", [](const cAlarm& a) { return Str(a.m_Status); }},
        PagingFieldCase{"AlarmNumber", "[AlarmId]", [](const cAlarm& a) { return Str(a.m_AlarmId); }},
        PagingFieldCase{"LineCard", "[LineCardNumber]", [](const cAlarm&) { return std::string("3:0"); }}),
    [](const ::testing::TestParamInfo<PagingFieldCase>& info) { return std::string(info.param.name); });

} // namespace
