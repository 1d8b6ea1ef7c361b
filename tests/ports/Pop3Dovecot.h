#pragma once
// A real POP3 server for the mail-intake tests: Debian's dovecot, started by
// the test as its own process on a free loopback port, with a throw-away
// configuration, passwd file and maildir in a temporary folder. Runs as root
// (CI) or as an ordinary user; the mail box belongs to "nobody" under root,
// since dovecot refuses mail access as root.
#include "common/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::test {

class Pop3Dovecot {
public:
    static constexpr const char* Program = "/usr/sbin/dovecot";
    static bool installed() { return QFile::exists(Program) && QFile::exists("/usr/lib/dovecot/pop3"); }
    // What a test that needs it says when it is missing: such a test fails,
    // it does not pass over what it could not look at.
    static constexpr const char* Missing =
        "dovecot is not installed: the mail rows need it (bash scripts/install-deps.sh installs dovecot-pop3d)";

    std::string user = "alarm";
    std::string password = "Pa55-w0rd!";

    Pop3Dovecot()
    {
        m_root = QDir(m_dir.path()).absolutePath().toStdString() + "/";
        ::chmod(m_root.c_str(), 0755);  // the mail and login users walk through it
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            m_uid = nobody ? nobody->pw_uid : 65534;
            m_gid = nobody ? nobody->pw_gid : 65534;
            m_loginUser = "nobody";
        } else {
            m_uid = ::getuid();
            m_gid = ::getgid();
            const passwd* me = ::getpwuid(m_uid);
            m_loginUser = me ? me->pw_name : "nobody";
        }
        m_port = quint16(FreeTcpPort());
        for (const char* d : {"run", "state", "home", "home/mail", "home/mail/Maildir", "home/mail/Maildir/new",
                              "home/mail/Maildir/cur", "home/mail/Maildir/tmp"})
            QDir().mkpath(QString::fromStdString(m_root + d));
        for (const char* d : {"home", "home/mail", "home/mail/Maildir", "home/mail/Maildir/new",
                              "home/mail/Maildir/cur", "home/mail/Maildir/tmp"})
            own(m_root + d);
        writeFile("passwd", user + ":{PLAIN}" + password + "::::::\n");
        writeFile("dovecot.conf", config());
    }
    ~Pop3Dovecot() { stop(); }
    Pop3Dovecot(const Pop3Dovecot&) = delete;
    Pop3Dovecot& operator=(const Pop3Dovecot&) = delete;

    quint16 port() const { return m_port; }

    // Starts the server and waits (bounded) until it greets on its port.
    bool start()
    {
        m_process.setProgram(Program);
        m_process.setArguments({"-F", "-c", QString::fromStdString(m_root + "dovecot.conf")});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(PatientMs))
            return false;
        // Up once it greets a connection: tried again while it does not
        // listen yet, and its greeting waited for while it (its login and
        // authentication processes with it) works at it, which takes a
        // loaded machine seconds.
        QTcpSocket probe;
        QByteArray greeting;
        QElapsedTimer tried;
        WaitWhileWorking(m_process.processId(), [&] {
            if (m_process.state() == QProcess::NotRunning)
                return true;
            if (probe.state() == QAbstractSocket::UnconnectedState && (!tried.isValid() || tried.elapsed() >= 100)) {
                tried.start();
                greeting.clear();
                probe.connectToHost(QHostAddress::LocalHost, m_port);
            }
            if (probe.isOpen())
                greeting += probe.readAll();
            return greeting.startsWith("+OK");
        });
        return m_process.state() != QProcess::NotRunning && greeting.startsWith("+OK");
    }

    // Stops the server (its connections end with it) and waits for that.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    std::string output() { return m_process.readAll().toStdString() + readFile("dovecot.log"); }

    // Puts a mail in the box (LF line ends, as maildir stores them).
    void addMail(const std::string& text)
    {
        const int n = ++m_mails;
        const std::string name =
            "home/mail/Maildir/new/" + std::to_string(1700000000 + n) + ".M" + std::to_string(n) + "P1.test";
        writeFile(name, text);
        own(m_root + name);
    }
    // Mails still in the box.
    int mailCount() const
    {
        int n = 0;
        for (const char* d : {"home/mail/Maildir/new", "home/mail/Maildir/cur"})
            n += QDir(QString::fromStdString(m_root + d)).entryList(QDir::Files).size();
        return n;
    }

    // How many mail sessions have begun (from the server's log).
    int sessions() const
    {
        const std::string log = readFile("dovecot.log");
        int n = 0;
        for (size_t at = log.find("mpid="); at != std::string::npos; at = log.find("mpid=", at + 5))
            ++n;
        return n;
    }

    // The process id of the running mail session: the server's child
    // process named pop3 (each session has one of its own; the tests hold
    // one session at a time). 0 when there is none. Read from the process
    // table, which has it from the session's start on, not from the log,
    // which the server writes later and from another process.
    pid_t sessionPid() const
    {
        const qint64 master = m_process.processId();
        const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool isNumber = false;
            const pid_t pid = pid_t(entry.toInt(&isNumber));
            QFile stat("/proc/" + entry + "/stat");
            if (!isNumber || !stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ..."
            const QByteArray line = stat.readAll();
            const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
            if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "pop3")
                continue;
            const QList<QByteArray> after = line.mid(close + 2).split(' ');
            if (after.size() > 1 && after[1].toLongLong() == master)
                return pid;
        }
        return 0;
    }

private:
    std::string config() const
    {
        const std::string r = m_root;
        std::string c = "base_dir = " + r + "run\n"
                        "state_dir = " + r + "state\n"
                        "log_path = " + r + "dovecot.log\n"
                        "protocols = pop3\n"
                        "listen = 127.0.0.1\n"
                        "ssl = no\n"
                        "disable_plaintext_auth = no\n"
                        "auth_mechanisms = plain\n"
                        "auth_failure_delay = 0\n"
                        // no growing delay after failed logins from the test
                        "login_trusted_networks = 127.0.0.1/32\n"
                        "default_login_user = " + m_loginUser + "\n"
                        "default_internal_user = " + m_loginUser + "\n"
                        "first_valid_uid = 1\n"
                        "first_valid_gid = 1\n"
                        "mail_location = maildir:~/Maildir\n"
                        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + r + "passwd\n}\n"
                        "userdb {\n  driver = static\n  args = uid=" + std::to_string(m_uid) + " gid=" +
                        std::to_string(m_gid) + " home=" + r + "home/mail\n}\n"
                        "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n"
                        "    port = " + std::to_string(m_port) + "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
                        "service anvil {\n  chroot =\n}\n";
        if (::geteuid() != 0) {
            // Without root every service runs as the test's own user and group.
            const group* g = ::getgrgid(m_gid);
            c += "default_internal_group = " + std::string(g ? g->gr_name : "nogroup") + "\n"
                 "service auth-worker {\n  user = $default_internal_user\n}\n";
        }
        return c;
    }
    void writeFile(const std::string& relative, const std::string& bytes) const
    {
        QFile f(QString::fromStdString(m_root + relative));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes.data(), qint64(bytes.size()));
    }
    std::string readFile(const std::string& relative) const
    {
        QFile f(QString::fromStdString(m_root + relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    void own(const std::string& path) const
    {
        if (::geteuid() == 0)
            (void)::chown(path.c_str(), m_uid, m_gid);
    }

    QTemporaryDir m_dir;
    std::string m_root;
    std::string m_loginUser;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    quint16 m_port = 0;
    int m_mails = 0;
    QProcess m_process;
};

} // namespace orvane::test
