#pragma once
// A server station as the wire sees it: a listener on a loopback port of the
// system's choosing that takes one client station and speaks station frames
// with the test's own encoders (WireTestClient.h), so a fault in the
// station's codecs shows up as a mismatch. Frames are taken as they arrive;
// a handler may answer them at once, inside the client's wait.
#include "network/WireTestClient.h"

#include <QTcpServer>

#include <deque>
#include <functional>
#include <memory>

namespace orvane::test::wire {

class Server {
public:
    Server()
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_listener.nextPendingConnection()) {
                if (m_socket) {
                    m_socket->abort();
                    m_socket->deleteLater();
                }
                m_socket = s;
                m_buffer.clear();
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    if (s == m_socket)
                        onData();
                });
            }
        });
    }
    ~Server() { closeClient(); }

    // On a port of its own, which stays unused by others after it stops
    // listening, so a client that tries it again is refused.
    bool listen() { return m_listener.listen(QHostAddress::LocalHost, quint16(FreeTcpPort())); }
    int port() const { return m_listener.serverPort(); }
    // Stops taking new connections.
    void stopListening() { m_listener.close(); }

    bool connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    bool waitConnected(int ms = PatientMs) { return pumpUntil([&] { return connected(); }, ms); }

    void send(int type, const std::string& payload = {}) { sendRaw(frame(type, payload)); }
    void sendRaw(const std::string& bytes)
    {
        if (!m_socket)
            return;
        m_socket->write(bytes.data(), qint64(bytes.size()));
        m_socket->flush();
    }
    void closeClient()
    {
        if (m_socket) {
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
    }

    // Called for every frame as it arrives (after it was recorded); may
    // answer with send().
    std::function<void(const Frame&)> onFrame;
    // Every frame received, in order (keep-alives included).
    std::vector<Frame> received;
    int connections = 0;

    // The frames of a type received so far.
    std::vector<Frame> of(int type) const
    {
        std::vector<Frame> out;
        for (const Frame& f : received)
            if (f.type == type)
                out.push_back(f);
        return out;
    }
    // Waits until `count` frames of the type have arrived.
    bool waitFor(int type, size_t count = 1, int ms = PatientMs)
    {
        return pumpUntil([&] { return of(type).size() >= count; }, ms);
    }

private:
    void onData()
    {
        const QByteArray b = m_socket->readAll();
        m_buffer.append(b.constData(), size_t(b.size()));
        for (;;) {
            if (m_buffer.size() < 5)
                return;
            Reader r(m_buffer.substr(1, 4));
            const size_t n = size_t(r.i32());
            if (m_buffer.size() < 5 + n)
                return;
            Frame f{uint8_t(m_buffer[0]), m_buffer.substr(5, n)};
            m_buffer.erase(0, 5 + n);
            received.push_back(f);
            if (onFrame)
                onFrame(f);
        }
    }

    QTcpServer m_listener;
    QTcpSocket* m_socket = nullptr;
    std::string m_buffer;
};

// One alarm as the server's record carries it, built field by field.
struct AlarmRecord {
    uint32_t filePointer = 1;
    int status = 0;
    std::string alarmCodeToStore = "code";
    std::string translatedPrio = "1";
    std::string translatedTypeCode = "Door forced";
    std::string translatedIdCode = "Front door";
    std::string translatedMapName;
    std::string translationFile = "Central";
    std::string typeCode = "17";
    std::string idCode = "1234";
    std::string smallComment;
    std::string user = "   ";
    int ackedYear = 1899, ackedMonth = 12, ackedDay = 30;

    std::string encode() const
    {
        std::string p = i32(filePointer) + i16(-1) + i16(status) + i16(0) + i16(0);
        p += dt(2024, 3, 1, 10, 14, 55);                                   // time stamp
        p += dt(ackedYear, ackedMonth, ackedDay, 0, 0, 0);                 // acknowledged
        p += dt(2024, 3, 1, 10, 14, 55);                                   // arrived
        p += s16(alarmCodeToStore) + s16(alarmCodeToStore) + s16("") + s16("Text");
        p += s16(translatedPrio) + s16(translatedTypeCode) + s16(translatedIdCode) + s16(translatedMapName);
        p += s16(translationFile) + s16("") + s16("1") + s16(typeCode) + s16(idCode);
        p += s16("") + s16("") + s16("");                                  // SIA status, address, modifier
        p += s16(smallComment) + s16("") + s16(user);
        p += s16("Port") + s16("Customer") + s16("");                      // port, customer, line card
        p += i32(7);                                                        // alarm id
        p += s16("") + s16("") + s16("raw");
        return p;
    }
};

inline std::string noDate() { return dt(1899, 12, 30, 0, 0, 0); }

// The 17 fields of one object's state after its ID code (the record
// without field 3, as UPDATEIDCODE carries it).
struct ObjectState {
    std::string aliveTest = "";
    bool expired = false;
    std::string expiry1 = noDate();
    std::string mapName;
    int serviceMode = 0;
    std::string periodBegin = noDate(), periodEnd = noDate();
    std::string name = "Object";
    std::string customer;
    bool expired2 = false;
    std::string expiry2 = noDate();

    std::string before() const { return s16(aliveTest) + i16(expired ? -1 : 0); }
    std::string after() const
    {
        return noDate() + expiry1 + s16(mapName) + i16(serviceMode) + periodBegin + periodEnd + s16(name) + s16("") +
               s16("") + s16("") + s16(customer) + s16("") + s16("") + i16(expired2 ? -1 : 0) + expiry2;
    }
};

// One object's record of a TRANSLATION (18 fields).
inline std::string objectRecord(const std::string& idCode, const ObjectState& state = {})
{
    return state.before() + s16(idCode) + state.after();
}
inline std::string objectRecord(const std::string& idCode, const std::string& name)
{
    ObjectState state;
    state.name = name;
    return objectRecord(idCode, state);
}
// The UPDATEIDCODE payload of an object.
inline std::string updateIdCode(const std::string& translation, const std::string& idCode, const ObjectState& state)
{
    return s16(translation) + s16(idCode) + state.before() + state.after();
}

// A TRANSLATION payload: the name, its objects, its type codes (code,
// priority, name).
inline std::string translation(const std::string& name, const std::vector<std::string>& objects,
                               const std::vector<std::tuple<std::string, int, std::string>>& types = {})
{
    std::string p = s16(name) + i16(int(objects.size()));
    for (const std::string& o : objects)
        p += o;
    p += i16(int(types.size()));
    for (const auto& [code, prio, text] : types)
        p += s16(text) + i16(prio) + s16("") + s16(code);
    return p;
}

} // namespace orvane::test::wire
