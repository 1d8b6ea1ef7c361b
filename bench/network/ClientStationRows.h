#pragma once
// Client stations on one server: their joins, new alarms reaching them,
// one that never reads, and a receiver's ACKs while logins arrive.
#include "NetworkSupport.h"

namespace {

// One client station as the server sees it: requests one at a time, frames
// cut as they come, NEWEVENT arrivals noted with their time.
class BenchClient {
public:
    explicit BenchClient(const QElapsedTimer& clock) : m_clock(clock)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { onData(); });
    }
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }
    void send(int type, const std::string& payload = {})
    {
        const std::string f = EncodeFrame(type, payload);
        m_socket.write(f.data(), qint64(f.size()));
        m_socket.flush();
    }
    // Sends a request and counts its reply when it comes (CLOSEPENDING for
    // the two data requests).
    void request(int type, const std::string& payload = {})
    {
        m_waitingFor = type == StationMessage::INITIALDATA || type == StationMessage::ALLEVENTS
                           ? int(StationMessage::CLOSEPENDING)
                           : type;
        m_replied = false;
        send(type, payload);
    }
    bool replied() const { return m_replied; }
    // The joining sequence of a client station, each step after the reply
    // to the one before; done() once all events are in.
    void startJoin()
    {
        m_joinStep = 0;
        nextJoinStep();
    }
    bool joined() const { return m_joinStep == 4; }
    void stopReading()
    {
        m_reading = false;
        m_socket.setReadBufferSize(1);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Arrival times (ms on the bench clock) of the NEWEVENTs by sequence number.
    std::map<int, double> arrivals;
    size_t alarmsReceived = 0;

private:
    void nextJoinStep()
    {
        switch (m_joinStep) {
        case 0: request(StationMessage::NETWORK_PROTOCOLVERSION); break;
        case 1: request(StationMessage::READTEXTFILE, EncodeString16("Settings\\Orvane.ini")); break;
        case 2: request(StationMessage::INITIALDATA); break;
        case 3: request(StationMessage::ALLEVENTS); break;
        default: break;
        }
    }
    void onData()
    {
        if (!m_reading)
            return;
        const QByteArray b = m_socket.readAll();
        m_cutter.Append(std::string_view(b.constData(), size_t(b.size())));
        FrameCutter::Frame f;
        while (m_cutter.Next(f) == FrameCutter::Result::Complete) {
            if (f.Type == StationMessage::INITIALEVENT)
                ++alarmsReceived;
            if (f.Type == StationMessage::NEWEVENT) {
                // The alarm code to store is the first text of the record.
                PayloadReader in(f.Payload);
                in.DecodeLong();
                for (int k = 0; k < 4; ++k)
                    in.DecodeInteger();
                for (int k = 0; k < 3; ++k)
                    in.DecodeDateTime();
                const std::string code = in.DecodeString16();
                const size_t at = code.find(" n");
                if (at != std::string::npos)
                    arrivals[std::atoi(code.c_str() + at + 2)] = double(m_clock.nsecsElapsed()) / 1e6;
            }
            if (f.Type == m_waitingFor) {
                m_waitingFor = -1;
                m_replied = true;
                if (m_joinStep >= 0 && m_joinStep < 4) {
                    ++m_joinStep;
                    nextJoinStep();
                }
            }
        }
    }

    const QElapsedTimer& m_clock;
    QTcpSocket m_socket;
    FrameCutter m_cutter;
    int m_waitingFor = -1;
    bool m_replied = false;
    int m_joinStep = -1;
    bool m_reading = true;
};

struct AlarmRun {
    std::vector<double> latencies;  // ms, every (alarm, reading client) pair
    int sent = 0;
    int missing = 0;
};

// Sends text telegrams at 50 a second for the given time and collects, for
// each reading client, the time from the telegram to its NEWEVENT.
AlarmRun alarmsAtFiftyPerSecond(quint16 textPort, std::vector<std::unique_ptr<BenchClient>>& clients,
                                const std::vector<bool>& reading, int seconds, int& sequence,
                                const QElapsedTimer& clock, int alarms = 0)
{
    AlarmRun run;
    QUdpSocket sender;
    std::map<int, double> sentAt;
    const int total = alarms > 0 ? alarms : seconds * 50;
    const double start = double(clock.nsecsElapsed()) / 1e6;
    while (run.sent < total) {
        const double due = start + run.sent * 20.0;
        pump([&] { return double(clock.nsecsElapsed()) / 1e6 >= due; }, 1000);
        const int n = ++sequence;
        const std::string line = std::to_string(1000 + n % kObjects) + "001 n" + std::to_string(n) + "\n";
        sentAt[n] = double(clock.nsecsElapsed()) / 1e6;
        sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, textPort);
        ++run.sent;
    }
    pump([&] {
        for (size_t c = 0; c < clients.size(); ++c)
            if (reading[c] && clients[c]->arrivals.size() < sentAt.size())
                return false;
        return true;
    }, 5000);
    for (size_t c = 0; c < clients.size(); ++c) {
        if (!reading[c])
            continue;
        for (const auto& [n, at] : sentAt) {
            const auto got = clients[c]->arrivals.find(n);
            if (got == clients[c]->arrivals.end())
                ++run.missing;
            else {
                run.latencies.push_back(got->second - at);
            }
        }
        clients[c]->arrivals.clear();
    }
    return run;
}

