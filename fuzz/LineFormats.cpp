// The decoders of the formats that do not go through the framed dispatch
// (ORVANE_FUZZ_FORMAT): a mail of a POP3 port (11), an answer of the HTTP
// event queue (10), the modem's lines of a GSM port (3, one per LF).
#include "FuzzStation.h"

#include "alarms/intake/AppendAlarm.h"
#include "ports/PortDialogues.h"
#include "ports/cPort.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::shared_ptr<cPort> port = [] {
        auto p = fuzz::NewPort();
        p->m_MessageFormat = ORVANE_FUZZ_FORMAT;
        p->m_SubjectFilter = "*";
        p->m_ParseNumericIDCodeFieldUsingSpace = true;
        p->m_DefaultCountryCode = "0046";
        return p;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    switch (ORVANE_FUZZ_FORMAT) {
    case MessageFormat::Mail:
        port->ParseMailMessage(text);
        DecodeMailHeaderQP(text);
        break;
    case MessageFormat::VirtualReceiver:
        // Each input is a new answer, handed on from its start.
        port->ResetHTTPAnswer();
        port->ParseVirtualReceiverEvent(text);
        break;
    default:
        for (size_t from = 0; from <= text.size();) {
            const size_t lf = text.find('\n', from);
            const std::string line = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
            if (!line.empty())
                port->ParseGSMLine(line);
            if (lf == std::string::npos)
                break;
            from = lf + 1;
        }
        break;
    }
    return 0;
}
