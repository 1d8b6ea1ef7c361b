// POP3 mail intake: placeholders until the mail dialogue is written (replace
// this file whole; keep POP3Close's reset of the dialogue state).
#include "ports/cPort.h"
#include "ports/PortControls.h"

namespace orvane {

void cPort::POP3DataArrival(int16_t) {}

void cPort::POP3SendDataRow(const std::string&) {}

void cPort::POP3Connect() {}

void cPort::ParseMailMessage(const std::string&) {}

void cPort::POP3Close()
{
    if (SocketControl* socket = portControls().pop3(m_CommObjectIndex))
        socket->Close();
    m_POP3Buffer.clear();
    m_POP3MailText.clear();
    m_POP3State = 0;
    m_POP3MessageCount = 0;
    m_POP3ConnectionElapsed = 0;
}

} // namespace orvane
