// One message-format decoder (ORVANE_FUZZ_FORMAT, the port's MessageFormat)
// fed through the framed dispatch as the receive path feeds it. Input: one
// byte for the chunk size (0: the whole stream in one chunk), one byte of
// port options, then the received stream. Replies and events are taken
// without a line or the intake behind them.
#include "FuzzStation.h"

#include "alarms/intake/AppendAlarm.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <algorithm>

using namespace orvane;

namespace {

cPort& decoderPort()
{
    static std::shared_ptr<cPort> port = [] {
        auto p = fuzz::NewPort([](const AppendAlarmArgs& a) {
            // Every text of the event is read once, as the intake would.
            volatile size_t n = a.DefaultAlarmCode.size() + a.ExtraText.size() + a.RawAlarmCode.size() +
                                a.XMLDocument.size() + a.Originator.size() + a.URL.size();
            (void)n;
        });
        DecoderObserverForTests observer;
        observer.onReply = [](cPort&, const std::string&) {};
        SetDecoderObserverForTests(observer);
        p->m_PortType = PortType::TCPS;
        p->m_MessageFormat = ORVANE_FUZZ_FORMAT;
        p->m_IsFramedFormat = true;
        p->m_TextCrLfReplaceCharacter = 32;
        p->m_SMSCrLfReplaceCharacter = 9;
        p->m_GoogolTextLimit = 120;
        p->m_CLIdTranslatedSIAAliveTestType = "99";
        p->m_CLIdTranslatedContactIDAliveTestType = "99";
        p->m_CLIdTranslatedDefaultAliveTestType = "99";
        return p;
    }();
    return *port;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cPort& port = decoderPort();
    if (size < 2)
        return 0;
    const size_t chunk = data[0] == 0 ? size : data[0];
    const uint8_t options = data[1];
    port.m_WrapWithSTXETX = options & 0x01;
    port.m_AdjustTabAndSpace = options & 0x02;
    port.m_DOS7bitASCIItoISOLatin1 = options & 0x04;
    port.m_DOS8bitASCIItoISOLatin1 = options & 0x08;
    port.m_RequireNumericIdCode = options & 0x10;
    port.m_TimeStampFromRBM = (options & 0x20) != 0;
    port.m_MLR2QualifierAsNumber = options & 0x40;
    port.m_ParseCLIDasProtocol = options & 0x80;
    port.m_MultiComBehaviour = static_cast<int16_t>(options & 0x03);
    station().WaitForMLR2SIAASCIIBlockTimeout = (options & 0x80) ? 30 : 0;
    // Nothing of the previous input is left in the port.
    port.m_AlarmBuffer.clear();
    port.m_RSM02RecordText.clear();
    port.m_MLR2_SIA_EventCollection.clear();
    port.m_26ByteTelegramsToSend.clear();
    if (options & 0x40) {
        c26ByteTelegram sent;
        sent.m_NumberOfTransmissions = 1;
        port.m_26ByteTelegramsToSend.push_back(sent);
    }

    const std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (size_t at = 0; at < stream.size(); at += chunk)
        port.ParseAlarmBuffer(stream.substr(at, std::min(chunk, stream.size() - at)));
    return 0;
}