void printRun(const char* title, const AlarmRun& run)
{
    std::printf("%s\n    %d alarms, %zu arrivals measured, %d missing: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(target p99 < 50 ms)\n",
                title, run.sent, run.latencies.size(), run.missing, percentile(run.latencies, 0.5),
                percentile(run.latencies, 0.99),
                run.latencies.empty() ? 0.0 : *std::max_element(run.latencies.begin(), run.latencies.end()));
}

// One client station's join, in this program: its own station and list
// models, the client code of the program. Returns false when the join did
// not complete.
struct JoinFigures {
    double connectMs = 0, versionMs = 0, settingsMs = 0, initialDataMs = 0, allEventsMs = 0, totalMs = 0;
    double longestRequestMs = 0;
    size_t alarms = 0, objects = 0, rows = 0;
};

bool clientJoin(quint16 networkPort, JoinFigures& out)
{
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(data + "Settings/Temp"));
    // The alarm lists' columns as a monitoring room might set them.
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[ListView_UnAcked]\r\nColumns=NUMBER,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,ALARMCODETOSTORE\r\n"
                    "[ListView_Acked]\r\nColumns=NUMBER,ACKDATE,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE,USER\r\n");
    ScopedStation scoped(data, data);
    Station& st = *scoped;
    st.IsNetworkClient = true;
    st.ServerAddress = "127.0.0.1";
    st.NetworkPort = networkPort;
    InstallAlarmListViews(st);
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");
    StationClient& client = StartStationClient(st.ServerAddress, st.NetworkPort);
    InstallClientStationHooks();

    QElapsedTimer total, step;
    total.start();
    auto lap = [&](double& ms) {
        ms = double(step.nsecsElapsed()) / 1e6;
        out.longestRequestMs = std::max(out.longestRequestMs, ms);
    };
    step.start();
    const bool connected = client.ClearAlarmsAndReconnect();
    out.connectMs = double(step.nsecsElapsed()) / 1e6;
    bool ok = connected;
    if (ok) {
        step.restart();
        ok = client.CheckProtocolVersion();
        lap(out.versionMs);
    }
    if (ok) {
        step.restart();
        StationClient::Reply reply;
        ok = client.NetworkRequest(StationMessage::READTEXTFILE, EncodeString16("Settings\\Orvane.ini"), &reply);
        st.ServerIniText = reply.Text;
        lap(out.settingsMs);
    }
    if (ok) {
        step.restart();
        client.ReloadInitialDataFromServer();
        lap(out.initialDataMs);
        step.restart();
        client.RequestAllEvents();
        lap(out.allEventsMs);
    }
    out.totalMs = double(total.nsecsElapsed()) / 1e6;
    out.alarms = st.AlarmCollection.size();
    for (const auto& t : st.TranslationCollection)
        out.objects += t->m_IdCodes.size();
    out.rows = size_t(st.ListView_Unacked->rows() + st.ListView_Acked->rows());
    ok = ok && !st.NetworkDisconnected;
    StopStationClient();
    SetStationFiles(nullptr);
    return ok;
}

// Client stations that send valid logins as fast as the server answers
// them, each from an address of its own (127.0.0.2 on).
class LoginFlood {
public:
    LoginFlood(quint16 port, int clients)
    {
        for (int i = 0; i < clients; ++i) {
            auto c = std::make_unique<Client>();
            c->socket.bind(QHostAddress(QString("127.0.0.%1").arg(2 + i)), 0);
            c->socket.connectToHost(QHostAddress::LocalHost, port);
            if (c->socket.waitForConnected(5000))
                m_clients.push_back(std::move(c));
        }
    }
    // Takes the answers and keeps a few logins of each client waiting.
    void keepComing()
    {
        static const std::string login =
            EncodeFrame(StationMessage::LOGIN, EncodeString16("bench") + EncodeString16("bench"));
        for (auto& c : m_clients) {
            const QByteArray b = c->socket.readAll();
            c->cutter.Append(std::string_view(b.constData(), size_t(b.size())));
            FrameCutter::Frame f;
            while (c->cutter.Next(f) == FrameCutter::Result::Complete)
                if (f.Type == StationMessage::LOGIN || f.Type == StationMessage::LOGOUT) {
                    ++c->answered;
                    ++answered;
                    accepted += f.Type == StationMessage::LOGIN ? 1 : 0;
                }
            while (c->sent - c->answered < 8) {
                c->socket.write(login.data(), qint64(login.size()));
                ++c->sent;
            }
            c->socket.flush();
        }
    }
    size_t clients() const { return m_clients.size(); }
    int answered = 0, accepted = 0;

private:
    struct Client {
        QTcpSocket socket;
        FrameCutter cutter;
        int sent = 0, answered = 0;
    };
    std::vector<std::unique_ptr<Client>> m_clients;
};

