#pragma once
// Receiver ports and drop files taking in much at once: long records,
// many lines, many datagrams, held and waiting records.
#include "LongJobsSupport.h"

namespace {

void addSiaRow(std::vector<Row>& all)
{
    static quint16 siaPort = 0;
    static QTcpSocket* sender = nullptr;
    all.push_back(Row{
        "sia", kJobCapSeconds,
        [](Run& run) {
            siaPort = freeTcpPort();
            writeFile(run.data + "Settings/PortSia.ini",
                      portIni("TCPS", 13, "PortNumber=" + std::to_string(siaPort) + "\r\n", "SIA=Panels\r\n"));
            return std::string();
        },
        {},
        [](Run&) {
            delete sender;
            sender = new QTcpSocket;
            sender->connectToHost(QHostAddress::LocalHost, siaPort);
            sender->waitForConnected(5000);
            const std::string record = "S011[#1234|A" + std::string(1000000, 'B') + "]\x14";
            sender->write(record.data(), qint64(record.size()));
            sender->flush();
        },
        {},
        [](Run& run) {
            // Answered, and the station has done what the record brought.
            sender->waitForReadyRead(0);
            return sender->bytesAvailable() > 0 && run.quiet();
        },
        [](Run& run) {
            sender->waitForBytesWritten(0);
            return sender->bytesToWrite() == 0 && secondsSince(run.triggeredAt) > 0.3;
        }});
}

void addDropFileRows(std::vector<Row>& all)
{
    // A drop file of count lines.
    for (const int count : {10000, 1000000}) {
        all.push_back(Row{
            count == 10000 ? "dropfile" : "dropfile1m", count == 10000 ? kJobCapSeconds : kMillionCapSeconds,
            [](Run& run) {
                writeFile(run.data + "Settings/PortDrop.ini",
                          "[General]\r\nPortType=FILE\r\nMessageFormat=12\r\nReopenInterval=0\r\nPortSetting=" +
                              run.data + "Drop/events.txt\r\n[Translate]\r\nFILE=Panels\r\n");
                QDir().mkpath(QString::fromStdString(run.data + "Drop"));
                return std::string();
            },
            {},
            [count](Run& run) {
                std::string lines;
                lines.reserve(size_t(count) * 64);
                for (int i = 0; i < count; ++i)
                    lines += "|2024-03-05|14:07:09|" + std::to_string(100000 + i) + "||5|3|Door open|Terminal " +
                             std::to_string(i) + "\r\n";
                dropFile(run.data + "Drop/events.txt", lines);
            },
            {},
            [](Run& run) {
                return !exists(run.data + "Drop/events.txt") && !exists(run.data + "Drop/OrvaneFile.$$$");
            },
            [](Run& run) {
                return exists(run.data + "Drop/OrvaneFile.$$$") && exists(run.data + "Data/PortDrop.DropFileRead");
            },
            {},
            eachInputAnAlarm(size_t(count))});
    }
}

void addTextRows(std::vector<Row>& all)
{
    // A text port on TCP (a message a line) receiving count messages in one
    // write.
    static quint16 textPort = 0;
    for (const int count : {10000, 100000, 1000000}) {
        all.push_back(Row{
            count == 10000 ? "text10k" : count == 100000 ? "text100k" : "text1m",
            count < 1000000 ? kJobCapSeconds : kMillionCapSeconds,
            [](Run& run) {
                textPort = freeTcpPort();
                writeFile(run.data + "Settings/PortText.ini",
                          portIni("TCPS", 2, "PortNumber=" + std::to_string(textPort) + "\r\nWrapWithSTXETX=0\r\n",
                                  "Text=Panels\r\n"));
                return std::string();
            },
            {},
            [count](Run& run) {
                run.connectSender(textPort);
                run.sendAll(textLines(count));
            },
            {},
            [count](Run& run) {
                // What the sender's socket still holds goes out as the
                // station takes it.
                run.sender.flush();
                return alarmsToday(run) >= size_t(count);
            },
            [](Run& run) { return alarmsToday(run) >= 500; },
            {},
            eachInputAnAlarm(size_t(count))});
    }
}

void addUdpRows(std::vector<Row>& all)
{
    // A text port on UDP: one datagram of 3,500 messages, and 20,000
    // datagrams of one message each as fast as they can be sent.
    static quint16 udpPort = 0;
    auto udpPrepare = [](Run& run) {
        udpPort = freeUdpPort();
        writeFile(run.data + "Settings/PortUdp.ini",
                  portIni("UDP", 2, "PortNumber=" + std::to_string(udpPort) + "\r\nWrapWithSTXETX=0\r\n",
                          "Text=Panels\r\n"));
        return std::string();
    };
    all.push_back(Row{
        "udp3500", kJobCapSeconds, udpPrepare, {},
        [](Run&) {
            QUdpSocket udp;
            const std::string lines = textLines(3500);
            udp.writeDatagram(lines.data(), qint64(lines.size()), QHostAddress::LocalHost, udpPort);
        },
        {}, [](Run& run) { return alarmsToday(run) >= 3500; }, [](Run& run) { return alarmsToday(run) >= 200; }, {},
        eachInputAnAlarm(3500)});
    all.push_back(Row{
        "udp20k", kJobCapSeconds, udpPrepare, {},
        [](Run&) {
            QUdpSocket udp;
            for (int i = 0; i < 20000; ++i) {
                const std::string line = std::to_string(1000000 + i) + " Door\n";
                udp.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, udpPort);
            }
        },
        {}, [](Run& run) { return alarmsToday(run) >= 20000; }, [](Run& run) { return alarmsToday(run) >= 200; }, {},
        eachInputAnAlarm(20000)});
}

