// The SIA parser: a block string of the DED-02 gateway or a bracketed
// Sur-Gard record (the first input byte chooses), with the events taken
// without the intake behind them.
#include "FuzzStation.h"

#include "alarms/intake/AppendAlarm.h"
#include "ports/SiaParser.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/cPort.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::shared_ptr<cPort> port = fuzz::NewPort();
    if (size < 1)
        return 0;
    const int16_t format = (data[0] & 1) ? 13 : 4;
    const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
    TelegramIntake intake;
    ParseSIABlocks(*port, message, format, "", "1:2", false, "", intake);
    // The first block as a caller takes it (taking every block this way
    // would cost the square of the input, as each cut moves the rest).
    std::string blocks = message;
    TakeSIABlock(blocks, true);
    SurGardRecordToSIABlocks(message);
    return 0;
}
