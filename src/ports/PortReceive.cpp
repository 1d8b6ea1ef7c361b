// The receive and send path of a port: bytes from the serial line or socket
// into the receive buffer, the trace and the decoders; replies out through
// the port's own control.
#include "alarms/AppendAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "foundation/Trace.h"
#include "platform/Cp1252.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"
#include "ports/formats/Formats.h"

#include <cstring>

namespace orvane {

namespace {

std::function<void(cPort&, const std::string&)>& framedDecoderForTests()
{
    static std::function<void(cPort&, const std::string&)> decoder;
    return decoder;
}

// What both receive routines do with a chunk once it is read: trace it,
// note the time, honour the debug panel's ignore choice and hand a framed
// format's chunk to its decoder. True when the chunk is done with; false
// when it is a line format's, to be split into lines.
bool traceAndDispatch(cPort& port, const std::string& chunk)
{
    DebugTrace(chunk, DirectionReceived, port.m_PortDescription);
    port.m_LastReceiveTimer = static_cast<float>(Timer());
    port.m_LastReceiveMonotonicMs = MonotonicMs();
    if (port.IsResponseIgnored()) {
        port.m_ReceiveBufferLength = 0;
        return true;
    }
    if (port.m_IsFramedFormat) {
        port.ParseAlarmBuffer(chunk);
        port.m_ReceiveBufferLength = 0;
        return true;
    }
    return false;
}

} // namespace

void SetFramedDecoderForTests(std::function<void(cPort&, const std::string& Chunk)> decoder)
{
    framedDecoderForTests() = std::move(decoder);
}

bool cPort::IsResponseIgnored()
{
    Station* st = Station::current();
    if (!st || !st->PortControlArrays)
        return false;
    const PortControls& panel = *st->PortControlArrays;
    if (!panel.Check_Debug_IgnoreResponse || !panel.Check_Debug_IgnoreResponseVisible)
        return false;
    if (panel.Combo_Debug_Ports.empty() || panel.Combo_Debug_Message.empty())
        return false;
    return GetField(panel.Combo_Debug_Ports, 1, "/") == m_PortName &&
           GetField(panel.Combo_Debug_Ports, 2, "/") == m_PortDescription;
}

void cPort::ReceiveMSComm(int16_t Index)
{
    SerialControl* serial = portControls().serial(m_CommObjectIndex);
    if (!serial || serial->InBufferCount() == 0)
        return;
    std::string input = serial->Input();
    if (input.empty())
        return;

    if (!m_IsFramedFormat) {
        // Bytes are stored one by one; one that finds the buffer full
        // restarts it and is lost.
        for (char c : input) {
            if (m_ReceiveBufferLength < ReceiveBufferSize) {
                m_ReceiveBuffer[static_cast<size_t>(m_ReceiveBufferLength)] = c;
                ++m_ReceiveBufferLength;
            } else {
                WriteLog(GetLanguageText(1043), 1);
                m_ReceiveBufferLength = 0;
            }
        }
    }
    // The trace and the decoder get the bytes as read, however many there are.
    if (traceAndDispatch(*this, input))
        return;
    if (m_CollectModemResponse) {
        m_AlarmBuffer += input;
        DropWhenOverLimit(m_AlarmBuffer);
    }
    SplitReceivedLines();
}

void cPort::ReceiveIP(int16_t Index)
{
    PortControls& controls = portControls();
    SocketControl* socket = nullptr;
    switch (m_PortType) {
    case PortType::TCPC: socket = controls.client(Index); break;
    case PortType::TCPS: socket = controls.server(Index); break;
    case PortType::UDP: socket = controls.udp(Index); break;
    default: break;
    }
    std::string data;
    if (!socket || !socket->GetData(data) || data.empty())
        return;

    if (m_PortType == PortType::UDP && !socket->IsFromRemoteHost(socket->RemoteHostIP())) {
        // The port names its receiver: datagrams of anyone else are not
        // decoded. Each foreign sender is logged once.
        std::string sender = socket->RemoteHostIP();
        if (m_RefusedUdpSenders.insert(sender).second)
            WriteLog(m_PortName + ": '" + m_PortDescription + "' " + GetLanguageText(TextUdpSenderRefused) + " " +
                         sender,
                     3);
        return;
    }

    // A framed format's decoder gets the whole chunk, also beyond the size
    // of the receive buffer.
    if (traceAndDispatch(*this, data))
        return;
    size_t n = data.size();
    if (static_cast<size_t>(m_ReceiveBufferLength) + n > static_cast<size_t>(ReceiveBufferSize)) {
        WriteLog(GetLanguageText(1043), 1);
        m_ReceiveBufferLength = 0;
    }
    size_t stored = std::min(n, static_cast<size_t>(ReceiveBufferSize - m_ReceiveBufferLength));
    std::memcpy(m_ReceiveBuffer.data() + m_ReceiveBufferLength, data.data(), stored);
    m_ReceiveBufferLength = static_cast<int16_t>(m_ReceiveBufferLength + static_cast<int16_t>(stored));
    if (m_CollectModemResponse) {
        m_AlarmBuffer += data;
        DropWhenOverLimit(m_AlarmBuffer);
    }
    SplitReceivedLines();
}

namespace {
std::string overLimitText()
{
    return "received more than " + std::to_string(cPort::ReceiveLimit) +
           " bytes without the end of a record; they are dropped";
}
} // namespace

void cPort::ReportOverLimit(const std::string& What)
{
    if (m_ReceiveLimitReported)
        return;
    m_ReceiveLimitReported = true;
    WriteLog(m_PortName + ": '" + m_PortDescription + "' " + What, LogFailure);
}

bool cPort::DropWhenOverLimit(DecodeBuffer& Text)
{
    if (Text.size() <= ReceiveLimit)
        return false;
    Text.release();
    ReportOverLimit(overLimitText());
    return true;
}

bool cPort::DropWhenOverLimit(std::string& Text)
{
    if (Text.size() <= ReceiveLimit)
        return false;
    std::string().swap(Text);
    ReportOverLimit(overLimitText());
    return true;
}

void cPort::SplitReceivedLines()
{
    for (;;) {
        const size_t length = static_cast<size_t>(m_ReceiveBufferLength);
        const void* lf = std::memchr(m_ReceiveBuffer.data(), '\n', length);
        if (!lf)
            return;  // the partial line waits for the next chunk
        size_t p = static_cast<size_t>(static_cast<const char*>(lf) - m_ReceiveBuffer.data());
        std::string line = m_ReceiveBuffer.substr(0, p);

        std::string upper = toUpperCp1252(line);
        for (size_t i = 0; i < m_ExpectedResponse.size(); ++i) {
            if (!m_ExpectedResponse[i].empty() && upper.find(m_ExpectedResponse[i]) != std::string::npos) {
                m_ResponseMask = static_cast<int16_t>(m_ResponseMask | (1 << i));
                break;
            }
        }
        if (!m_CancelResponse.empty() && upper.find(m_CancelResponse) != std::string::npos)
            m_ResponseMask = 0;

        // Take the line out before it is decoded: the decoder may wait and
        // let further chunks arrive.
        std::memmove(m_ReceiveBuffer.data(), m_ReceiveBuffer.data() + p + 1, length - p - 1);
        m_ReceiveBufferLength = static_cast<int16_t>(length - p - 1);

        std::string withoutCr;
        withoutCr.reserve(line.size());
        for (char c : line)
            if (c != '\r')
                withoutCr += c;
        if (!withoutCr.empty())
            ParseGSMLine(withoutCr);
    }
}

bool cPort::SendBytes(const std::string& Data)
{
    if (Data.empty())
        return false;
    PortControls& controls = portControls();
    switch (m_PortType) {
    case PortType::RS232:
        if (SerialControl* serial = controls.serial(m_CommObjectIndex); serial && serial->PortOpen()) {
            DebugTrace(Data, DirectionSent, m_PortDescription);
            serial->Output(Data);
            return true;
        }
        return false;
    case PortType::TCPC:
    case PortType::TCPS:
    case PortType::POP3: {
        SocketControl* socket = m_PortType == PortType::TCPC   ? controls.client(m_CommObjectIndex)
                                : m_PortType == PortType::TCPS ? controls.server(m_CommObjectIndex)
                                                               : controls.pop3(m_CommObjectIndex);
        if (socket && socket->State() == SocketControl::sckConnected) {
            socket->SendData(Data);
            DebugTrace(Data, DirectionSent, m_PortDescription);
            return true;
        }
        return false;
    }
    case PortType::UDP:
        if (SocketControl* socket = controls.udp(m_CommObjectIndex);
            socket && socket->State() == SocketControl::sckOpen) {
            socket->SendData(Data);
            DebugTrace(Data, DirectionSent, m_PortDescription);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void cPort::ParseAlarmBuffer(const std::string& Chunk)
{
    switch (m_MessageFormat) {
    case MessageFormat::RobofonRBM600:
    case MessageFormat::GoogolT1:
    case MessageFormat::Text:
    case MessageFormat::DED02:
    case MessageFormat::SOSAccessXMLMini:
    case MessageFormat::AptusXMLMini:
    case MessageFormat::SOSAccessXMLv4:
    case MessageFormat::SurGardMLR2DG:
        m_AlarmBuffer += Chunk;
        break;
    case MessageFormat::RobofonRBM600Export:
        m_AlarmBuffer = Chunk;  // the export receiver's answers stand alone
        break;
    default:
        return;  // formats decoded elsewhere leave the buffer alone
    }
    if (const auto& decoder = framedDecoderForTests()) {
        decoder(*this, Chunk);
    } else {
        switch (m_MessageFormat) {
        case MessageFormat::RobofonRBM600: ParseRobofonRBM600(*this, Chunk); break;
        case MessageFormat::GoogolT1: ParseGoogolT1(*this, Chunk); break;
        case MessageFormat::Text: ParseTextFormat(*this, Chunk); break;
        case MessageFormat::DED02: ParseDED02(*this, Chunk); break;
        case MessageFormat::RobofonRBM600Export: ParseRobofonRBM600Export(*this, Chunk); break;
        case MessageFormat::SOSAccessXMLMini: ParseSOSAccessXMLMini(*this, Chunk); break;
        case MessageFormat::AptusXMLMini: ParseAptusXMLMini(*this, Chunk); break;
        case MessageFormat::SOSAccessXMLv4: ParseSOSAccessXMLv4(*this, Chunk); break;
        case MessageFormat::SurGardMLR2DG: ParseSurGardMLR2DG(*this, Chunk); break;
        default: break;
        }
    }
    // What waits for the end of its record is kept only up to the limit.
    if (m_AlarmBuffer.empty())
        m_ReceiveLimitReported = false;
    else
        DropWhenOverLimit(m_AlarmBuffer);
}

} // namespace orvane
