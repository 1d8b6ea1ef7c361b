// The whole station under load: the real orvane program runs headless
// (/RunAsService) on a fresh data folder with the default settings, a
// Sur-Gard TCP server port and the paging link; a paging reader stays
// connected, so every alarm is stored, written to the day file and sent on
// the paging link. One TCP connection sends Contact ID records, each as soon
// as the ACK of the one before has come back, from 3,000 objects with alive
// tests in turn, so the objects' last-events file is rewritten every second.
//
// Prints records per second, the median and 99th-percentile time from
// record to ACK, and the station's resident memory every few seconds and at
// the end (flat once the alarm lists hold their limit of alarms).
//
// Then the paging reader stops reading, and 8 MB of Contact ID records go
// out (eight, each nearly as long as a port keeps) with an ordinary one right
// behind them: prints the time from the last byte sent to the ordinary
// record's ACK (and to the first of the long ones'), a few times.
//
// Usage: bench_station [seconds] (default 20)
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace orvane::bench;

namespace {

// Objects of the translation, each one sending in turn.
constexpr int kObjects = 3000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString program = builtProgram();
    if (program.isEmpty())
        return 1;

    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(data + "Settings"));
    const quint16 receiverPort = freeTcpPort();
    const quint16 pagingPort = freeTcpPort();
    // Default settings apart from the language and the paging link.
    writeFile(data + "Settings/Orvane.INI",
              "[General]\r\nLanguage=001\r\n[Nimbus]\r\nPort=" + std::to_string(pagingPort) + "\r\n");
    writeFile(data + "Settings/PortSurGard.ini",
              "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=13\r\nPortNumber=" +
                  std::to_string(receiverPort) + "\r\n[Translate]\r\nContactID=Panels\r\n");
    // Every object has an alive test, so each record changes its object's
    // state and the station rewrites the objects' last-events file every
    // second, up to one line per object heard.
    std::string objects = "FORMAT=1,4,7,1,8,3,11,2,13,3\r\n";
    for (int account = 1000; account < 1000 + kObjects; ++account)
        objects += std::to_string(account) + ";Object " + std::to_string(account) + ";60;;;;;;;;\r\n";
    writeFile(data + "Settings/Panels.IDCode", objects);
    writeFile(data + "Settings/Panels.TypeCode", "");
    writeFile(data + "Settings/Panels.DataCode", "[Event]\r\n130=Burglary;Z;1\r\n110=Fire alarm;Z;1\r\n");

    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }

    QTcpSocket pager;
    QTcpSocket receiver;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        if (pager.state() != QAbstractSocket::ConnectedState) {
            pager.abort();
            pager.connectToHost(QHostAddress::LocalHost, pagingPort);
            pager.waitForConnected(200);
        }
        receiver.abort();
        receiver.connectToHost(QHostAddress::LocalHost, receiverPort);
        if (receiver.waitForConnected(200) && pager.state() == QAbstractSocket::ConnectedState)
            break;
        QThread::msleep(100);
    }
    if (receiver.state() != QAbstractSocket::ConnectedState) {
        std::fprintf(stderr, "the receiver port did not open\n");
        station.kill();
        return 1;
    }
    QThread::msleep(300);  // the paging connection is accepted

    std::vector<double> latencyMs;
    latencyMs.reserve(200000);
    long records = 0, naks = 0, pagedBytes = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextReport = start + std::chrono::seconds(2);
    std::printf("%6s %9s %10s\n", "time s", "records", "RSS kB");
    while (Clock::now() < end && station.state() == QProcess::Running) {
        // Accounts, events and zones vary, so alarms are distinct objects.
        const int account = 1000 + int(records % kObjects);
        const int zone = int(records / kObjects % 1000);
        char rec[32];
        std::snprintf(rec, sizeof rec, "5011 18%04dE%s01%03d\x14", account, records % 2 ? "110" : "130", zone);
        const auto sent = Clock::now();
        receiver.write(rec);
        receiver.flush();
        std::string reply;
        while (reply.empty() && receiver.waitForReadyRead(5000))
            reply = receiver.readAll().toStdString();
        if (reply.empty()) {
            std::fprintf(stderr, "no answer to record %ld\n", records);
            break;
        }
        latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        if (reply[0] != 0x06)
            ++naks;
        ++records;
        // Keep the paging link drained, as a paging system would.
        if (pager.waitForReadyRead(0))
            pagedBytes += pager.readAll().size();
        if (Clock::now() >= nextReport) {
            std::printf("%6.0f %9ld %10ld\n", std::chrono::duration<double>(Clock::now() - start).count(), records,
                        memoryKb(station.processId()));
            std::fflush(stdout);
            nextReport += std::chrono::seconds(2);
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long rss = memoryKb(station.processId());
    while (pager.waitForReadyRead(200))
        pagedBytes += pager.readAll().size();

    std::printf("records:            %ld in %.1f s (%ld not acknowledged)\n", records, elapsed, naks);
    std::printf("records per second: %.0f\n", double(records) / elapsed);
    std::printf("record to ACK:      p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(latencyMs, 0.50),
                percentile(latencyMs, 0.99), latencyMs.empty() ? 0.0 : *std::max_element(latencyMs.begin(), latencyMs.end()));
    std::printf("paging link:        %ld bytes received\n", pagedBytes);
    std::printf("resident memory:    %ld kB at the end\n", rss);

    // The paging system stops reading.
    pager.setReadBufferSize(1);
    std::string longRecords;
    for (char digit = '1'; digit <= '8'; ++digit)
        longRecords += "5011 18" + std::string(1024 * 1024 - 64, digit) + "E13001015\x14";
    for (int round = 1; round <= 3 && station.state() == QProcess::Running; ++round) {
        char ordinary[32];
        std::snprintf(ordinary, sizeof ordinary, "5011 18%04dE13001%03d\x14", 1000 + round, round);
        receiver.write(QByteArray::fromStdString(longRecords + ordinary));
        while (receiver.bytesToWrite() > 0 && receiver.waitForBytesWritten(60000)) {
        }
        const auto sent = Clock::now();
        std::string answers;
        double firstMs = -1;
        while (answers.size() < 9 && receiver.waitForReadyRead(60000)) {
            answers += receiver.readAll().toStdString();
            if (firstMs < 0)
                firstMs = ms(Clock::now() - sent);
        }
        if (answers.size() < 9) {
            std::fprintf(stderr, "no answer to the records behind the 8 MB\n");
            break;
        }
        std::printf("behind 8 MB:        ordinary record's ACK after %.1f ms (the first long one's after %.1f ms)%s\n",
                    ms(Clock::now() - sent), firstMs, answers == std::string(9, '\x06') ? "" : ", not all acknowledged");
    }

    station.terminate();
    station.waitForFinished(10000);
    return 0;
}
