#pragma once
// The processing fixture with the paging link: alarms are built in memory
// and presented, a paging system is a TCP client on loopback, and the
// traffic trace and system log are read back from the day files.
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/ProcessingFixture.h"
#include "alarms/presentation/WindowServices.h"
#include "common/TestSupport.h"
#include "foundation/Trace.h"
#include "network/ConnectionLog.h"
#include "network/PagingLink.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <functional>

namespace orvane::test {

// A paging system: connects to the listener and collects every byte.
class PagingReceiver {
public:
    // From: the local address to connect from (none: the system's choice).
    bool connectTo(int32_t port, const QHostAddress& from = QHostAddress())
    {
        if (!from.isNull() && !m_socket.bind(from, 0))
            return false;
        m_socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        return m_socket.waitForConnected(PatientMs);
    }
    // Everything received so far.
    const std::string& received()
    {
        drain();
        return m_bytes;
    }
    // Waits until at least n bytes came, then a little longer so that bytes
    // sent by mistake show up too.
    std::string waitFor(size_t n, int settleMs = 100)
    {
        pumpUntil([&] { return received().size() >= n; });
        pumpUntil([] { return false; }, settleMs);
        return received();
    }
    std::string take(size_t n, int settleMs = 100)
    {
        std::string got = waitFor(n, settleMs);
        m_bytes.clear();
        return got;
    }
    bool closedByStation()
    {
        drain();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    void send(const std::string& bytes)
    {
        m_socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
        m_socket.flush();
    }
    void close() { m_socket.disconnectFromHost(); }

private:
    void drain()
    {
        const QByteArray b = m_socket.readAll();
        m_bytes.append(b.constData(), static_cast<size_t>(b.size()));
    }
    QTcpSocket m_socket;
    std::string m_bytes;
};

class PagingFixture : public ProcessingFixture {
public:
    void SetUp() override
    {
        ProcessingFixture::SetUp();
        SetWindowServices(nullptr);
        s().ContinousDebugToFile = true;  // the traffic trace goes to the .DBG day file
        s().LongestPortNameLength = 6;    // room for the link's name in the trace
        // Every line about a connection has a line of its own here; the
        // counting has tests of its own.
        connectionLog().WindowMs = 0;
    }
    void TearDown() override
    {
        ClosePagingLink();
        pumpUntil([] { return false; }, 20);
        // The program's connection lines are the next test's too.
        connectionLog().Flush();
        connectionLog().WindowMs = 1000;
        connectionLog().MaxLinesPerWindow = 20;
        CloseContinuousDebugFile();
        SetWindowServices(nullptr);
        ProcessingFixture::TearDown();
    }

    // Opens the link on a port the system has just found free; returns that
    // port.
    int32_t openLink()
    {
        const int32_t port = openPagingLinkOnAFreePort();
        EXPECT_NE(port, 0) << "the paging link found no free port";
        return port;
    }
    bool connectReceiver(PagingReceiver& r, int32_t port)
    {
        const size_t before = count(logText(), lang(1031));
        return r.connectTo(port) && pumpUntil([&] { return count(logText(), lang(1031)) > before; });
    }

    // An alarm as the translation leaves it, arrived now.
    std::shared_ptr<cAlarm> alarm(const std::string& code, const std::string& object, int16_t status = New,
                                  const std::string& prio = "3")
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        a->m_AlarmCodeToStore = code;
        a->m_AlarmCode = code;
        a->m_TypeCode = code;
        a->m_IdCode = object;
        a->m_ProtocolType = "Robofon";
        a->m_TranslatedPrio = prio;
        a->m_TranslatedTypeCode = "Burglary " + code;
        a->m_TranslatedIDCode = object;
        a->m_TranslationFile = "Shops";
        a->m_TranslationIsOk = true;
        a->m_Status = status;
        return a;
    }
    std::shared_ptr<cAlarm> present(std::shared_ptr<cAlarm> a)
    {
        PresentAlarm(a);
        return a;
    }
    // The default line of an alarm made by alarm() at 2024-03-15 10:00:00.
    static std::string line(const std::string& code, const std::string& object, const std::string& time = "10:00:00",
                            const std::string& prio = "3")
    {
        return "1|2024-03-15|" + time + "|" + code + "|Robofon|" + prio + "|Burglary " + code + "|" + object + "\n";
    }

    // Runs the system timer for the given milliseconds in 100 ms ticks.
    static void systemTimer(int ms)
    {
        for (int t = 0; t < ms; t += 100)
            NimbusSystemTimerTick(100);
    }

    std::string traceText()
    {
        CloseContinuousDebugFile();
        std::string all;
        for (const std::string& f : ListFiles(dir.path() + "LogFiles", "*.DBG"))
            all += dir.read("LogFiles/" + f);
        return all;
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

} // namespace orvane::test
