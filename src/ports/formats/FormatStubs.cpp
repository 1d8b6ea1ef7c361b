// Placeholders for the decoders that are not written yet: each leaves the
// buffer as it is. Remove a placeholder when its decoder is implemented.
#include "ports/cPort.h"
#include "ports/formats/Formats.h"

namespace orvane {

void ParseSOSAccessXMLMini(cPort&, const std::string&) {}
void ParseAptusXMLMini(cPort&, const std::string&) {}
void ParseSOSAccessXMLv4(cPort&, const std::string&) {}

} // namespace orvane
