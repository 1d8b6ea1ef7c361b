#pragma once
// The real orvane program started on temporary folders and watched from
// outside: its exit code, what it writes to standard error, the files it
// leaves, and the settings dump it writes once its start is complete.
#include "common/TestSupport.h"

#include "alarms/cAlarm.h"

#include <QDateTime>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

// A program folder: the orvane program file (hard linked from the build when
// the file system allows, copied otherwise) with the build's language file
// and default settings files beside it, and on request its settings
// templates (Templates/). The program takes its language, default files and
// templates from the folder it runs from.
class ProgramFolder {
public:
    struct Options {
        bool language = true;
        bool defaults = true;
        bool templates = false;
    };
    ProgramFolder();
    explicit ProgramFolder(Options options);
    std::string path() const;  // ends in "/"
    std::string program() const { return path() + "orvane"; }
    void write(const std::string& relative, const std::string& bytes) const;
    bool exists(const std::string& relative) const;

private:
    QTemporaryDir m_dir;
};

// Syslog as the real program writes it, caught on a datagram socket of the
// test's own: a program started after StationProcess::sendSyslogTo runs in a
// mount namespace of its own in which /dev/log is this socket, so the
// machine's syslog (if it has one) and other tests see nothing of it. Needs
// root, as the small file systems of the end-to-end tests do.
class SyslogListener {
public:
    SyslogListener();
    ~SyslogListener();
    SyslogListener(const SyslogListener&) = delete;
    SyslogListener& operator=(const SyslogListener&) = delete;
    bool listening() const { return m_fd >= 0; }
    std::string socketPath() const { return m_dir.path().toStdString() + "/log"; }
    // A folder the namespace keeps the machine's /dev under.
    std::string devFolder() const { return m_dir.path().toStdString() + "/dev"; }
    // Every message received so far, one a line.
    std::string messages();

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    std::string m_got;
};

class StationProcess {
public:
    // Args as the program gets them. Every run has its own unit folder and
    // configuration folder and no display.
    StationProcess(const ProgramFolder& program, std::vector<std::string> args);
    ~StationProcess();

    void setEnv(const std::string& name, const std::string& value);
    void unsetEnv(const std::string& name);
    void setWorkingFolder(const std::string& folder) { m_process.setWorkingDirectory(QString::fromStdString(folder)); }
    std::string unitFolder() const { return m_unitDir.path().toStdString() + "/"; }
    std::string configFolder() const { return m_configDir.path().toStdString() + "/"; }
    // Shares the unit and configuration folders of another run.
    void shareFoldersWith(const StationProcess& other);
    // What the program writes to syslog goes to the listener.
    void sendSyslogTo(const SyslogListener& listener);
    // The program runs without the power to pass over files' permissions
    // (the tests run as root, whom a folder's permissions do not stop): a
    // folder made read-only refuses it as it refuses any user.
    void withoutPermissionOverride() { m_keepsPermissions = true; }
    // The program gets a SIGTERM at the instant of its exec: sent in the
    // child with the signal blocked, so it waits through the exec for the
    // program's first instruction, before anything of its own has run.
    void stoppedAtExec() { m_stoppedAtExec = true; }

