#pragma once
// Client stations asking much of the server: file lists with long patterns
// and the initial data at a million objects.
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

void addInitialDataRow(std::vector<Row>& all)
{
    // The server's port for the eight clients.
    static quint16 networkPort = 0;
    // Eight client stations ask for the initial data at once, at 1,000,000
    // objects in 31 translations (a message carries at most 32,767 objects
    // of a translation): the answer, some 100 MB, is made once for all of
    // them.
    static std::vector<std::unique_ptr<QTcpSocket>> clients;
    static std::vector<FrameCutter> answers;
    static std::vector<bool> answered;
    all.push_back(Row{
        "initialdata1m", kJobCapSeconds,
        [](Run& run) {
            networkPort = freeTcpPort();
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
            return "[NetWork]\r\nClientAddresses=127.0.0.1\r\nNetworkPort=" + std::to_string(networkPort) + "\r\n";
        },
        {},
        [](Run&) {
            clients.clear();
            answers.assign(8, FrameCutter());
            answered.assign(8, false);
            for (int i = 0; i < 8; ++i) {
                clients.push_back(std::make_unique<QTcpSocket>());
                clients.back()->connectToHost(QHostAddress::LocalHost, networkPort);
            }
            const std::string frame = EncodeFrame(StationMessage::INITIALDATA, {});
            for (auto& c : clients) {
                c->waitForConnected(5000);
                c->write(frame.data(), qint64(frame.size()));
                c->flush();
            }
        },
        {},
        [](Run&) {
            // Every client has the answer to its end (CLOSEPENDING).
            for (size_t i = 0; i < clients.size(); ++i) {
                clients[i]->waitForReadyRead(0);
                const QByteArray got = clients[i]->readAll();
                answers[i].Append(std::string_view(got.constData(), size_t(got.size())));
                FrameCutter::Frame frame;
                while (answers[i].Next(frame) == FrameCutter::Result::Complete)
                    answered[i] = answered[i] || frame.Type == StationMessage::CLOSEPENDING;
            }
            return !clients.empty() && std::all_of(answered.begin(), answered.end(), [](bool a) { return a; });
        },
        [](Run& run) { return secondsSince(run.triggeredAt) > 0.2; }});
}

} // namespace
