// GSM modem dialogue of a line-format port: placeholders until the modem
// dialogue is written (replace this file whole).
#include "ports/cPort.h"

namespace orvane {

int16_t cPort::CommResponse(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, int16_t, const std::string&, bool)
{
    return 0;
}

void cPort::ParseGSMLine(const std::string&) {}

void cPort::GSMAliveProbe() {}

void cPort::GSMSetupAndPoll(int32_t) {}

} // namespace orvane