    bool start();
    // Waits until the start is complete (the settings dump is written).
    // How long a start or a stop takes follows the machine's load and what
    // the data folder holds, so these wait for the thing itself and give up
    // only once the program has stood still for ms (see WaitWhileWorking).
    bool waitForStartup(int ms = PatientMs);
    // Waits for the program to end by itself; its exit code, -1 when it
    // stood still without ending or crashed.
    int waitForExit(int ms = PatientMs);
    // The same for an end that must come within mostMs, however busy the
    // program is meanwhile (one standing in a test hold is never still).
    int waitForExitWithin(int mostMs);
    // SIGTERM, then waitForExit.
    int stop(int ms = PatientMs);
    // A client station's start and stop wait for its server's answers: the
    // work of the server (pid) counts as the program's own in those waits.
    void servedBy(int64_t pid) { m_server = pid; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    std::string standardError();
    // The settings dump, and one value of it ("?" when missing).
    std::string dumpText() const;
    std::map<std::string, std::string> dump() const;
    std::string setting(const std::string& name) const;

private:
    int waitUntilEnded(int stillMs, int mostMs);

    const ProgramFolder& m_program;
    std::vector<std::string> m_args;
    QTemporaryDir m_unitDir;
    QTemporaryDir m_configDir;
    QTemporaryDir m_dumpDir;
    std::string m_unitPath;
    std::string m_configPath;
    QProcessEnvironment m_env;
    QProcess m_process;
    std::string m_stderr;
    int64_t m_server = 0;
    // Made in the child between its fork and its exec.
    std::function<void()> m_syslogSetup;
    bool m_keepsPermissions = false;
    bool m_stoppedAtExec = false;
};

// Whether the program said why it ended with the exit code: the reason and
// "(exit code N)" in one line of its standard error and, when the listener
// catches its syslog (sendSyslogTo, as root), on one message there.
::testing::AssertionResult SaidWhyItEnded(StationProcess& Process, SyslogListener& Syslog, int ExitCode,
                                          const std::string& Reason);
// Sends the program's syslog to the listener where a test can catch it (as
// root); elsewhere SaidWhyItEnded looks at standard error only.
void CatchSyslogWhereItCan(StationProcess& Process, const SyslogListener& Syslog);

// Runs the event loop until pred holds or ms have passed.
bool WaitFor(const std::function<bool()>& pred, int ms);

// WaitWhileWorking (common/TestSupport.h) for work shared by several
// processes (a client station and its server): standing still once they
// all have together (the ones gone left out). With mostMs (>= 0) the wait
// also gives up once that long has passed, however busy they are: for a
// program that is never still while it waits for the test (a test hold
// looks for its release file fifty times a second).
bool WaitWhileWorking(const std::vector<int64_t>& pids, const std::function<bool()>& done, int stillMs = PatientMs,
                      int mostMs = -1);

// The bytes the system holds for the program's UDP socket bound to port (on
// any address) that it has not read yet; -1 when there is no such socket.
int64_t UdpBytesWaiting(int32_t port);
// The bytes the system holds for the program's TCP connection from its
// port localPort to remotePort (both on loopback) that it has not read yet;
// -1 when there is no such connection.
int64_t TcpBytesWaiting(int32_t localPort, int32_t remotePort);
// The bytes the program has sent on that connection that its peer has not
// acknowledged yet; -1 when there is no such connection.
int64_t TcpBytesUnacknowledged(int32_t localPort, int32_t remotePort);
// The receive buffer the system keeps for that connection (what SO_RCVBUF
// set, doubled by the system for its bookkeeping, or what it chose); -1
// when there is no such connection.
int64_t TcpReceiveBuffer(int32_t localPort, int32_t remotePort);

// The texts of the system log (all *.LOG files of LogFiles/, or of the
// client's LogFiles_Client/).
std::string SystemLogText(const std::string& dataFolder, const std::string& logFolder = "LogFiles");
// The lines of a file a running station is writing: a last line still
// without its line end is not one yet.
std::vector<std::string> WholeLines(const std::string& text);
// The language text of the build's language file.
std::string LanguageText(int id);
// How often what occurs in text.
size_t Occurrences(const std::string& text, const std::string& what);
// Position of needle in haystack, or npos; for order checks.
size_t Find(const std::string& haystack, const std::string& needle, size_t from = 0);
// When the system-log line that holds the text at `at` was written, by the
// station's own clock in whole seconds ("category;YY-MM-DD;HH:NN:SS ;...");
// invalid when there is no such line.
QDateTime LoggedAt(const std::string& log, size_t at);

// The system log's lines about connections (see network/ConnectionLog.h):
// a line of its own, "<text> <address>" (and " (<detail>)"), tells of one
// connection; a count line of an address, "<address>: N more connection
// lines within a second: n '<text>'; ...", of n for each text; the count of
// all addresses past the limit, "N more connection lines within a second,
// past the limit ...: n '<text>'; ...", of n for no address in particular.
// How many connections with that text the lines tell of: from the address,
// or (address "") from any.
size_t ConnectionsTold(const std::string& log, const std::string& text, const std::string& address = "");
// The lines outside input causes (see foundation/OutsideLines.h): how many
// times the log tells of the message, in lines of its own and in counts.
size_t LinesTold(const std::string& log, const std::string& message);
// The refused logins of an address the log tells of: its lines of their own
// ("<address> <text 1090> '<user>'"), its count lines ("<address>: N more
// refused logins within a second: n '<text 1090> '<user>''; ...") and the
// counts past the limit of all that name the address ("N more refused
// logins within a second, past the limit ...: n '<address>'; ...", which
// name no user: they count for any). With a user given, also the counts of
// lines of any kind that name its whole line. No user: all of the address.
size_t RefusedLoginsTold(const std::string& log, const std::string& address, const std::string& user = "");
// The same, summed over addresses.
size_t RefusedLoginsTold(const std::string& log, const std::vector<std::string>& addresses,
                         const std::string& user = "");
// The connection lines that name the address (its own lines and its count
// lines), in order.
std::vector<std::string> ConnectionLinesOf(const std::string& log, const std::string& address);
// Whether log lines came at most one a second (by the station's clock).
bool AtMostOneASecond(const std::vector<std::string>& lines);
// The seconds of the day of a system-log line, by the station's clock.
int LineSecond(const std::string& line);

// The alarm files of a data folder (Data/Events/*.eve) read back, in the
// order of their names; a file that cannot be read is left out.
struct StoredAlarm {
    std::string file;
    cAlarm alarm;
};
std::vector<StoredAlarm> StoredAlarms(const std::string& dataFolder);
// A new alarm as a test stores it before a start: its number and id, the
// time it came (also its time stamp), its code (to store and raw) and
// priority 1.
cAlarm NewStoredAlarm(int32_t filePointer, int32_t alarmId, double time, const std::string& code);
// Its file in Data/Events of the current station's data folder (a station
// of the test's own, ScopedStation), as the event store writes it; false
// when it could not be written.
bool WriteStoredAlarm(const cAlarm& alarm);
// How often each alarm of a data folder is kept, by the code it was stored
// under: its lines in Data/Archive.TXT and its files in Data/Events together.
std::map<std::string, int> KeptAlarmTimes(const std::string& dataFolder);

// The objects' state a translation keeps in a data folder, as the next
// start reads it: each ID code's line in Data/<translation>.LastEvents,
// unless a journal beside it (the one a fold set aside, then the journal
// itself) has a newer one ("=" and the line) or says it has none ("-" and
// the ID code). A journal line without its line end was never completed.
std::map<std::string, std::string> KeptObjectLines(const std::string& dataFolder, const std::string& translation);
// The kept line of one object; empty when none.
std::string KeptObjectLine(const std::string& dataFolder, const std::string& translation, const std::string& idCode);

// A TCP connection to a port the station opens on loopback; a receiver port
// opens on the first tick of the port timer and the paging link once the
// start is under way, so the first attempts may be refused. False when
// 50 attempts failed.
bool ConnectWhenListening(QTcpSocket& socket, int32_t port);

// A TCP connection to 127.0.0.1:port from the loopback address `from`, as
// a plain descriptor: made (Wait) or only started; -1 when it could not be.
// ReceiveBuffer above 0: the connection's receive buffer is that small (set
// before it connects, so the window it offers follows from it).
int ConnectFrom(const std::string& from, int32_t port, bool wait = true, int receiveBuffer = 0);
// Closes with a reset instead of an orderly end, as a host does that gives
// up on a connection at once: nothing is left behind on this side.
void ResetConnection(int fd);

// Copies every file below from into to, keeping the sub-folders.
void CopyFolder(const std::string& from, const std::string& to);

// Sets one key of Settings/<file> in a data folder (a failed write fails the
// test).
void SetStationKey(const std::string& data, const std::string& file, const char* section, const char* key,
                   const std::string& value);
// The example station copied into a data folder as a network server on
// ports the system has free: its text receiver on textPort (UDP), the other
// receivers and the paging link on ports of their own, client stations from
// 127.0.0.1 on networkPort (a failed write fails the test).
struct ExampleServerPorts {
    int32_t textPort = 0;
    int32_t networkPort = 0;
    int32_t pagingPort = 0;
};
ExampleServerPorts PrepareExampleServer(const std::string& data);

// A data folder made for a station of the test's own (Settings, Data/Events,
// LogFiles, AlarmFiles) with a text port on loopback (UDP, PortText.ini)
// whose translation is Translation; the port's number, 0 when none was free
// or the folder could not be made.
int32_t PrepareTextPortStation(const std::string& data, const std::string& translation);

// The program headless on a data folder (/PATH: and /RunAsService, then
// extra; env in its environment: test switches), once its start is complete
// (a start that fails fails the test).
std::unique_ptr<StationProcess> StartServiceStation(const ProgramFolder& program, const std::string& data,
                                                    std::vector<std::string> extra = {},
                                                    const std::map<std::string, std::string>& env = {});

// A test of the real program, headless, on a data folder of its own: the
// settings it changes there and the starts on that folder.
class HeadlessStationTest : public ::testing::Test {
protected:
    void setKey(const std::string& file, const char* section, const char* key, const std::string& value)
    {
        SetStationKey(data, file, section, key, value);
    }

    std::unique_ptr<StationProcess> start(std::vector<std::string> extra = {},
                                          const std::map<std::string, std::string>& env = {})
    {
        auto station = StartServiceStation(program, data, std::move(extra), env);
        started = station ? station->pid() : 0;
        return station;
    }

    ProgramFolder program;
    TempFolder dir;
    std::string data = dir.path();
    // The process of the station last started.
    int64_t started = 0;
};

} // namespace orvane::test
