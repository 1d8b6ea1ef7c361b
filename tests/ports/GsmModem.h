#pragma once
// A scripted GSM modem in text mode (TS 27.005) behind a pseudo-terminal:
// the station opens the slave device as its COM port; the modem answers on
// the master side from the one event loop (QSocketNotifier, no threads).
// It echoes commands until ATE0, answers AT, AT+CPIN, AT+CMGF, AT+CSCA,
// AT+CSCS, AT+CSMP, AT+CMGR and AT+CMGD, holds SMS in numbered SIM slots,
// sends unsolicited lines (+CMTI:, +CLIP:) and can stay silent or answer
// ERROR, to all commands or to commands with a given beginning.
#include <QSocketNotifier>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::test {

class GsmModem {
public:
    struct Sms {
        std::string sender;
        std::string text;  // lines separated by CR LF
        std::string timestamp = "24/03/05,14:07:09+04";
        bool read = false;
    };

    GsmModem()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            return;
        m_device = name;
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    }
    ~GsmModem()
    {
        m_notifier.reset();
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }
    GsmModem(const GsmModem&) = delete;
    GsmModem& operator=(const GsmModem&) = delete;

    bool ok() const { return m_master >= 0 && !m_device.empty(); }
    const std::string& device() const { return m_device; }

    // Stored messages by SIM location.
    std::map<int, Sms> sim;
    bool echo = true;
    std::string pin = "1234";
    // No answer at all / ERROR to every command.
    bool silent = false;
    bool errorToAll = false;
    // Commands (by their beginning, in capitals) that get no answer or ERROR.
    std::set<std::string> silentTo;
    std::set<std::string> errorTo;
    // The answer to reading an empty location.
    std::string emptyLocationAnswer = "\r\nOK\r\n";
    // When set and returning a text, that text is sent instead of the answer.
    std::function<std::optional<std::string>(const std::string& command)> custom;

    // Every command line received, without its CR.
    std::vector<std::string> commands;

    // An unsolicited result line ("+CMTI: ..."), framed as the modem frames it.
    void unsolicited(const std::string& line) { send("\r\n" + line + "\r\n"); }
    void send(const std::string& bytes)
    {
        size_t done = 0;
        for (int tries = 0; done < bytes.size() && tries < 1000; ++tries) {
            ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += size_t(n);
            else
                usleep(1000);
        }
    }

    std::vector<std::string> commandsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : commands)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

private:
    static bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
    static bool matchesAny(const std::string& command, const std::set<std::string>& prefixes)
    {
        for (const std::string& p : prefixes)
            if (startsWith(command, p))
                return true;
        return false;
    }

    void onReadable()
    {
        char buf[1024];
        for (;;) {
            ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            m_input.append(buf, size_t(n));
        }
        for (size_t cr = m_input.find('\r'); cr != std::string::npos; cr = m_input.find('\r')) {
            std::string command = m_input.substr(0, cr);
            m_input.erase(0, cr + 1);
            while (!command.empty() && command.front() == '\n')
                command.erase(0, 1);
            if (command.empty())
                continue;
            commands.push_back(command);
            if (echo)
                send(command + "\r");
            answer(command);
        }
    }

    void answer(const std::string& command)
    {
        std::string upper = command;
        for (char& c : upper)
            c = char(toupper(static_cast<unsigned char>(c)));
        if (custom)
            if (auto replaced = custom(upper)) {
                send(*replaced);
                return;
            }
        if (silent || matchesAny(upper, silentTo))
            return;
        if (errorToAll || matchesAny(upper, errorTo)) {
            send("\r\nERROR\r\n");
            return;
        }
        if (upper == "ATE0" || upper == "ATE1") {
            echo = upper == "ATE1";
            send("\r\nOK\r\n");
        } else if (startsWith(upper, "AT+CPIN=")) {
            send(command.substr(8) == "\"" + pin + "\"" ? "\r\nOK\r\n" : "\r\n+CME ERROR: 16\r\n");
        } else if (startsWith(upper, "AT+CMGR=")) {
            auto it = sim.find(std::atoi(upper.c_str() + 8));
            if (it == sim.end()) {
                send(emptyLocationAnswer);
            } else {
                Sms& m = it->second;
                send("\r\n+CMGR: \"" + std::string(m.read ? "REC READ" : "REC UNREAD") + "\",\"" + m.sender +
                     "\",,\"" + m.timestamp + "\"\r\n" + m.text + "\r\n\r\nOK\r\n");
                m.read = true;
            }
        } else if (startsWith(upper, "AT+CMGD=")) {
            sim.erase(std::atoi(upper.c_str() + 8));
            send("\r\nOK\r\n");
        } else if (upper == "AT" || startsWith(upper, "AT+CMGF=") || startsWith(upper, "AT+CSCA=") ||
                   startsWith(upper, "AT+CSCS=") || startsWith(upper, "AT+CSMP=") || startsWith(upper, "AT&F") ||
                   startsWith(upper, "ATZ")) {
            send("\r\nOK\r\n");
        } else {
            send("\r\nERROR\r\n");
        }
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_device;
    std::string m_input;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace orvane::test
