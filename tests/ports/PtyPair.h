#pragma once
// A pseudo-terminal pair standing in for a serial cable: the station opens
// the slave device like a COM port, the test talks through the master.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

namespace orvane::test {

class PtyPair {
public:
    PtyPair()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, &raw, nullptr) == 0) {
            m_slaveName = name;
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0 && !m_slaveName.empty(); }
    const std::string& device() const { return m_slaveName; }

    // Writes bytes as the far end of the line. While the line is full,
    // whenFull runs (the test lets the station read) up to a bounded number
    // of times.
    bool send(const std::string& bytes, const std::function<void()>& whenFull = {}) const
    {
        size_t done = 0;
        int waits = 0;
        while (done < bytes.size()) {
            ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (!whenFull || ++waits > 2000)
                return false;
            whenFull();
        }
        return true;
    }
    // The far end goes away (its side closed), while the line itself stays
    // the test's: the station's writes fail, and its device is not taken
    // by another pair meanwhile.
    void closeFarEnd()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }
    // The far end stops taking what the station sends (as a printer that
    // sends XOFF), or takes it again: the line's output is held.
    bool stopTaking(bool Stop) const { return tcflow(m_slave, Stop ? TCOOFF : TCOON) == 0; }
    // What the station has sent so far (non-blocking), at most Most bytes.
    std::string receive(size_t Most = size_t(-1)) const
    {
        std::string out;
        char buf[4096];
        while (out.size() < Most) {
            ssize_t n = read(m_master, buf, std::min(sizeof buf, Most - out.size()));
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
};

} // namespace orvane::test
