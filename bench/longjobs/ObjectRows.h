#pragma once
// Work over many objects: alive tests expiring together, service-mode
// imports, translation reloads and supervision passes.
#include "LongJobsSupport.h"

namespace {

void addAliveTestRow(std::vector<Row>& all)
{
    all.push_back(Row{
        "alivetests", kJobCapSeconds,
        [](Run& run) {
            // Every test started at the load expires 60 s later, all in the
            // same pass (/SPEEDUPALIVETEST counts the interval in seconds
            // and looks every second).
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, "60"));
            return std::string();
        },
        {"/SPEEDUPALIVETEST"},
        {},
        [](Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM") > 0; },
        [](Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM") >= size_t(kObjects); },
        [](Run& run) { return countLines(run.data + "AlarmFiles/" + today() + ".ALM") >= 2000; }});
}

void addImportRows(std::vector<Row>& all)
{
    // 100,000 objects and the service-mode import on.
    auto importPrepare = [](Run& run) {
        writeFile(run.data + "Settings/Panels.IDCode", objectsFile(kObjects, ""));
        return std::string("AutoExchangeServiceInfo=1\r\n");
    };
    all.push_back(Row{
        "import", kJobCapSeconds, importPrepare,
        {},
        [](Run& run) {
            std::string lines;
            for (int i = 0; i < kObjects; ++i)
                lines += std::to_string(100000 + i) + ";3;20240101000000;20991231000000\r\n";
            dropFile(run.data + "Data/Panels.ServiceIn", lines);
        },
        {},
        [](Run& run) {
            return !exists(run.data + "Data/Panels.ServiceIn") && !exists(run.data + "Data/Panels.ServiceIn$$$");
        },
        [](Run& run) {
            static auto seen = Clock::time_point();
            if (!exists(run.data + "Data/Panels.ServiceIn$$$")) {
                seen = Clock::time_point();
                return false;
            }
            if (seen == Clock::time_point())
                seen = Clock::now();
            return secondsSince(seen) > 0.3;
        }});

    all.push_back(Row{
        "import1m", kJobCapSeconds, importPrepare,
        {},
        [](Run& run) {
            std::string lines;
            lines.reserve(size_t(1000000) * 48);
            for (int i = 0; i < 1000000; ++i)
                lines += std::to_string(100000 + i % kObjects) + (i % 2 ? ";3;" : ";0;") +
                         "20240101000000;20991231000000\r\n";
            dropFile(run.data + "Data/Panels.ServiceIn", lines);
        },
        {},
        [](Run& run) {
            return !exists(run.data + "Data/Panels.ServiceIn") && !exists(run.data + "Data/Panels.ServiceIn$$$");
        },
        [](Run& run) { return exists(run.data + "Data/Panels.ServiceIn$$$") && secondsSince(run.triggeredAt) > 2; }});
}

void addReloadRows(std::vector<Row>& all)
{
    // A reload of a translation whose file changed (one object's name), at
    // 100,000 and 1,000,000 objects; the station looks at the files every
    // 5 seconds.
    for (const int count : {100000, 1000000}) {
        all.push_back(Row{
            count == 100000 ? "reload100k" : "reload1m", kJobCapSeconds,
            [count](Run& run) {
                writeFile(run.data + "Settings/Panels.IDCode", objectsFile(count, "60"));
                return std::string("AutoReloadTranslations=5\r\n");
            },
            {},
            [count](Run& run) {
                std::string text = objectsFile(count, "60");
                const size_t name = text.find(";Object 0;");
                text.replace(name, 10, ";Object zero;");
                // A second later, so the file's time surely differs.
                QThread::msleep(1000);
                dropFile(run.data + "Settings/Panels.IDCode", text);
            },
            {},
            [](Run& run) { return countIn(run.data + "LogFiles/" + today() + ".LOG", "Translations reloaded") > 0; },
            [](Run& run) { return secondsSince(run.triggeredAt) > 6; }});
    }
}

void addSupervisionRow(std::vector<Row>& all)
{
    // The supervision passes over 1,000,000 objects, heard at the start,
    // whose alive tests (an hour) do not expire while the row runs; with
    // /SPEEDUPALIVETEST a pass comes every second.
    all.push_back(Row{
        "supervise1m", kJobCapSeconds,
        [](Run& run) {
            writeFile(run.data + "Settings/Panels.IDCode", objectsFile(1000000, "3600"));
            return std::string();
        },
        {"/SPEEDUPALIVETEST"},
        {},
        {},
        [](Run& run) { return secondsSince(run.triggeredAt) > 20; },
        [](Run& run) { return secondsSince(run.triggeredAt) > 3; }});
}

} // namespace
