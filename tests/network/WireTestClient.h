#pragma once
// A client station as the wire sees it: a TCP connection on loopback that
// sends and receives station frames. Its encoders and readers are written
// here on their own, from the frame and field layouts, and share no code
// with the station, so a fault in the station's codecs shows up as a
// mismatch instead of cancelling out.
#include "common/TestSupport.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test::wire {

// Message numbers of the station protocol.
enum Type : int {
    KEEPALIVE = 0, TRANSLATION = 2, PORTTREE = 3, CLOSEPENDING = 4, INITIALDATA = 5, INITIALEVENT = 6,
    OLDEVENT = 7, NEWEVENT = 8, ALLEVENTS = 9, SENDTONIMBUS = 10, REMOVEPORTTREE = 11, REMOVETRANSLATIONS = 12,
    RESETALIVETESTTIMER = 13, SETSERVICEMODE = 14, UPDATEIDCODE = 15, LOGIN = 16, LOGOUT = 17,
    READTEXTFILE = 18, WRITETEXTFILE = 19, FILEDATETIMESTAMP = 20, SCANFORFILES = 21, READBINARYFILE = 22,
    NETWORK_PROTOCOLVERSION = 23, NETWORK_MAKEDIR = 24, SERVERISSHUTTINGDOWN = 99
};

