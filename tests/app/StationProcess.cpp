/*
 * Runs the built program as a child process on temporary folders and judges it from outside, by
 * its exit code, standard error, logs and data files. A ProgramFolder holds the program and the
 * files it needs beside it; a StationProcess is given its arguments, environment and child setup
 * first, and start() then hands them over. Waiting is tied to whether the processes still work,
 * and the settings dump marks the end of the startup. Further helpers prepare station folders,
 * open raw connections, ask the system about socket queues, and count log lines whether they were
 * written singly or summed up.
 */
#include "StationProcess.h"

#include "alarms/AlarmFiles.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QHostAddress>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <utility>
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::test {

namespace {
// Temporary folders beside the build, so the program file can be hard linked.
QString besideBuild() { return QString::fromStdString(binaryDir() + "apptest-XXXXXX"); }

// A hard link costs no time or room but works only within one file system; when it fails, the file
// is copied instead.
void linkOrCopy(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        QFile::copy(QString::fromStdString(from), QString::fromStdString(to));
}
} // namespace

ProgramFolder::ProgramFolder() : ProgramFolder(Options{}) {}

// The program may share its file with the build through the link, while the other files are copies
// of their own. A test can therefore leave out or change the language file, the defaults or the
// templates without touching the build.
ProgramFolder::ProgramFolder(Options options) : m_dir(besideBuild())
{
    linkOrCopy(binaryDir() + "orvane", program());
    if (options.language)
        QFile::copy(QString::fromStdString(binaryDir() + "OX_Lang.001"), QString::fromStdString(path() + "OX_Lang.001"));
    if (options.defaults)
        for (const char* name : {"Orvane.Default_INI", "Orvane.Default_TypeCode", "Orvane.Default_IDCode",
                                 "Orvane.Default_DataCode"})
            QFile::copy(QString::fromStdString(binaryDir() + name), QString::fromStdString(path() + name));
    if (options.templates) {
        QDir().mkpath(QString::fromStdString(path() + "Templates"));
        for (const std::string& name : ListFiles(binaryDir() + "Templates", "*"))
            QFile::copy(QString::fromStdString(binaryDir() + "Templates/" + name),
                        QString::fromStdString(path() + "Templates/" + name));
    }
}

// Ends with a slash, which the callers rely on when they append a name directly.
std::string ProgramFolder::path() const { return m_dir.path().toStdString() + "/"; }

void ProgramFolder::write(const std::string& relative, const std::string& bytes) const
{
    WriteFileAtomic(path() + relative, bytes);
}

bool ProgramFolder::exists(const std::string& relative) const
{
    return QFileInfo::exists(QString::fromStdString(path() + relative));
}

// The child inherits the test's environment except for the displays, so it finds no screen even on
// a developer's desktop. Unit files, configuration and the settings dump are led to folders of
// this object, which keeps stations from meeting each other's files or the user's own.
StationProcess::StationProcess(const ProgramFolder& program, std::vector<std::string> args)
    : m_program(program), m_args(std::move(args)), m_env(QProcessEnvironment::systemEnvironment())
{
    m_unitPath = m_unitDir.path().toStdString();
    m_configPath = m_configDir.path().toStdString();
    m_env.remove("DISPLAY");
    m_env.remove("WAYLAND_DISPLAY");
    m_env.insert("ORVANE_UNIT_DIR", QString::fromStdString(m_unitPath));
    m_env.insert("XDG_CONFIG_HOME", QString::fromStdString(m_configPath));
    // This file has two uses: waitForStartup() takes its appearance as the sign that the program
    // is up, and dump() reads the settings from it.
    m_env.insert("ORVANE_DUMP_SETTINGS", m_dumpDir.path() + "/settings.txt");
}

// A program still running, for example after a failed assertion, is killed and given up to 5
// seconds to go, so that it does not hold ports and folders into the next test.
StationProcess::~StationProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void StationProcess::setEnv(const std::string& name, const std::string& value)
{
    m_env.insert(QString::fromStdString(name), QString::fromStdString(value));
}

void StationProcess::unsetEnv(const std::string& name) { m_env.remove(QString::fromStdString(name)); }

// Call it before start(). It takes the other station's own folders, not ones that station may
// itself have been given, so several stations that are to share must name the same owner. The
// settings dump stays separate.
void StationProcess::shareFoldersWith(const StationProcess& other)
{
    m_env.insert("ORVANE_UNIT_DIR", QString::fromStdString(other.m_unitPath));
    m_env.insert("XDG_CONFIG_HOME", QString::fromStdString(other.m_configPath));
}

SyslogListener::SyslogListener()
{
    const std::string path = socketPath();
    sockaddr_un address{};
    // The path must leave room for its closing zero byte in sun_path, hence >= and not >. On an
    // early return there is no socket, and the tests do without the syslog.
    if (!m_dir.isValid() || path.size() >= sizeof address.sun_path || !QDir().mkpath(QString::fromStdString(devFolder())))
        return;
    // Non-blocking, so that messages() can empty the queue and return instead of waiting for a
    // next message.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        // A negative descriptor is the mark for "not listening" that messages() and the destructor
        // check.
        m_fd = -1;
    }
}

