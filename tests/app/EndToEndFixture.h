#pragma once
// The real program, started headless on a copy of the example data folder
// and watched from outside only, with the example's silent objects made
// quick to miss.
#include "ExampleStation.h"
#include "ports/GsmModem.h"
#include "ports/HttpQueueServer.h"
#include "ports/Pop3Dovecot.h"

#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::test {

class EndToEnd : public ExampleStationTest {
protected:
    // Object 4712 of the example must be heard every 3 (seconds, with
    // /SPEEDUPALIVETEST) instead of 60.
    void hearObject4712EveryThreeSeconds() const
    {
        std::string idCodes;
        ASSERT_TRUE(ReadWholeFile(data + "Settings/Textsenders.IDCode", idCodes));
        const size_t at = idCodes.find("4712;Care home, room 14;60;");
        ASSERT_NE(at, std::string::npos);
        idCodes.replace(at, 27, "4712;Care home, room 14;3;");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Textsenders.IDCode", idCodes));
    }
    // A second object, 4713, after 4712 and also to be heard every 3, never
    // heard so far. A pass looks at the objects in their order, so a pass
    // that reports 4713 missing has looked at 4712 before: its alarm is
    // the end of a pass that would have reported 4712 again, the thing a
    // check of "reported once" waits for (a pause would check nothing on a
    // slow machine).
    void addObject4713HeardEveryThreeSeconds() const
    {
        std::string idCodes;
        ASSERT_TRUE(ReadWholeFile(data + "Settings/Textsenders.IDCode", idCodes));
        const size_t at = idCodes.find("4712;Care home, room 14;");
        ASSERT_NE(at, std::string::npos);
        const size_t end = idCodes.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        idCodes.insert(end + 2, "4713;Care home, room 15;3;;;;Customer 400;;;;\r\n");
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/Textsenders.IDCode", idCodes));
    }
    static std::string stamp(const QDateTime& t) { return t.toString("yyyyMMddHHmmss").toStdString(); }
    // How often a silent object of the example (4712 unless said) has been
    // reported missing.
    size_t missingAlarms(const std::string& object = "4712") const
    {
        size_t n = 0;
        for (const auto& s : storedAlarms())
            n += s.alarm.m_AlarmCodeToStore == object + "999";
        return n;
    }
};

} // namespace orvane::test
