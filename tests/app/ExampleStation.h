#pragma once
// The example station (examples/station) copied into a test's data folder,
// with its receivers (Sur-Gard on TCP, SOS Access v4 on TCP, text lines on
// UDP) and its paging link on ports of their own, for the real program
// started on it; and a small file system of its own that a test can fill.
#include "StationProcess.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane::test {

constexpr char DC4 = 0x14;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

inline size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// How often the system log says the port (by its settings file's name) was
// opened: once per start of the station while the day's log lasts.
inline size_t portOpenings(const std::string& log, const std::string& port)
{
    const std::string opened = ") " + LanguageText(1041);
    size_t n = 0;
    for (size_t at = log.find(port + ": '"); at != std::string::npos; at = log.find(port + ": '", at + 1))
        if (log.substr(at, log.find('\n', at) - at).find(opened) != std::string::npos)
            ++n;
    return n;
}

// The system log says the port is open.
inline bool portOpened(const std::string& log, const std::string& port) { return portOpenings(log, port) > 0; }

// A small file system of its own (tmpfs) on a folder, so a test can fill it
// without touching the machine's disks; unmounted at the end. Files, when
// given, is how many files and folders it takes at most.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& size, int files = 0) : m_folder(folder)
    {
        MakeDir(folder);
        const std::string options = "size=" + size + (files > 0 ? ",nr_inodes=" + std::to_string(files) : "");
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!m_mounted)
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

    // Writes a filler file (on to its end) until the file system is full.
    bool fill(const std::string& path) const
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Makes empty files in the folder until no file more can be made: the
    // room a filler leaves is then there for files that grow, none for new
    // ones.
    bool takeEveryFile(const std::string& folder) const
    {
        if (::mkdir(folder.c_str(), 0700) != 0)
            return errno == ENOSPC;
        for (int i = 0;; ++i) {
            const int fd = ::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
    }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_error;
};

class ExampleStationTest : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        CopyFolder(sourceDir() + "examples/station", data);
        ASSERT_TRUE(FileExists(data + "Settings/Orvane.INI"));
        surGardPort = FreeTcpPort();
        xmlPort = FreeTcpPort();
        textPort = FreeUdpPort();
        pagingPort = FreeTcpPort();
        ASSERT_TRUE(surGardPort && xmlPort && textPort && pagingPort);
        setKey("PortSurGard.ini", "General", "PortNumber", std::to_string(surGardPort));
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(xmlPort));
        setKey("PortTextLines.ini", "General", "PortNumber", std::to_string(textPort));
        setKey("Orvane.INI", "Nimbus", "Port", std::to_string(pagingPort));
    }

    // Reads until n bytes have arrived or the peer closed the connection.
    static std::string readBytes(QTcpSocket& socket, size_t n, int ms = PatientMs)
    {
        std::string got;
        WaitFor(
            [&] {
                got += socket.readAll().toStdString();
                return got.size() >= n || socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
        got += socket.readAll().toStdString();
        return got;
    }

    std::string record(const std::string& text, QTcpSocket& receiver)
    {
        receiver.write(QByteArray::fromStdString(text + DC4));
        return readBytes(receiver, 1);
    }

    std::vector<StoredAlarm> storedAlarms() const { return StoredAlarms(data); }
    // Waits until the store holds an alarm whose received code has Code.
    bool waitForStoredRaw(const std::string& Code) const
    {
        return WaitFor(
            [&] {
                for (const StoredAlarm& a : storedAlarms())
                    if (a.alarm.m_RawAlarmCode.find(Code) != std::string::npos)
                        return true;
                return false;
            },
            PatientMs);
    }
    // The first stored alarm with that code, read now.
    std::optional<cAlarm> storedByCode(const std::string& code) const
    {
        for (const auto& s : storedAlarms())
            if (s.alarm.m_AlarmCodeToStore == code)
                return s.alarm;
        return std::nullopt;
    }
    std::string dayFileText() const
    {
        std::string all, text;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            if (ReadWholeFile(data + "AlarmFiles/" + f, text))
                all += text;
        return all;
    }
    // The line an object's state is kept as, empty when none.
    std::string keptLine(const std::string& translation, const std::string& idCode) const
    {
        return KeptObjectLine(data, translation, idCode);
    }

    // The program started headless on the data folder with these in its
    // environment (test holds), not waited for.
    std::unique_ptr<StationProcess> launch(const std::map<std::string, std::string>& env)
    {
        auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data, "/RunAsService"});
        for (const auto& [name, value] : env)
            p->setEnv(name, value);
        EXPECT_TRUE(p->start()) << p->standardError();
        return p;
    }

    // Count alarms in the store, as an earlier run left them: alarm i is
    // "Stored i", new, a second after the one before it from a day ago, in
    // file First + i * Step.
    void writeStoredAlarms(int Count, int32_t First, int32_t Step) const
    {
        ASSERT_TRUE(MakeDir(data + "Data/Events"));
        ScopedStation st(data);
        const VbDate arrived = Now() - 1.0;
        for (int i = 0; i < Count; ++i)
            ASSERT_TRUE(WriteStoredAlarm(
                NewStoredAlarm(First + i * Step, i + 1, arrived + i / 86400.0, "Stored " + std::to_string(i))));
    }

    int32_t surGardPort = 0, xmlPort = 0, textPort = 0, pagingPort = 0;
};

// How a station is stopped: by the service manager, or killed.
struct StopCase {
    const char* name;
    int signal;  // SIGTERM or SIGKILL
};
inline void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
inline const auto stopCases = ::testing::Values(StopCase{"StoppedBySigterm", SIGTERM},
                                                StopCase{"KilledBySigkill", SIGKILL});
inline std::string stopCaseName(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }
inline void StopStationBy(std::unique_ptr<StationProcess>& station, int signal)
{
    if (signal == SIGTERM) {
        station->stop();
    } else {
        ::kill(pid_t(station->pid()), SIGKILL);
        station->waitForExit();
    }
}

} // namespace orvane::test
