// Placeholders for the decoders that are not written yet: each leaves the
// buffer as it is. Remove a placeholder when its decoder is implemented.
#include "ports/cPort.h"
#include "ports/formats/Formats.h"

namespace orvane {

void ParseRobofonRBM600(cPort&, const std::string&) {}
void ParseGoogolT1(cPort&, const std::string&) {}
void ParseTextFormat(cPort&, const std::string&) {}
void ParseDED02(cPort&, const std::string&) {}
void ParseRobofonRBM600Export(cPort&, const std::string&) {}
void ParseSOSAccessXMLMini(cPort&, const std::string&) {}
void ParseAptusXMLMini(cPort&, const std::string&) {}
void ParseSOSAccessXMLv4(cPort&, const std::string&) {}
void ParseSurGardMLR2DG(cPort&, const std::string&) {}

// The Googol T1 clock telegram belongs with the Googol decoder.
void cPort::SetClockInGoogolT1() {}

} // namespace orvane
