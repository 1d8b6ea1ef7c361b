#pragma once
// A start with a modem that never answers ahead of a receiver.
#include "NetworkSupport.h"

namespace {

// From the program's start to the ACK of a Sur-Gard heartbeat sent as soon
// as the port takes the connection; -1 when none came within a minute and a
// half.
double startToFirstAck(const QString& program, const QString& dataFolder, quint16 surGardPort)
{
    QProcess station;
    QElapsedTimer clock;
    clock.start();
    if (!startHeadlessStation(station, program, dataFolder))
        return -1;
    double ackMs = -1;
    while (ackMs < 0 && clock.elapsed() < 90000) {
        const int fd = connectedTo(surGardPort);
        if (fd < 0) {
            QThread::msleep(5);
            continue;
        }
        const std::string heartbeat = std::string("1011           @") + '\x14';
        ::send(fd, heartbeat.data(), heartbeat.size(), MSG_NOSIGNAL);
        pollfd in{fd, POLLIN, 0};
        char answer = 0;
        if (::poll(&in, 1, int(std::max<qint64>(0, 90000 - clock.elapsed()))) > 0 && ::recv(fd, &answer, 1, 0) == 1 &&
            answer == '\x06')
            ackMs = double(clock.nsecsElapsed()) / 1e6;
        ::close(fd);
    }
    station.terminate();
    station.waitForFinished(10000);
    return ackMs;
}

int silentModemStart(const QString& program)
{
    std::printf("\n12. a start with a GSM modem that never answers listed ahead of a Sur-Gard port (the modem's "
                "settings by default: 10 s a command, set-up and SIM poll at the first tick):\n");
    std::fflush(stdout);
    int failed = 0;
    for (const bool withModem : {false, true}) {
        QTemporaryDir dataDir;
        const std::string data = dataDir.path().toStdString() + "/";
        const quint16 surGardPort = freeTcpPort();
        buildDataFolder(data, freeTcpPort(), freeUdpPort(), surGardPort, 100, 100);
        // The modem: a pseudo-terminal whose far end nobody reads or answers.
        int master = -1, slave = -1;
        char device[256] = {};
        if (withModem) {
            termios raw{};
            cfmakeraw(&raw);
            if (::openpty(&master, &slave, device, &raw, nullptr) != 0) {
                std::printf("    no pseudo-terminal for the modem\n");
                return 1;
            }
            std::string ini;
            ReadWholeFile(data + "Settings/Orvane.INI", ini);
            WriteFileAtomic(data + "Settings/Orvane.INI", ini + "[SerialDevices]\r\nCOM5=" + device + "\r\n");
            // Ports are made in the order of their files' names.
            WriteFileAtomic(data + "Settings/PortAModem.ini",
                            "[General]\r\nPortType=RS232\r\nPortNumber=5\r\nPortSetting=9600,N,8,1\r\n"
                            "MessageFormat=3\r\nPortDescription=Modem\r\n");
        }
        const double ms = startToFirstAck(program, dataDir.path(), surGardPort);
        if (master >= 0) {
            ::close(master);
            ::close(slave);
        }
        if (ms < 0)
            ++failed;
        std::printf("    %-40s start to the first ACK: %s%.0f ms%s\n",
                    withModem ? "with the silent modem ahead of it" : "without a modem", ms < 0 ? "NO ACK in " : "",
                    ms < 0 ? 90000.0 : ms, withModem ? " (target < 2000 ms)" : "");
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}

} // namespace