SyslogListener::~SyslogListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Collects the datagrams waiting now and returns them together with the earlier ones, so repeated
// calls lose nothing. Each datagram gets a line end, because the search for reason and exit code
// goes line by line.
std::string SyslogListener::messages()
{
    char buffer[8192];
    ssize_t n = 0;
    while (m_fd >= 0 && (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
        m_got.append(buffer, size_t(n)).append("\n");
    return m_got;
}

// Prepares the steps without running them; start() has the child carry them out. They need the
// right to mount, so callers go through CatchSyslogWhereItCan(). Call it before start().
void StationProcess::sendSyslogTo(const SyslogListener& listener)
{
    // The new /dev holds a link to each entry of the machine's (kept under
    // the listener's folder), and /dev/log leads to the listener. Made here:
    // the child may only make system calls between its fork and its exec.
    std::vector<std::pair<std::string, std::string>> links{{"/dev/log", listener.socketPath()}};
    const QDir dev("/dev");
    // QDir::System is needed because device files, sockets and broken links are listed only with
    // it.
    for (const QString& name : dev.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != "log")
            links.emplace_back("/dev/" + name.toStdString(), listener.devFolder() + "/" + name.toStdString());
    const std::string kept = listener.devFolder();
    // The calls are taken here, in the parent: a library function first
    // called in the child would have the dynamic linker look it up there,
    // on the child's borrowed stack, which crashed the child of the
    // sanitizers' build.
    m_syslogSetup = [links, kept, unshare = &::unshare, mount = &::mount, symlink = &::symlink] {
        // The order matters. The child first gets its own mount table and cuts it off from the
        // machine's, so nothing below reaches other processes. The real /dev is then bound to the
        // listener's folder before the empty tmpfs covers it; afterwards its entries could no
        // longer be reached by name. If a step fails, the child goes on without the links.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/dev", kept.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0)
            return;
        // The links are made inside the new tmpfs and lead to the bound copy, so /dev/null and the
        // others still work, while /dev/log leads to the test.
        for (const auto& [link, target] : links)
            symlink(target.c_str(), link.c_str());
    };
}

// True means that the program was launched, not that it is ready; waitForStartup() tells that.
// Arguments, environment and child setup are read here, so later changes do not reach the running
// child.
bool StationProcess::start()
{
    QStringList args;
    for (const auto& a : m_args)
        args << QString::fromStdString(a);
    m_process.setProcessEnvironment(m_env);
    if (m_syslogSetup || m_keepsPermissions || m_stoppedAtExec) {
        // Every library call of the child taken here (sendSyslogTo says why).
        sigset_t term;
        // The signal set is filled in the parent and copied into the closure, which leaves the
        // child with the bare system calls.
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        m_process.setChildProcessModifier([syslog = m_syslogSetup, keeps = m_keepsPermissions,
                                           stopped = m_stoppedAtExec, term, prctl = &::prctl,
                                           sigprocmask = &::sigprocmask, raise = &::raise] {
            if (syslog)
                syslog();
            // Out of the bounding set, root's program has them no more after
            // its exec.
            if (keeps) {
                // With these two capabilities root passes over file permissions. Without them a
                // test run as root meets the same refusals as an ordinary user.
                prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            }
            // A pending signal and the blocked mask both outlive the exec.
            if (stopped) {
                // Blocking comes first: raised unblocked, SIGTERM would end the child before its
                // exec. This way the program starts with the signal already waiting for it.
                sigprocmask(SIG_BLOCK, &term, nullptr);
                raise(SIGTERM);
            }
        });
    }
    m_process.setProgram(QString::fromStdString(m_program.program()));
    m_process.setArguments(args);
    m_process.start();
    return m_process.waitForStarted(PatientMs);
}

// Reads the kernel's socket tables and gives the receive queue of the first UDP socket on the
// port, IPv4 before IPv6. A result of 0 means that the socket has nothing waiting, -1 that no such
// socket was found.
int64_t UdpBytesWaiting(int32_t port)
{
    char ending[8];
    // The tables write ports as four hexadecimal digits: 5000 is looked for as ":1388". The colon
    // keeps the match to the port.
    std::snprintf(ending, sizeof ending, ":%04X", unsigned(port));
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::string text;
        if (!ReadWholeFile(table, text))
            continue;
        // sl local_address rem_address st tx_queue:rx_queue ...
        for (const std::string& line : SplitLines(text)) {
            // The heading line falls out here too, since its second word does not end with the
            // port.
            std::istringstream fields(line);
            std::string sl, local, remote, state, queues;
            if (!(fields >> sl >> local >> remote >> state >> queues) || !local.ends_with(ending))
                continue;
            // Sent and received bytes stand on either side of the colon, in hexadecimal:
            // "00000000:00000300" means 768 bytes waiting to be read.
            const size_t colon = queues.find(':');
            if (colon != std::string::npos)
                return std::strtoll(queues.c_str() + colon + 1, nullptr, 16);
        }
    }
    return -1;
}

namespace {

// What the system tells of the one TCP connection from localPort to
// remotePort (both on loopback): the bytes it holds that were not read yet,
// the bytes sent that the peer has not acknowledged, and its receive buffer
// (SO_RCVBUF as the system keeps it). False when there is no such
// connection.
struct TcpFigures {
    // -1 stands for "not told" and stays where the answer lacks a figure.
    int64_t waiting = -1, unacknowledged = -1, receiveBuffer = -1;
};
bool TcpConnectionFigures(int32_t localPort, int32_t remotePort, TcpFigures& figures)
{
    // The system is asked for the one connection (sock_diag), not for its
    // whole table: a table read a page at a time while connections come and
    // go can pass over a line.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    // Header and request go out as one block, with the header first and its length covering both.
    // Zeroing the struct leaves the fields not set below neutral.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // Extras are asked for by bit, counted from 1: attribute n is bit n - 1.
    ask.request.idiag_ext = uint8_t(1U << (INET_DIAG_SKMEMINFO - 1));
    // Asks for the connection in whatever state it is, so one that is already closing is found as
    // well.
    ask.request.idiag_states = ~0U;
    // Ports and addresses must be in network byte order here, seen from the local end of the
    // connection. Swapping the two ports would ask about the peer's socket.
    ask.request.id.idiag_sport = htons(uint16_t(localPort));
    ask.request.id.idiag_dport = htons(uint16_t(remotePort));
    ask.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    ask.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    // The cookie would name one particular socket. It is not known here, and this value tells the
    // system to match by addresses and ports alone.
    ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    bool found = false;
    // Aligned because the bytes are read in place as a netlink header and the structures after it.
    alignas(nlmsghdr) char answer[8192];
    if (::send(fd, &ask, sizeof ask, 0) == ssize_t(sizeof ask)) {
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        // When the connection does not exist, the system answers with an error message of another
        // type, so found stays false.
        if (n >= ssize_t(sizeof(nlmsghdr)) && NLMSG_OK(header, size_t(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto* message = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            figures.waiting = message->idiag_rqueue;
            figures.unacknowledged = message->idiag_wqueue;
            found = true;
            // What remains of the message after its fixed part is a chain of attributes. RTA_NEXT
            // takes the length of each one off this number, and RTA_OK ends the walk when it is
            // used up.
            int left = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
            // The memory figures are an array of 32-bit numbers. The payload must reach past the
            // wanted index before it is read, as a shorter array would not hold the entry.
            for (auto* a = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(a, left); a = RTA_NEXT(a, left))
                if (a->rta_type == INET_DIAG_SKMEMINFO && RTA_PAYLOAD(a) > SK_MEMINFO_RCVBUF * sizeof(uint32_t))
                    figures.receiveBuffer = reinterpret_cast<const uint32_t*>(RTA_DATA(a))[SK_MEMINFO_RCVBUF];
        }
    }
    ::close(fd);
    return found;
}

} // namespace

// Gives -1 when there is no such connection, so a caller can tell that from an empty queue, which
// is 0.
int64_t TcpBytesWaiting(int32_t localPort, int32_t remotePort)
{
    TcpFigures figures;
    return TcpConnectionFigures(localPort, remotePort, figures) ? figures.waiting : -1;
}

int64_t TcpBytesUnacknowledged(int32_t localPort, int32_t remotePort)
{
    TcpFigures figures;
    return TcpConnectionFigures(localPort, remotePort, figures) ? figures.unacknowledged : -1;
}

// Gives -1 also when the connection exists but the answer came without its memory figures.
int64_t TcpReceiveBuffer(int32_t localPort, int32_t remotePort)
{
    TcpFigures figures;
    return TcpConnectionFigures(localPort, remotePort, figures) ? figures.receiveBuffer : -1;
}

// Waits until the settings dump exists or the program has ended, so a failed start is noticed at
// once and not after the whole patience. The second look at the file tells the two apart. The
// server named by servedBy() counts as work too, since a client may be waiting for it.
bool StationProcess::waitForStartup(int ms)
{
    const QString dump = m_env.value("ORVANE_DUMP_SETTINGS");
    return WaitWhileWorking(
               std::vector<int64_t>{pid(), m_server}, [&] { return QFileInfo::exists(dump) || m_process.state() == QProcess::NotRunning; }, ms) &&
           QFileInfo::exists(dump);
}

namespace {

// Each thread of a process: its name, state and the kernel call it sleeps
// in, for the failure of a program that stood still.
std::string threadsOf(int64_t pid)
{
    std::string out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    for (const QString& tid : QDir(QString::fromStdString(task)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string at = task + "/" + tid.toStdString();
        std::string stat, wchan;
        ReadWholeFile(at + "/stat", stat);
        ReadWholeFile(at + "/wchan", wchan);
        // The thread's name stands in parentheses and may itself hold blanks or parentheses, so
        // the outermost pair is taken. From "12 (a (b) c) S 1" come the name "a (b) c" and, two
        // characters after the last parenthesis, the state S.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
            continue;
        out += "  " + stat.substr(open + 1, close - open - 1) + " " + stat[close + 2] + " " + wchan + "\n";
    }
    return out;
}

} // namespace

// Limits only how long the program may stand still; the -1 sets no limit on the whole time, so a
// slow but busy machine does not fail the test.
int StationProcess::waitForExit(int ms) { return waitUntilEnded(ms, -1); }

// For an end that must come in time: the whole wait is limited to mostMs, besides the usual
// patience with a standstill.
int StationProcess::waitForExitWithin(int mostMs) { return waitUntilEnded(PatientMs, mostMs); }

// Returns the program's exit code, or -1 when it did not end in time or was ended by a signal.
// After a timeout the program is still running: the caller may wait again, or the destructor kills
// it.
int StationProcess::waitUntilEnded(int stillMs, int mostMs)
{
    // A program that has ended already is not waited for (waitForFinished
    // would report it as not finishing).
    if (m_process.state() != QProcess::NotRunning &&
        !WaitWhileWorking(
            std::vector<int64_t>{pid(), m_server},
            [&] { return m_process.waitForFinished(0) || m_process.state() == QProcess::NotRunning; }, stillMs,
            mostMs)) {
        // Called for its effect: it brings what the program has written so far into m_stderr, so
        // the note about the threads comes after it.
        standardError();
        m_stderr += "(the test: the program did not end within " +
                    (mostMs >= 0 ? std::to_string(mostMs) + " ms, or stood still for " : std::string()) +
                    std::to_string(stillMs) + " ms without ending; its threads:\n" + threadsOf(pid()) + ")\n";
        return -1;
    }
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

// Asks the program to end with SIGTERM and returns its exit code. For a program that has already
// ended it returns that code without sending anything, so it may be called twice.
int StationProcess::stop(int ms)
{
    if (m_process.state() == QProcess::NotRunning)
        return waitForExit(0);
    m_process.terminate();
    return waitForExit(ms);
}

// Reading takes the text out of the process, so it is gathered in m_stderr and the whole is
// returned on each call.
std::string StationProcess::standardError()
{
    m_stderr += m_process.readAllStandardError().toStdString();
    return m_stderr;
}

std::string StationProcess::dumpText() const
{
    std::string text;
    ReadWholeFile(m_env.value("ORVANE_DUMP_SETTINGS").toStdString(), text);
    return text;
}

// Splits at the first equals sign, so a value may contain more of them. Lines without one are
// dropped, and of two lines with the same name the later counts.
std::map<std::string, std::string> StationProcess::dump() const
{
    std::map<std::string, std::string> values;
    for (const auto& line : SplitLines(dumpText())) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string StationProcess::setting(const std::string& name) const
{
    const auto values = dump();
    const auto it = values.find(name);
    // "?" stands for a name that the dump lacks, which an empty text would hide among the settings
    // that are empty.
    return it == values.end() ? "?" : it->second;
}

bool WaitFor(const std::function<bool()>& pred, int ms) { return pumpUntil(pred, ms); }

std::string SystemLogText(const std::string& dataFolder, const std::string& logFolder)
{
    return systemLogText(dataFolder, logFolder);
}

// Leaves out a last line that is still being written: "a\nb" gives just "a". Without a line end,
// npos + 1 wraps to 0 and the result is empty.
std::vector<std::string> WholeLines(const std::string& text)
{
    return SplitLines(text.substr(0, text.find_last_of('\n') + 1));
}

std::string LanguageText(int id)
{
    std::string text;
    ReadWholeFile(binaryDir() + "OX_Lang.001", text);
    // The equals sign belongs to the key, so that 106 does not find the line of 1062.
    const std::string key = std::to_string(id) + "=";
    for (const auto& line : SplitLines(text))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return "Invalid Text (" + std::to_string(id) + ")";
}

// Opens a connection from a chosen loopback address, so that one test can appear as several
// clients. Returns a descriptor that the caller must close, or -1. Without wait the connection may
// still be under way when it returns.
int ConnectFrom(const std::string& from, int32_t port, bool wait, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The buffer must be set before connecting, because the window scale is agreed in the
    // handshake.
    if (receiveBuffer > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in local{}, remote{};
    // The local port is left at 0, so the system picks a free one at bind.
    local.sin_family = remote.sin_family = AF_INET;
    remote.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
         (wait || errno != EINPROGRESS))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void ResetConnection(int fd)
{
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end, so the peer sees a broken connection.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

namespace {

// A line of the text that holds the reason and the exit code.
bool lineSaysWhy(const std::string& text, const std::string& reason, const std::string& code)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(reason) != std::string::npos && line.find(code) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Must come before start(). Replacing /dev in the child takes root, so otherwise nothing is set
// up, and SaidWhyItEnded() is content with standard error under the same condition.
void CatchSyslogWhereItCan(StationProcess& Process, const SyslogListener& Syslog)
{
    if (::geteuid() == 0 && Syslog.listening())
        Process.sendSyslogTo(Syslog);
}

::testing::AssertionResult SaidWhyItEnded(StationProcess& Process, SyslogListener& Syslog, int ExitCode,
                                          const std::string& Reason)
{
    // Reason and code must stand together in one line. A reason in one message and the code in
    // another does not count.
    const std::string code = "(exit code " + std::to_string(ExitCode) + ")";
    const std::string error = Process.standardError();
    if (!lineSaysWhy(error, Reason, code))
        return ::testing::AssertionFailure() << "no line of standard error says '" << Reason << "' with " << code
                                             << ":\n" << error;
    // The same condition as in CatchSyslogWhereItCan(): where the syslog was not caught, its
    // silence proves nothing.
    if (::geteuid() != 0 || !Syslog.listening())
        return ::testing::AssertionSuccess();
    const std::string logged = Syslog.messages();
    if (!lineSaysWhy(logged, Reason, code))
        return ::testing::AssertionFailure() << "no syslog message says '" << Reason << "' with " << code << ":\n"
                                             << logged;
    return ::testing::AssertionSuccess();
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Goes on one character after each find, so overlapping places count: "aa" is found twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

size_t Find(const std::string& haystack, const std::string& needle, size_t from)
{
    return haystack.find(needle, from);
}

namespace {

// The number in front of "'<text>'" in a count line; 0 when the line does
// not name the text.
size_t countedIn(const std::string& line, const std::string& text)
{
    // Walks back from the quote over the digits before the blank. In "12 'x'" the quote is at 3,
    // start goes from 2 down to 0, and the two characters from there give 12.
    const size_t quoted = line.find("'" + text + "'");
    if (quoted == std::string::npos || quoted < 2)
        return 0;
    size_t start = quoted - 1;  // the blank before the quote
    while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1])))
        --start;
    // Without a digit start has not moved, and 0 is returned instead of giving stoul an empty
    // text, which would throw.
    return start < quoted - 1 ? std::stoul(line.substr(start, quoted - 1 - start)) : 0;
}

// The message of a system-log line ("category;YY-MM-DD;HH:NN:SS ;message").
std::string messageOf(const std::string& line)
{
    // Skips to the third semicolon; later ones belong to the message. "a;b;c;d;e" gives "d;e", and
    // a line with fewer than three gives an empty text.
    size_t at = line.find(';');
    for (int field = 1; field < 3 && at != std::string::npos; ++field)
        at = line.find(';', at + 1);
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

bool isOwnLine(const std::string& message, const std::string& text, const std::string& address)
{
    if (!message.starts_with(text + " "))
        return false;
    const std::string rest = message.substr(text.size() + 1);
    if (address.empty())
        return true;
    return rest == address || rest.starts_with(address + " (");
}

} // namespace

// Counts events, not lines: within a busy second the log gathers further ones into a count line.
// Two lines of their own and a count line with 5 for the same text make 7. An empty address stands
// for all addresses.
size_t ConnectionsTold(const std::string& log, const std::string& text, const std::string& address)
{
    size_t n = 0;
    for (const std::string& line : SplitLines(log)) {
        const std::string message = messageOf(line);
        if (isOwnLine(message, text, address)) {
            ++n;
        } else if (message.find(" more connection lines within a second") != std::string::npos) {
            // A count line begins with its address and a colon, unlike the single lines, where the
            // address follows the text.
            const bool ofAddress = address.empty() || message.starts_with(address + ": ");
            if (ofAddress)
                n += countedIn(message, text);
        }
    }
    return n;
}

// The same sum for ordinary messages. The whole message must be equal, both as a line and between
// the quotes of a count line.
size_t LinesTold(const std::string& log, const std::string& message)
{
    size_t n = 0;
    for (const std::string& line : SplitLines(log)) {
        const std::string text = messageOf(line);
        if (text == message)
            ++n;
        else if (text.find(" more lines within a second") != std::string::npos)
            n += countedIn(text, message);
    }
    return n;
}

size_t RefusedLoginsTold(const std::string& log, const std::string& address, const std::string& user)
{
    return RefusedLoginsTold(log, std::vector<std::string>{address}, user);
}

// Adds up the refusals of the given addresses from four kinds of line: single lines, count lines
// of one address, the count past the limit, and the general count of repeated lines. An empty user
// means refusals of whatever user.
size_t RefusedLoginsTold(const std::string& log, const std::vector<std::string>& addresses, const std::string& user)
{
    const std::string refused = LanguageText(1090) + " '";
    const std::string ofUser = refused + user + "'";
    // The transparent comparison lets the set be searched with a string_view, without building a
    // string for each log line.
    const std::set<std::string, std::less<>> named(addresses.begin(), addresses.end());
    size_t n = 0;
    // One pass over the log, however many addresses: a wire client of the
    // station waits while this runs, and says nothing meanwhile.
    for (const std::string& logLine : SplitLines(log)) {
        const std::string message = messageOf(logLine);
        // The address that a line of its own or a count line begins with.
        const size_t end = message.find_first_of(" :");
        // A blank after the address marks a single refusal, a colon a count line, so one search
        // finds the end of the address in both.
        const bool ofOne = end != std::string::npos && named.contains(std::string_view(message).substr(0, end));
        if (ofOne && message.compare(end + 1, refused.size(), refused) == 0 && message[end] == ' ') {
            // Adds 1 or 0. The rest of the message is compared to its end, closing quote included,
            // so "ann" does not count for "anna".
            n += user.empty() || message.compare(end + 1, std::string::npos, ofUser) == 0;
        } else if (ofOne && message.compare(end, 2, ": ") == 0 &&
                   message.find(" more refused logins within a second: ") != std::string::npos) {
            // The number right after the address is the total of all users. For one user, the
            // number before the quoted text is taken instead.
            n += user.empty() ? std::stoul(message.substr(end + 2)) : countedIn(message, ofUser);
        } else if (message.find(" more refused logins within a second, past the limit") != std::string::npos) {
            // Such a line gives its numbers by address and not by user, so they are added
            // whichever user was asked for.
            for (const std::string& address : named)
                n += countedIn(message, address);
        } else if (!user.empty() && message.find(" more lines within a second") != std::string::npos) {
            // Here the complete message of the refusal stands between the quotes, address first,
            // so it can be looked up only when the user is known.
            for (const std::string& address : named)
                n += countedIn(message, address + " " + ofUser);
        }
    }
    return n;
}

std::vector<std::string> ConnectionLinesOf(const std::string& log, const std::string& address)
{
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(log)) {
        const std::string message = messageOf(line);
        // The address stands at the end, before a parenthesis, or at the front of a count line.
        // The blank before it keeps a longer address with the same ending from matching.
        if (message.ends_with(" " + address) || message.find(" " + address + " (") != std::string::npos ||
            message.starts_with(address + ": "))
            lines.push_back(line);
    }
    return lines;
}

int LineSecond(const std::string& line)
{
    const size_t first = line.find(';');
    const size_t second = first == std::string::npos ? first : line.find(';', first + 1);
    // Eight characters of time must follow the second semicolon. Shorter lines give -1 and do not
    // reach stoi.
    if (second == std::string::npos || line.size() < second + 9)
        return -1;
    const std::string time = line.substr(second + 1, 8);  // "HH:NN:SS"
    // Seconds since midnight: "01:02:03" gives 3600 + 120 + 3 = 3723. The day is not part of it.
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
}

// Compares neighbours only, so the lines must be in the order of the log. No line or a single one
// holds trivially.
bool AtMostOneASecond(const std::vector<std::string>& lines)
{
    for (size_t i = 1; i < lines.size(); ++i)
        if (LineSecond(lines[i]) == LineSecond(lines[i - 1]))
            return false;
    return true;
}

// Takes a position inside a message and reads the time at the front of its line. The position must
// lie after the time field, because the line is cut there. A failed find can be passed straight
// in: npos gives an invalid time.
QDateTime LoggedAt(const std::string& log, size_t at)
{
    if (at == std::string::npos || at > log.size())
        return {};
    const size_t newline = log.rfind('\n', at);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    const QStringList fields = QString::fromStdString(log.substr(start, at - start)).split(';');
    if (fields.size() < 3)
        return {};
    // The log writes the year with two digits and a blank after the time, so the century is put in
    // front and the blank trimmed.
    return QDateTime::fromString("20" + fields[1] + " " + fields[2].trimmed(), "yyyy-MM-dd HH:mm:ss");
}

std::vector<StoredAlarm> StoredAlarms(const std::string& dataFolder)
{
    std::vector<StoredAlarm> out;
    const std::string folder = dataFolder + "Data/Events/";
    std::vector<std::string> names = ListFiles(folder, "*.eve");
    // Sorted by name, so that the result does not depend on the order of the listing.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string bytes;
        StoredAlarm s;
        s.file = name;
        // A file that cannot be read or is not accepted as an alarm is left out without a failure,
        // so a test that counts alarms sees the complete ones.
        if (ReadWholeFile(folder + name, bytes) && s.alarm.ReadFromDisk(bytes, 1) != 0)
            out.push_back(std::move(s));
    }
    return out;
}

// Builds a new alarm whose arrival equals its time stamp and whose three code fields hold the same
// text, so it can be found again by that code whichever field is looked at.
cAlarm NewStoredAlarm(int32_t filePointer, int32_t alarmId, double time, const std::string& code)
{
    cAlarm a;
    a.m_FilePointer = filePointer;
    a.m_AlarmId = alarmId;
    a.m_Status = New;
    a.m_TimeStamp = time;
    a.m_ArrivedTime = time;
    a.m_AlarmCode = code;
    a.m_AlarmCodeToStore = code;
    a.m_RawAlarmCode = code;
    a.m_TranslatedPrio = "1";
    return a;
}

bool WriteStoredAlarm(const cAlarm& alarm)
{
    // Written from a copy, which leaves the caller's alarm const. The place comes from
    // EventFilePath() and the file pointer, not from a data folder passed in.
    cAlarm copy = alarm;
    std::string bytes;
    copy.WriteToDisk(bytes, 0);
    return WriteFileAtomic(EventFilePath(alarm.m_FilePointer), bytes);
}

// Tells how often each alarm code is kept, in the archive and among the stored alarms together. A
// lost alarm is missing from the map, and one that is both archived and still stored shows 2.
// Fields count from 0, so the code is the sixth in an archive line.
std::map<std::string, int> KeptAlarmTimes(const std::string& dataFolder)
{
    std::map<std::string, int> times;
    std::string archive;
    ReadWholeFile(dataFolder + "Data/Archive.TXT", archive);
    for (const std::string& line : SplitLines(archive))
        if (!line.empty())
            ++times[GetField(line, 5, ";")];
    for (const StoredAlarm& a : StoredAlarms(dataFolder))
        ++times[a.alarm.m_AlarmCodeToStore];
    return times;
}

// Rebuilds the current object lines as base file plus changes. In a journal "=A;1" sets the line
// of A and "-A" removes it.
std::map<std::string, std::string> KeptObjectLines(const std::string& dataFolder, const std::string& translation)
{
    std::map<std::string, std::string> lines;
    const std::string file = dataFolder + "Data/" + translation + ".LastEvents";
    std::string text;
    ReadWholeFile(file, text);
    for (const std::string& l : SplitLines(text))
        lines[GetField(l, 0, ";")] = l;
    // The older journal must be applied first, so that a newer change to the same object wins.
    for (const std::string& journalFile : {file + ".journal.old", file + ".journal"}) {
        std::string journal;
        ReadWholeFile(journalFile, journal);
        // A piece after the last line end is an entry not completely written, for instance when
        // the station was killed, and is not applied.
        const size_t complete = journal.rfind('\n');
        for (const std::string& l : SplitLines(complete == std::string::npos ? "" : journal.substr(0, complete + 1))) {
            if (l.starts_with("="))
                lines[GetField(l.substr(1), 0, ";")] = l.substr(1);
            else if (l.starts_with("-"))
                lines.erase(l.substr(1));
        }
    }
    return lines;
}

std::string KeptObjectLine(const std::string& dataFolder, const std::string& translation, const std::string& idCode)
{
    const auto lines = KeptObjectLines(dataFolder, translation);
    const auto it = lines.find(idCode);
    return it == lines.end() ? std::string() : it->second;
}

// Tries up to 50 times, for a station that may not have opened its port yet. A refused attempt
// returns at once, so the 100 ms pauses then set the pace, about 5 seconds in all.
bool ConnectWhenListening(QTcpSocket& socket, int32_t port)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Brings the socket back to its unconnected state; connectToHost does nothing useful on
        // one still busy with the last attempt.
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(1000))
            return true;
        // The condition does not come true on purpose: this is a pause that keeps the event loop
        // running.
        WaitFor([] { return false; }, 100);
    }
    return false;
}

// Copies the files with their subfolders. Empty folders are not made, and a file already at the
// target is kept, since QFile::copy does not overwrite.
void CopyFolder(const std::string& from, const std::string& to)
{
    const QString source = QString::fromStdString(from);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QString::fromStdString(to) + "/" + QDir(source).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

void SetStationKey(const std::string& data, const std::string& file, const char* section, const char* key,
                   const std::string& value)
{
    // In a helper the assertion returns from the helper alone: the failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE(WritePrivateProfileString(section, key, value, data + "Settings/" + file));
}

ExampleServerPorts PrepareExampleServer(const std::string& data)
{
    // The copy comes first, as the keys below are changed in the copied files and the examples in
    // the source tree stay as they are.
    CopyFolder(sourceDir() + "examples/station", data);
    // The example's fixed ports are replaced by free ones, so stations of several tests can run
    // side by side. A port of 0 means that none was found, which the next line reports.
    ExampleServerPorts ports{FreeUdpPort(), FreeTcpPort(), FreeTcpPort()};
    EXPECT_TRUE(ports.textPort && ports.networkPort && ports.pagingPort);
    SetStationKey(data, "PortSurGard.ini", "General", "PortNumber", std::to_string(FreeTcpPort()));
    SetStationKey(data, "PortSOSAccess.ini", "General", "PortNumber", std::to_string(FreeTcpPort()));
    SetStationKey(data, "PortTextLines.ini", "General", "PortNumber", std::to_string(ports.textPort));
    SetStationKey(data, "Orvane.INI", "Nimbus", "Port", std::to_string(ports.pagingPort));
    SetStationKey(data, "Orvane.INI", "NetWork", "ClientAddresses", "127.0.0.1");
    SetStationKey(data, "Orvane.INI", "NetWork", "NetworkPort", std::to_string(ports.networkPort));
    return ports;
}

// Makes the least a station needs for one UDP text port on loopback, with its texts led to the
// given translation. Returns the port, or 0 when no port was free or a folder or the settings
// could not be written.
int32_t PrepareTextPortStation(const std::string& data, const std::string& translation)
{
    const int32_t port = FreeUdpPort();
    if (port == 0)
        return 0;
    for (const char* folder : {"Settings", "Data/Events", "LogFiles", "AlarmFiles"})
        if (!MakeDir(data + folder))
            return 0;
    const bool written = WriteFileAtomic(data + "Settings/PortText.ini",
                                         "[General]\r\nPortType=UDP\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                             std::to_string(port) + "\r\nMessageFormat=2\r\n[Translate]\r\nText=" +
                                             translation + "\r\n");
    return written ? port : 0;
}

// Returns the station once it is up. The extra arguments follow the two fixed ones, and the
// environment is set before start(), which is when it is handed over.
std::unique_ptr<StationProcess> StartServiceStation(const ProgramFolder& program, const std::string& data,
                                                    std::vector<std::string> extra,
                                                    const std::map<std::string, std::string>& env)
{
    std::vector<std::string> args{"/PATH:" + data, "/RunAsService"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = std::make_unique<StationProcess>(program, args);
    for (const auto& [name, value] : env)
        p->setEnv(name, value);
    // A failed start is reported without stopping the test, and the object is returned all the
    // same, so the caller can still read its standard error and exit code.
    if (!p->start() || !p->waitForStartup())
        ADD_FAILURE() << "the station did not start: " << p->standardError();
    return p;
}

} // namespace orvane::test
