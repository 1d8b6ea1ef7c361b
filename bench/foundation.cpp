// Figures of the foundation: language-text lookups per second over a
// 5,000-entry language file, system-log lines written per second, and
// expansions per second of the default alarm day-file template.
#include "BenchSupport.h"

#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>

using namespace orvane;
using namespace orvane::bench;

// Measures three foundation paths one after another on a station with temporary data and program
// folders: language lookups, log lines and template expansions. The language file and the INI that
// selects it are written first, since the lookups need them loaded; a failed load ends the program
// with 1. Each block divides the time of its whole loop by the rounds, giving a mean and not the
// spread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    QTemporaryDir program;
    ScopedStation st(data.path().toStdString() + "/", program.path().toStdString() + "/");

    // A language file of 5,000 entries with ids spread like a real one.
    {
        // Both streams close at the end of this block, which puts their contents on disk before
        // LoadLanguageFile reads them.
        std::ofstream f(st->ProgramPath + "OX_Lang.001", std::ios::binary);
        f << "0=English\r\n";
        // Entry 0 and these 4,999 make 5,000, with ids from 103 to 15097 in steps of 3.
        for (int i = 1; i < 5000; ++i)
            f << (100 + i * 3) << "=Language text number " << i << " of the benchmark file\r\n";
        MakeDir(st->DataPath + "Settings");
        std::ofstream ini(st->DataPath + "Settings/Orvane.INI", std::ios::binary);
        ini << "[General]\r\nLanguage=001\r\n";
    }
    if (!LoadLanguageFile()) {
        std::puts("language file did not load");
        return 1;
    }
    {
        const int rounds = 5000000;
        // The sizes are summed and the sum decides what is printed, so the compiler cannot drop
        // the lookups as unused.
        size_t sink = 0;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            sink += GetLanguageText(100 + (i % 5000) * 3).size();
        const double s = secondsSince(start);
        std::printf("Language-text lookup (%zu entries): %.3f us, %.0f per second (target < 1 us)%s\n",
                    st->Language->size(), s * 1e6 / rounds, rounds / s, sink ? "" : " ");
    }

    // System-log lines: list row, day-file append (read-only between writes).
    {
        MakeDir(st->DataPath + "LogFiles");
        const int rounds = 100000;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            WriteLog("Port PORT1: 'Receiver 1' opened, line number " + std::to_string(i), LogNormal, LogKind::Station);
        const double s = secondsSince(start);
        std::printf("WriteLog: %.2f us per line, %.0f lines per second (target >= 20,000)\n", s * 1e6 / rounds,
                    rounds / s);
    }

    // The default alarm day-file template with the regional formats.
    {
        cAlarm a;
        // Month, day, hour, minute and second are all single digits, so any zero padding in the
        // formats is exercised.
        a.m_TimeStamp = DateSerial(2024, 3, 5) + TimeSerial(14, 7, 9);
        a.m_ProtocolType = "Robofon";
        a.m_TranslatedPrio = "3";
        a.m_TranslatedIDCode = "Bank Street 5, entrance B";
        a.m_TranslatedTypeCode = "Burglary alarm";
        a.m_AlarmCodeToStore = "123456 E130 Zone 3";
        a.m_Originator = "+46701234567";
        const int rounds = 200000;
        size_t sink = 0;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            sink += FormatAlarmTemplate(st->AlarmFileFormat, st->AlarmDateFormat, st->AlarmTimeFormat, a, false).size();
        const double s = secondsSince(start);
        std::printf("Day-file template expansion: %.2f us, %.0f per second (target < 10 us)%s\n", s * 1e6 / rounds,
                    rounds / s, sink ? "" : " ");
    }
    return 0;
}
