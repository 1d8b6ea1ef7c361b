// The alarm file reader: the bytes of an alarm file, and of the older single
// store that holds one record after the other. A record that reads is
// written again, and what that gives must read back to the same bytes.
#include "FuzzStation.h"

#include "alarms/cAlarm.h"

#include <cstdlib>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RunStation();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    cAlarm a;
    if (a.ReadFromDisk(bytes, 1) > 0) {
        std::string once;
        a.WriteToDisk(once, 0);
        cAlarm b;
        if (b.ReadFromDisk(once, 1) <= 0)
            std::abort();
        std::string twice;
        b.WriteToDisk(twice, 0);
        if (twice != once)
            std::abort();
    }
    // The older store: records one after the other, each giving the step
    // to the next.
    int64_t p = 1;
    for (int records = 0; p < int64_t(bytes.size()) && records < 10000; ++records) {
        cAlarm r;
        const int32_t step = r.ReadFromDisk(bytes, int32_t(p));
        if (step <= 0)
            break;
        p += step;
    }
    return 0;
}