void addHeldRows(std::vector<Row>& all)
{
    // Reset events held for alarms that never come: object 100000 + i names
    // 200000 + i as its reset ID code, and 200000 + i sends a Contact ID
    // event, on a second Sur-Gard port. Their arrival, then their time-outs.
    constexpr int kHeld = 5000;
    static quint16 heldPort = 0;
    auto heldPrepare = [](Run& run) {
        heldPort = freeTcpPort();
        writeFile(run.data + "Settings/Panels.IDCode",
                  objectsFile(kHeld, "", [](int i) { return std::to_string(200000 + i); }));
        writeFile(run.data + "Settings/PortHeld.ini",
                  portIni("TCPS", 13, "PortNumber=" + std::to_string(heldPort) + "\r\n", "ContactID=Panels\r\n"));
        return std::string("UnAssociatedResetEventsTimeout=15\r\n");
    };
    auto heldTrigger = [](Run& run) {
        run.connectSender(heldPort);
        std::string records;
        for (int i = 0; i < kHeld; ++i)
            records += contactIdRecord(200000 + i, i);
        run.sendAll(records);
    };
    auto allHeld = [](Run& run) { return countFiles(run.data + "Data/HeldResetEvents") >= size_t(kHeld); };
    all.push_back(Row{"held5k", kJobCapSeconds, heldPrepare, {}, heldTrigger, {}, allHeld,
                      [](Run& run) { return countFiles(run.data + "Data/HeldResetEvents") >= 500; }, {},
                      [](Run& run) {
                          return std::make_pair(countFiles(run.data + "Data/HeldResetEvents"), size_t(kHeld));
                      }});
    all.push_back(Row{"heldout5k", kJobCapSeconds, heldPrepare, {}, heldTrigger, {},
                      [](Run& run) { return alarmsToday(run) >= size_t(kHeld); },
                      [](Run& run) { return alarmsToday(run) >= 200; }, allHeld, eachInputAnAlarm(kHeld)});
}

void addWaitingSiaRows(std::vector<Row>& all)
{
    // Sur-Gard SIA records waiting for their text block that never comes,
    // released together when their time is up; past the bound of waiting
    // records the rest are raised as they come.
    static quint16 waitPort = 0;
    for (const int count : {4000, 50000}) {
        all.push_back(Row{
            count == 4000 ? "siawait4k" : "siawait50k", kJobCapSeconds,
            [count](Run& run) {
                waitPort = freeTcpPort();
                writeFile(run.data + "Settings/PortWait.ini",
                          portIni("TCPS", 13, "PortNumber=" + std::to_string(waitPort) + "\r\n", "SIA=Panels\r\n"));
                // Long enough for every record to arrive before the first is due.
                return std::string("WaitForMLR2SIAASCIIBlockTimeout=") + (count > 5000 ? "90" : "20") + "\r\n";
            },
            {},
            [count](Run& run) {
                run.connectSender(waitPort);
                std::string records;
                char record[64];
                for (int i = 0; i < count; ++i) {
                    std::snprintf(record, sizeof record, "S011[#%06d|NBA01]\x14", 300000 + i);
                    records += record;
                }
                run.sendAll(records);
            },
            {},
            [count](Run& run) { return alarmsToday(run) >= size_t(count); },
            [](Run& run) { return alarmsToday(run) >= 200; },
            [count](Run& run) { return run.senderAcks() >= size_t(count); },
            eachInputAnAlarm(size_t(count))});
    }
}

} // namespace