// Steps 1 to 6 on a server with 10,000 stored alarms and 30,000 objects.
// Negative when the server did not come up (nothing further is worth
// measuring then), 1 when a client station's join did not complete.
int serverUnderClients(const QString& program, int seconds)
{
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 networkPort = freeTcpPort();
    const quint16 textPort = freeUdpPort();
    const quint16 surGardPort = freeTcpPort();
    std::printf("building a data folder: %d stored alarms, %d translations of %d objects\n", kStoredAlarms,
                kTranslations, kObjects);
    std::fflush(stdout);
    buildDataFolder(data, networkPort, textPort, surGardPort);
    // A server's data are on the disk already: the writing back of the
    // 10,000 files just made would otherwise hold up the station's own
    // file writes while it is measured.
    ::sync();

    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the station did not start\n");
        return -1;
    }
    QElapsedTimer clock;
    clock.start();

    // The server listens early in its start; the start is complete when it
    // answers a request that needs its alarms loaded (ALLEVENTS).
    auto probe = std::make_unique<BenchClient>(clock);
    bool up = false;
    for (int attempt = 0; attempt < 100 && !up; ++attempt) {
        up = probe->connectTo(networkPort);
        if (!up) {
            probe = std::make_unique<BenchClient>(clock);
            QThread::msleep(100);
        }
    }
    if (!up) {
        std::fprintf(stderr, "the server did not listen\n");
        station.kill();
        return -1;
    }
    probe->request(StationMessage::ALLEVENTS);
    pump([&] { return probe->replied() && probe->alarmsReceived >= size_t(kStoredAlarms); }, 60000);
    std::printf("server started with %zu alarms in %.1f s; resident memory %ld kB\n\n", probe->alarmsReceived,
                double(clock.elapsed()) / 1000, memoryKb(station.processId()));
    probe.reset();

    // 1. One client: initial data and all events.
    std::vector<double> initialMs, eventsMs, bothMs;
    for (int round = 0; round < 5; ++round) {
        BenchClient c(clock);
        c.connectTo(networkPort);
        QElapsedTimer t;
        t.start();
        c.request(StationMessage::INITIALDATA);
        pump([&] { return c.replied(); }, 30000);
        const double initial = double(t.nsecsElapsed()) / 1e6;
        c.request(StationMessage::ALLEVENTS);
        pump([&] { return c.replied(); }, 30000);
        const double both = double(t.nsecsElapsed()) / 1e6;
        initialMs.push_back(initial);
        eventsMs.push_back(both - initial);
        bothMs.push_back(both);
    }
    std::printf("1. one client, initial data then all events (5 rounds, median):\n"
                "    initial data %.1f ms + all events %.1f ms = %.1f ms (target < 300 ms)\n\n",
                percentile(initialMs, 0.5), percentile(eventsMs, 0.5), percentile(bothMs, 0.5));

    // 2. Eight clients joining at once, once the server has let the clients
    //    of step 1 go.
    pump([] { return false; }, 500);
    std::vector<std::unique_ptr<BenchClient>> clients;
    QElapsedTimer joinClock;
    joinClock.start();
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<BenchClient>(clock));
        clients.back()->connectTo(networkPort);
    }
    for (auto& c : clients)
        c->startJoin();
    const bool allJoined = pump([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->joined(); });
    }, 60000);
    const double joinMs = double(joinClock.nsecsElapsed()) / 1e6;
    std::printf("2. eight clients joining at once (version, settings, initial data, all events):\n"
                "    %s in %.0f ms (target < 5000 ms); server resident memory %ld kB\n\n",
                allJoined ? "all have everything" : "NOT ALL JOINED", joinMs, memoryKb(station.processId()));
    if (!allJoined) {
        station.kill();
        return -1;
    }

    // 3. New alarms at 50 a second to eight reading clients. The first new
    //    alarm after the start also pays for the first look into the folder
    //    of 10,000 alarm files; it is shown on its own.
    int sequence = 0;
    std::vector<bool> reading(kClients, true);
    const AlarmRun first = alarmsAtFiftyPerSecond(textPort, clients, reading, 0, sequence, clock, 1);
    std::printf("   first new alarm after the start: %.1f ms to the last of eight clients\n",
                first.latencies.empty() ? 0.0 : *std::max_element(first.latencies.begin(), first.latencies.end()));
    const AlarmRun all8 = alarmsAtFiftyPerSecond(textPort, clients, reading, seconds, sequence, clock);
    printRun("3. 50 alarms a second, telegram to NEWEVENT at each of eight clients:", all8);
    std::printf("    server resident memory %ld kB\n\n", memoryKb(station.processId()));

    // 4. One of the eight stops reading; it asked for everything again first,
    //    so the server holds that answer for it.
    BenchClient& stuck = *clients.back();
    stuck.request(StationMessage::INITIALDATA);
    stuck.request(StationMessage::ALLEVENTS);
    stuck.stopReading();
    reading.back() = false;
    pump([] { return false; }, 500);
    const long before = memoryKb(station.processId());
    const AlarmRun seven = alarmsAtFiftyPerSecond(textPort, clients, reading, seconds, sequence, clock);
    printRun("4. the same with one of the eight never reading, the other seven:", seven);
    std::printf("    server resident memory %ld kB before, %ld kB after (the unread answers stay below the "
                "64 MiB a client may leave unread)\n",
                before, memoryKb(station.processId()));
    //    The client that does not read keeps asking for all events: its
    //    requests wait until it takes its answers, and what waits for it
    //    stays bounded.
    int asked = 0;
    while (stuck.connected() && asked < 100) {
        stuck.send(StationMessage::ALLEVENTS);
        ++asked;
        pump([] { return false; }, 50);
    }
    pump([] { return false; }, 1000);
    std::printf("    the client that never reads, asking %d more times for all events: %s; server resident "
                "memory %ld kB, peak %ld kB\n",
                asked, stuck.connected() ? "its requests wait for it to read" : "dropped by the server",
                memoryKb(station.processId()), memoryKb(station.processId(), "VmHWM:"));
    // It leaves, and its slot is free for the client station of step 5.
    clients.pop_back();

    // 5. One client station's full join, once the server is quiet again.
    pump([] { return false; }, 1000);
    std::vector<double> totals;
    JoinFigures last;
    double longest = 0;
    bool joinedAll = true;
    for (int round = 0; round < 5; ++round) {
        JoinFigures f;
        joinedAll = clientJoin(networkPort, f) && joinedAll;
        totals.push_back(f.totalMs);
        longest = std::max(longest, f.longestRequestMs);
        last = f;
        pump([] { return false; }, 200);
    }
    std::printf("\n5. one client station's full join (%zu alarms, %zu objects; 5 rounds):\n"
                "    %s; connect to filled lists: median %.0f ms, max %.0f ms (target < 2000 ms)\n"
                "    last round: connect %.1f ms, version %.1f ms, settings %.1f ms, tree and translations %.0f ms, "
                "all alarms into %zu rows %.0f ms\n"
                "    longest single request %.0f ms (target <= %d ms, half of NetworkTimeout)\n",
                last.alarms, last.objects, joinedAll ? "every round joined" : "A ROUND DID NOT JOIN",
                percentile(totals, 0.5), *std::max_element(totals.begin(), totals.end()), last.connectMs,
                last.versionMs, last.settingsMs, last.initialDataMs, last.rows, last.allEventsMs, longest,
                5000 / 2);

    // 6. A receiver's records while valid logins arrive as fast as the server
    //    answers them; the eight clients of the steps before leave, so the
    //    login clients find free slots.
    clients.clear();
    pump([] { return false; }, 1000);
    std::printf("\n6. a Sur-Gard receiver's records, one every 50 ms, each waiting for its ACK:\n");
    std::fflush(stdout);
    const std::vector<double> quiet = receiverRecords(surGardPort, seconds, [] {});
    printAcks("no login under way", quiet);
    for (const int clients : {1, kClients}) {
        LoginFlood flood(networkPort, clients);
        QElapsedTimer loginRun;
        loginRun.start();
        const std::vector<double> busy = receiverRecords(surGardPort, seconds, [&] { flood.keepComing(); });
        char title[120];
        std::snprintf(title, sizeof title, "valid hashed logins as fast as answered, %zu client(s) from as many addresses",
                      flood.clients());
        printAcks(title, busy);
        std::printf("      %d logins answered (%d accepted) in %.1f s (each address: %d at once, then one a second)\n",
                    flood.answered, flood.accepted, double(loginRun.elapsed()) / 1000, LoginThrottle::Burst);
        pump([] { return false; }, 500);
    }

    station.terminate();
    station.waitForFinished(10000);
    return joinedAll ? 0 : 1;
}

} // namespace
