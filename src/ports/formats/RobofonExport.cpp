// Robofon RBM600 export: the station sends the telegrams of its export queue
// (the port's cyclic service does that) and the receiving system answers each
// with ACK. An ACK removes the head of the queue once it has been sent; any
// other byte means nothing here, and one chunk removes at most one telegram.

#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"
#include "ports/formats/Formats.h"

namespace orvane {

void ParseRobofonRBM600Export(cPort& port, const std::string&)
{
    DecodeBuffer& buffer = port.m_AlarmBuffer;
    auto& queue = port.m_26ByteTelegramsToSend;
    while (!buffer.empty()) {
        if (buffer.front() == ctl::ACK && !queue.empty() && queue.front().m_NumberOfTransmissions > 0) {
            queue.pop_front();
            buffer.clear();
            return;
        }
        buffer.erase_front(1);
    }
}

} // namespace orvane
