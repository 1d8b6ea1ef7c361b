/*
 * Runs the station headless on a temporary data folder and plays a Sur-Gard receiver on loopback
 * that sends one large record at a time, the next only once the wait for an answer ends. Resident
 * memory is read before the first record and after the last, and the folder of waiting records is
 * added up while the station still runs. The figures are printed against their targets, but the
 * result depends only on whether each record got an answer.
 */
#pragma once
// Sur-Gard SIA records waiting for their text block: the disk and memory
// they take.
#include "NetworkSupport.h"

namespace {

// Sur-Gard SIA records that wait for their text block, from 300 accounts,
// each record 900 KB long: the folder of waiting records and the station's
// resident memory afterwards (targets: under 64 MB on disk, memory growth
// under 150 MB), and how many records were acknowledged.
int waitingSiaRecords(const QString& program)
{
    constexpr int kRecords = 300;
    // 300 records of 921,600 bytes come to about 264 MB, so the 64 MB disk target cannot be met by
    // keeping them all in full.
    constexpr size_t kRecordBytes = 900 * 1024;
    QTemporaryDir dataDir;
    const std::string data = dataDir.path().toStdString() + "/";
    const quint16 surGardPort = freeTcpPort();
    QDir().mkpath(QString::fromStdString(data + "Settings"));
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[General]\r\nLanguage=001\r\nWaitForMLR2SIAASCIIBlockTimeout=3600\r\n");
    WriteFileAtomic(data + "Settings/PortSurGard.ini",
                    "[General]\r\nPortType=TCPS\r\nPortNumber=" + std::to_string(surGardPort) +
                        "\r\nBindSocketToAddress=127.0.0.1\r\nMessageFormat=13\r\nPortDescription=Sur-Gard\r\n");
    QProcess station;
    if (!startHeadlessStation(station, program, dataDir.path())) {
        std::fprintf(stderr, "the station for the waiting SIA records did not start\n");
        return 1;
    }
    QTcpSocket receiver;
    // The port may not be listening yet, so the connection is tried up to 100 times; abort()
    // returns the socket to the unconnected state that connectToHost needs.
    for (int attempt = 0; attempt < 100 && receiver.state() != QAbstractSocket::ConnectedState; ++attempt) {
        receiver.abort();
        receiver.connectToHost(QHostAddress::LocalHost, surGardPort);
        if (!receiver.waitForConnected(1000))
            QThread::msleep(100);
    }
    pump([] { return false; }, 1000);
    const long before = memoryKb(station.processId());
    int acked = 0, answered = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRecords; ++i) {
        std::string record = "S011[#" + std::to_string(100000 + i) + "|NBA01^";
        // The 3 leaves room for "^]" and the closing 0x14: 19 bytes of head, 921,578 of filler and
        // 3 of tail make exactly 921,600.
        record += std::string(kRecordBytes - record.size() - 3, 'x');
        record += "^]";
        record += char(0x14);
        receiver.write(record.data(), qint64(record.size()));
        std::string answer;
        pump([&] {
            answer += receiver.readAll().toStdString();
            // A lost connection ends the wait at once, so the remaining records do not each take
            // 60 s.
            return !answer.empty() || receiver.state() != QAbstractSocket::ConnectedState;
        }, 60000);
        answered += !answer.empty();
        // Only a lone 0x06 counts as an ACK; other bytes count as answered only.
        acked += answer == std::string(1, char(0x06));
    }
    const double seconds = double(clock.elapsed()) / 1000;
    pump([] { return false; }, 1000);
    const long after = memoryKb(station.processId());
    qint64 folder = 0;
    int files = 0;
    for (const QFileInfo& f : QDir(QString::fromStdString(data + "Data/WaitingSIARecords")).entryInfoList(QDir::Files)) {
        folder += f.size();
        ++files;
    }
    std::printf("\n10. %d Sur-Gard SIA records of 900 KB from as many accounts, waiting for their text switched on, "
                "in %.1f s: %d answered, %d ACK\n"
                "    Data/WaitingSIARecords: %d files, %.1f MB (target < 64 MB); resident memory %ld kB before, "
                "%ld kB after, growth %.1f MB (target < 150 MB)\n",
                kRecords, seconds, answered, acked, files, double(folder) / 1048576.0, before, after,
                double(after - before) / 1024.0);
    station.terminate();
    station.waitForFinished(10000);
    return answered == kRecords ? 0 : 1;
}

} // namespace
