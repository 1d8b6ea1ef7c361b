// Figures of the alarm store and the translations: stored alarm files
// loaded per second, the ordering of 210,000 and 1,000,000 stored alarms
// at a start (inserted one by one against ordered at once), objects loaded per second from a large .IDCode file,
// the time of a reload pass with nothing changed, and an ID code lookup.
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/EventStore.h"
#include "alarms/store/EventStoreOrder.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/Station.h"
#include "app/TranslationReload.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

void WriteAlarmFiles(int count)
{
    std::mt19937 rng(1);
    const double base = Now() - 5;
    for (int i = 0; i < count; ++i) {
        cAlarm a;
        a.m_FilePointer = int32_t(i) * 997;  // distinct numbers spread over the range
        a.m_TimeStamp = base + double(rng() % 400000) / 100000.0;
        a.m_ArrivedTime = a.m_TimeStamp;
        a.m_AlarmCode = "123456" + std::to_string(i);
        a.m_AlarmCodeToStore = a.m_AlarmCode;
        a.m_ProtocolType = "Robofon";
        a.m_TranslatedPrio = std::to_string(i % 9);
        a.m_TranslatedTypeCode = "Burglary alarm";
        a.m_TranslatedIDCode = "Object number " + std::to_string(i);
        a.m_TranslationFile = "Customers";
        a.m_IdCode = std::to_string(i);
        a.m_PortDescription = "Receiver 1";
        a.m_Status = int16_t(i % 6);
        // Set-up only: written without the store's sync per file.
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        QFile f(QString::fromStdString(EventFilePath(a.m_FilePointer)));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes.data(), qint64(bytes.size()));
    }
}

std::string IdCodeFile(int objects)
{
    std::string text = "FORMAT=1,6,7,1,8,2\r\nPADDING=6,48\r\n";
    text.reserve(size_t(objects) * 80);
    for (int i = 0; i < objects; ++i) {
        const std::string id = std::to_string(100000 + i);
        text += id;
        if (i % 10 == 0)
            text += "/07011" + std::to_string(i);
        text += ";Object " + id + ";" + (i % 3 == 0 ? "60" : i % 3 == 1 ? "08:00,12:00-14:00" : "")
                + ";map.bmp/10/20;;;Customer " + std::to_string(i % 500) + ";1;0;;"
                + (i % 4 == 0 ? "1440" : "") + ";\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string data = dir.path().toStdString() + "/";
    MakeDir(data + "Data/Events");
    MakeDir(data + "Settings");
    MakeDir(data + "LogFiles");
    ScopedStation st(data);
    Station& s = st.get();
    s.MaxAlarms = 20000;
    s.MaxTestAlarms = 20000;
    s.StartupComplete = true;

    // ---- alarm files -----------------------------------------------------
    const int alarmFiles = 10000;
    WriteAlarmFiles(alarmFiles);
    const int onDisk = int(ListFiles(data + "Data/Events", "A???????.EVE").size());
    auto start = Clock::now();
    LoadEventStore();
    double took = secondsSince(start);
    std::printf("alarm files loaded:        %d files in %.3f s = %.0f files/s (%zu alarms)\n", onDisk, took,
                onDisk / took, s.AlarmCollection.size());

    // The order of the stored alarms at a start, as a flood leaves them: the
    // listing in no order of time, 6,000 alarms a second, one in a hundred a
    // test alarm; each inserted in turn at its sorted place, and ordered at
    // once as the load orders them (no limits: nothing trimmed in either).
    {
        const auto orderRow = [](int count, bool oneByOne) {
            std::vector<double> times(size_t(count), 0);
            std::vector<char> tests(size_t(count), 0);
            for (int i = 0; i < count; ++i) {
                const int64_t n = (int64_t(i) * 7919 + 12345) % 10000000;  // the listing by file number
                times[size_t(i)] = 45000 + double(n / 6000) / 86400.0;
                tests[size_t(i)] = n % 100 == 0;
            }
            const auto begin = Clock::now();
            size_t kept = 0;
            if (oneByOne) {
                std::vector<std::shared_ptr<cAlarm>> all;
                for (int i = 0; i < count; ++i) {
                    auto a = std::make_shared<cAlarm>();
                    a->m_TimeStamp = times[size_t(i)];
                    InsertAlarmSorted(all, a, 0);
                }
                kept = all.size();
            } else {
                kept = OrderLoadedAlarms(times, tests, 0, 0).kept.size();
            }
            std::printf("stored alarms ordered:     %d alarms %s in %.3f s (%zu kept)\n", count,
                        oneByOne ? "inserted one by one" : "ordered at once", secondsSince(begin), kept);
        };
        orderRow(210000, true);
        orderRow(210000, false);
        orderRow(1000000, false);
    }

    // One alarm rewritten after a change (temporary file, sync, rename).
    {
        const auto& a = s.AlarmCollection.at(0);
        const int rewrites = 50;
        start = Clock::now();
        for (int i = 0; i < rewrites; ++i) {
            a->m_SentToNimbus = int16_t(-(i % 2));
            a->UpdateToDisk(OLDEVENT);
        }
        took = secondsSince(start);
        std::printf("alarm file rewrite:        %.2f ms per UpdateToDisk\n", took * 1e3 / rewrites);
    }

    // ---- a 100,000-object translation -----------------------------------
    const int objects = 100000;
    WriteFileAtomic(data + "Settings/Big.IDCode", IdCodeFile(objects));
    WriteFileAtomic(data + "Settings/Big.TypeCode", "100;1;Burglary;\r\n200;2;Fire;\r\n");
    WriteFileAtomic(data + "Settings/Port1.ini", "[General]\r\nPortType=1\r\n[Translate]\r\nOrvane=Big\r\n");
    auto port = std::make_shared<cPort>();
    port->m_PortName = "Port1";
    port->m_PortDescription = "Receiver 1";
    s.PortCollection.push_back(port);

    start = Clock::now();
    RebuildTranslationTree(true);
    took = secondsSince(start);
    const auto t = s.TranslationCollection.at(0);
    std::printf("objects loaded:            %zu objects in %.3f s = %.0f objects/s\n", t->m_IdCodes.size(), took,
                double(t->m_IdCodes.size()) / took);

    start = Clock::now();
    RebuildTranslationTree(true);
    took = secondsSince(start);
    std::printf("reload, nothing changed:   %.3f s for %zu objects\n", took, t->m_IdCodes.size());

    // ---- lookups -----------------------------------------------------------
    std::mt19937 rng(3);
    const int lookups = 2000000;
    std::vector<std::string> ids;
    for (int i = 0; i < 4096; ++i)
        ids.push_back(std::to_string(100000 + int(rng() % (objects + objects / 10))));
    size_t found = 0;
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        found += t->PositionsWithIdCodeKey(t->IdCodeKey(ids[size_t(i) & 4095])).size();
    took = secondsSince(start);
    std::printf("ID code lookup:            %.3f us per lookup (%zu of %d found)\n", took * 1e6 / lookups, found,
                lookups);
    return 0;
}