inline std::string i16(int v)
{
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string i32(uint32_t v)
{
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string s16(const std::string& t) { return i16(int(t.size())) + t; }
inline std::string s32(const std::string& t) { return i32(uint32_t(t.size())) + t; }
inline std::string dt(int y, int mo, int d, int h, int mi, int s)
{
    return i16(y) + i16(mo) + i16(d) + i16(h) + i16(mi) + i16(s);
}
inline std::string frame(int type, const std::string& payload) { return std::string(1, char(type)) + i32(uint32_t(payload.size())) + payload; }

// Reads fields in order; past the end everything reads as 0 / "" and ok
// turns false.
struct Reader {
    explicit Reader(std::string p) : text(std::move(p)) {}
    int i16()
    {
        if (!need(2))
            return 0;
        const int v = (uint8_t(text[pos]) << 8) | uint8_t(text[pos + 1]);
        pos += 2;
        return v >= 32768 ? v - 65536 : v;
    }
    int64_t i32()
    {
        if (!need(4))
            return 0;
        int64_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | uint8_t(text[pos + size_t(k)]);
        pos += 4;
        return v;
    }
    std::string str(size_t n)
    {
        if (!need(n))
            return {};
        std::string s = text.substr(pos, n);
        pos += n;
        return s;
    }
    std::string s16() { return str(size_t(i16())); }
    std::string s32() { return str(size_t(i32())); }
    std::vector<int> dt()
    {
        std::vector<int> v;
        for (int k = 0; k < 6; ++k)
            v.push_back(i16());
        return v;
    }
    bool atEnd() const { return pos == text.size(); }
    bool need(size_t n)
    {
        if (!ok || text.size() - pos < n) {
            ok = false;
            return false;
        }
        return true;
    }
    std::string text;
    size_t pos = 0;
    bool ok = true;
};

// The alarm record's fields this side looks at, read in record order.
struct Alarm {
    int64_t filePointer = 0;
    int status = 0;
    std::vector<int> ackedTime;
    std::string alarmCodeToStore, translatedIdCode, translationFile, idCode, smallComment, user;
    bool complete = false;  // all 34 fields and nothing after them
};
inline Alarm readAlarm(const std::string& payload)
{
    Reader r(payload);
    Alarm a;
    a.filePointer = r.i32();
    r.i16();  // stored
    a.status = r.i16();
    r.i16();  // repeated
    r.i16();  // sent to paging
    r.dt();   // time stamp
    a.ackedTime = r.dt();
    r.dt();   // arrived
    a.alarmCodeToStore = r.s16();
    for (int k = 0; k < 5; ++k)
        r.s16();  // alarm code, extra text, protocol, tr. prio, tr. type code
    a.translatedIdCode = r.s16();
    r.s16();  // map name
    a.translationFile = r.s16();
    r.s16();  // reset type code
    r.s16();  // prio
    r.s16();  // type code
    a.idCode = r.s16();
    for (int k = 0; k < 3; ++k)
        r.s16();  // SIA status, address, modifier
    a.smallComment = r.s16();
    r.s16();  // originator
    a.user = r.s16();
    for (int k = 0; k < 3; ++k)
        r.s16();  // port description, customer, line card
    r.i32();      // alarm id
    for (int k = 0; k < 3; ++k)
        r.s16();  // reset id code, object information, raw code
    a.complete = r.ok && r.atEnd();
    return a;
}

// The same record with three fields changed, as a client builds its OLDEVENT.
inline std::string withStatusCommentAndUser(const std::string& record, int status, const std::vector<int>& acked,
                                            const std::string& comment, const std::string& user)
{
    Reader r(record);
    std::string out = r.str(6);  // file pointer, stored
    r.i16();
    out += i16(status);
    out += r.str(4);   // repeated and paging flags
    out += r.str(12);  // time stamp
    r.dt();
    out += dt(acked[0], acked[1], acked[2], acked[3], acked[4], acked[5]);
    out += r.str(12);  // arrived
    for (int k = 0; k < 16; ++k)
        out += s16(r.s16());  // alarm code to store .. SIA modifier
    r.s16();
    out += s16(comment);
    out += s16(r.s16());  // originator
    r.s16();
    out += s16(user);
    out += r.str(r.text.size() - r.pos);
    return out;
}

struct Frame {
    int type = -1;
    std::string payload;
};

class Client {
public:
    // The answers come from the program pid: a wait for one lasts for as
    // long as that program works towards it (WaitWhileWorking), however
    // long a loaded machine makes that, and ends once it stands still.
    // Without it, a wait ends after its ms.
    // Like a client station, it then says it is there every second
    // (whenever the test runs the event loop), more often than a client
    // station: the station drops a client silent for five of its keep-alive
    // intervals, and a test may be busy with its own work for a while
    // before it runs the loop again.
    void servedBy(int64_t pid)
    {
        m_server = pid;
        if (!pid || m_keepAlive.isActive())
            return;
        m_keepAlive.setInterval(kKeepAliveMs);
        QObject::connect(&m_keepAlive, &QTimer::timeout, [this] {
            if (atMessageEnd() && m_socket.state() == QAbstractSocket::ConnectedState)
                send(KEEPALIVE);
        });
        m_keepAlive.start();
    }
    // Says nothing more of its own accord, as a client station gone silent.
    void keepSilent() { m_keepAlive.stop(); }
    bool connectTo(int port, int ms = PatientMs)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return m_socket.waitForConnected(ms);
    }
    // The same from another loopback address of this host (127.x.y.z).
    bool connectFrom(const std::string& from, int port, int ms = PatientMs)
    {
        return m_socket.bind(QHostAddress(QString::fromStdString(from)), 0) && connectTo(port, ms);
    }
    void send(int type, const std::string& payload = {}) { sendRaw(frame(type, payload)); }
    // Raw bytes may end in the middle of a message, or end a message a
    // raw send before them left open: the keep-alives wait for the end of
    // the message they are in.
    void sendRaw(const std::string& bytes)
    {
        m_socket.write(bytes.data(), qint64(bytes.size()));
        m_socket.flush();
        followMessages(bytes);
    }
    // The next whole frame, waiting at most ms.
    std::optional<Frame> next(int ms = PatientMs)
    {
        std::optional<Frame> f;
        wait([&] { return (f = cut()).has_value() || closed(); }, ms);
        if (!f)
            f = cut();
        return f;
    }
    // Frames up to and including the first of type `until`; empty when it
    // did not come in time.
    std::vector<Frame> until(int type, int ms = PatientMs)
    {
        std::vector<Frame> got;
        const int64_t deadline = QDateTime::currentMSecsSinceEpoch() + ms;
        while (m_server || QDateTime::currentMSecsSinceEpoch() < deadline) {
            auto f = next(m_server ? ms : int(deadline - QDateTime::currentMSecsSinceEpoch()));
            if (!f)
                break;
            got.push_back(*f);
            if (f->type == type)
                return got;
        }
        return {};
    }
    // Frames that arrive within ms.
    std::vector<Frame> collect(int ms)
    {
        pumpUntil([] { return false; }, ms);
        std::vector<Frame> got;
        while (auto f = cut())
            got.push_back(*f);
        return got;
    }
    // A request and its reply of the same type.
    std::optional<Frame> request(int type, const std::string& payload = {}, int ms = PatientMs)
    {
        send(type, payload);
        auto frames = until(type, ms);
        if (frames.empty())
            return std::nullopt;
        return frames.back();
    }
    // LOGIN and the server's answer to it, LOGIN or LOGOUT (type -1 when
    // none came).
    Frame login(const std::string& user, const std::string& password, int ms = PatientMs)
    {
        send(LOGIN, s16(user) + s16(password));
        const int64_t deadline = QDateTime::currentMSecsSinceEpoch() + ms;
        while (auto f = next(m_server ? ms : int(std::max<int64_t>(1, deadline - QDateTime::currentMSecsSinceEpoch())))) {
            if (f->type == LOGIN || f->type == LOGOUT)
                return *f;
            if (!m_server && QDateTime::currentMSecsSinceEpoch() >= deadline)
                break;
        }
        return {};
    }
    bool closed()
    {
        drain();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    bool waitClosed(int ms = PatientMs)
    {
        return wait([&] { return closed(); }, ms);
    }
    void close() { m_socket.disconnectFromHost(); }
    void abort() { m_socket.abort(); }
    // Stops taking bytes from the system, so the server's sends back up.
    void stopReading() { m_socket.setReadBufferSize(1); m_reading = false; }
    // Takes bytes again, as fast as they come.
    void resumeReading()
    {
        m_socket.setReadBufferSize(0);
        m_reading = true;
    }
    QTcpSocket& socket() { return m_socket; }

private:
    // Walks the bytes sent by their message headers (a header may be cut
    // between two sends, a payload skipped whole).
    void followMessages(const std::string& bytes)
    {
        for (size_t at = 0; at < bytes.size();) {
            if (m_payloadLeft > 0) {
                const size_t take = size_t(std::min<uint64_t>(m_payloadLeft, bytes.size() - at));
                m_payloadLeft -= take;
                at += take;
                continue;
            }
            const size_t take = std::min(5 - m_header.size(), bytes.size() - at);
            m_header.append(bytes, at, take);
            at += take;
            if (m_header.size() == 5) {
                m_payloadLeft = uint64_t(Reader(m_header.substr(1)).i32());
                m_header.clear();
            }
        }
    }
    bool atMessageEnd() const { return m_header.empty() && m_payloadLeft == 0; }
    bool wait(const std::function<bool()>& done, int ms)
    {
        // A wait of 0 takes what is there now.
        return m_server && ms > 0 ? WaitWhileWorking(m_server, done, ms) : pumpUntil(done, ms);
    }
    void drain()
    {
        if (!m_reading)
            return;
        const QByteArray b = m_socket.readAll();
        m_buffer.append(b.constData(), size_t(b.size()));
    }
    std::optional<Frame> cut()
    {
        drain();
        if (m_buffer.size() - m_start < 5)
            return std::nullopt;
        Reader r(m_buffer.substr(m_start + 1, 4));
        const size_t n = size_t(r.i32());
        if (m_buffer.size() - m_start < 5 + n)
            return std::nullopt;
        Frame f{uint8_t(m_buffer[m_start]), m_buffer.substr(m_start + 5, n)};
        m_start += 5 + n;
        // Frames taken are dropped from the front once they are most of it,
        // so large answers cost no more than their bytes.
        if (m_start > m_buffer.size() / 2) {
            m_buffer.erase(0, m_start);
            m_start = 0;
        }
        return f;
    }
    QTcpSocket m_socket;
    std::string m_buffer;
    size_t m_start = 0;
    bool m_reading = true;
    int64_t m_server = 0;
    static constexpr int kKeepAliveMs = 1000;
    QTimer m_keepAlive;
    std::string m_header;         // a message header sent in part
    uint64_t m_payloadLeft = 0;   // of the message under way
};

// A client of the program pid on port, once let in: connected, and step
// (its first requests) done. After a flood of connections every client
// place may be held by connections that program has not yet seen closed,
// and a new one is refused at once (closed, or step's answer is not the one
// hoped for): it tries again on a new connection after a pause, for as long
// as the program works. Null once it stood still.
inline std::unique_ptr<Client> LetIn(int64_t pid, int port, const std::function<bool(Client&)>& step)
{
    std::unique_ptr<Client> c;
    bool in = false;
    WaitWhileWorking(pid, [&] {
        if (c)
            pumpUntil([] { return false; }, 100);
        c = std::make_unique<Client>();
        c->servedBy(pid);
        in = c->connectTo(port) && step(*c);
        return in;
    });
    return in ? std::move(c) : nullptr;
}

} // namespace orvane::test::wire
