#pragma once
// Client stations asking much of the server: file lists with long patterns,
// the initial data at a million objects and all alarms at a million stored.
#include "LongJobsSupport.h"

namespace {

void addWildcardRow(std::vector<Row>& all)
{
    // The server's port for the client asking SCANFORFILES.
    static quint16 networkPort = 0;
    static QTcpSocket* client = nullptr;
    all.push_back(Row{
        "wildcard", kWildcardCapSeconds,
        [](Run& run) {
            networkPort = freeTcpPort();
            writeFile(run.data + "Maps/" + std::string(34, 'A') + ".bmp", "BM");
            return "[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(networkPort) + "\r\n";
        },
        {},
        [](Run&) {
            delete client;
            client = new QTcpSocket;
            client->connectToHost(QHostAddress::LocalHost, networkPort);
            client->waitForConnected(5000);
            std::string pattern = "Maps/";
            for (int i = 0; i < 19; ++i)
                pattern += "*?";
            pattern += "X";
            const std::string frame = EncodeFrame(StationMessage::SCANFORFILES, EncodeString16(pattern));
            client->write(frame.data(), qint64(frame.size()));
            client->flush();
        },
        {},
        [](Run&) {
            client->waitForReadyRead(0);
            const QByteArray got = client->peek(1);
            return !got.isEmpty() && got[0] == char(StationMessage::SCANFORFILES);
        },
        {}});
}

// Client stations that ask the server one request at once, and read its
// answer to its end (CLOSEPENDING): the trigger and the end of a row.
struct AskingClients {
    quint16 networkPort = 0;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<FrameCutter> answers;
    std::vector<bool> answered;

    void ask(int count, int type)
    {
        clients.clear();
        answers.assign(size_t(count), FrameCutter());
        answered.assign(size_t(count), false);
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, networkPort);
        }
        const std::string frame = EncodeFrame(type, {});
        for (auto& c : clients) {
            c->waitForConnected(5000);
            c->write(frame.data(), qint64(frame.size()));
            c->flush();
        }
    }
    bool allAnswered()
    {
        for (size_t i = 0; i < clients.size(); ++i) {
            clients[i]->waitForReadyRead(0);
            const QByteArray got = clients[i]->readAll();
            answers[i].Append(std::string_view(got.constData(), size_t(got.size())));
            FrameCutter::Frame frame;
            while (answers[i].Next(frame) == FrameCutter::Result::Complete)
                answered[i] = answered[i] || frame.Type == StationMessage::CLOSEPENDING;
        }
        return !clients.empty() && std::all_of(answered.begin(), answered.end(), [](bool a) { return a; });
    }
    std::string networkSettings()
    {
        networkPort = freeTcpPort();
        return "[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(networkPort) + "\r\n";
    }
};

void addInitialDataRow(std::vector<Row>& all)
{
    // Eight client stations ask for the initial data at once, at 1,000,000
    // objects in 31 translations (a message carries at most 32,767 objects
    // of a translation): the answer, some 100 MB, is made once for all of
    // them.
    static AskingClients asking;
    all.push_back(Row{
        "initialdata1m", kJobCapSeconds,
        [](Run& run) {
            constexpr int kTranslations = 31;
            constexpr int kEach = 1000000 / kTranslations + 1;
            std::string names;
            for (int t = 0; t < kTranslations; ++t) {
                const std::string name = t == 0 ? "Panels" : "Panels" + std::to_string(t);
                writeFile(run.data + "Settings/" + name + ".IDCode", objectsFile(kEach, "60"));
                if (t > 0)
                    names += (names.empty() ? "" : ",") + name;
            }
            writeFile(run.data + "Settings/PortObjects.ini",
                      portIni("TCPS", 13, "PortNumber=" + std::to_string(freeTcpPort()) + "\r\n",
                              "ContactID=" + names + "\r\n"));
            return asking.networkSettings();
        },
        {},
        [](Run&) { asking.ask(8, StationMessage::INITIALDATA); },
        {},
        [](Run&) { return asking.allAnswered(); },
        [](Run& run) { return secondsSince(run.triggeredAt) > 0.2; }});
    // Two client stations ask for all alarms at once, at 1,000,000 stored
    // alarms loaded by the start (the start's end is waited for): the
    // answer, some 200 MB, is made once for both, a slice at a time.
    all.push_back(Row{
        "allevents1m", kMillionCapSeconds,
        [](Run& run) {
            writeAlarms(run.data, 1000000, 0);
            run.extraEnv["ORVANE_DUMP_SETTINGS"] = QString::fromStdString(run.data + "started.dump");
            run.startCapSeconds = 900;
            return "MaxAlarms=1000000\r\nMaxTestAlarms=1000000\r\n" + asking.networkSettings();
        },
        {},
        [](Run&) { asking.ask(2, StationMessage::ALLEVENTS); },
        [](Run& run) { return exists(run.data + "started.dump"); },
        [](Run&) { return asking.allAnswered(); },
        [](Run& run) { return secondsSince(run.triggeredAt) > 0.2; },
        {},
        {},
        10});
}

} // namespace
