/*
 * Drives one QSerialPort from the control's public members. Opening checks the settings text,
 * finds the device and then applies the line settings, so a change to those members takes effect
 * at the next opening, while InputLen is read at each Input. Arriving data raises OnComm, and the
 * listener fetches the bytes itself with Input. Output queues bytes in the port and notes each
 * write in m_Untaken, which is given bytesNotTaken as its way to learn how much still waits; that
 * record starts afresh with each opening.
 */
#include "platform/SerialControl.h"

#include "platform/IniFile.h"

#include <QSerialPort>

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace orvane {

namespace {

// Empty parts are kept, so "9600,,8,1" still gives four parts and an empty text gives one. The
// parts are views into text, which must outlive them.
std::vector<std::string_view> splitCommas(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                   : comma - start);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        parts.push_back(part);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Takes digits alone, with no sign. Nine digits at most keep the value to 999,999,999, which fits
// the int32_t that ParseSettings narrows the baud rate to; out is left alone on failure.
bool parseWhole(std::string_view text, int64_t& out)
{
    if (text.empty() || text.size() > 9)
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

} // namespace

SerialControl::SerialControl(int16_t index, QObject* parent)
    : QObject(parent), m_Index(index), m_Port(std::make_unique<QSerialPort>())
{
    // One connection is enough: the same port object serves every opening and closing.
    connect(m_Port.get(), &QSerialPort::readyRead, this, &SerialControl::onReadyRead);
}

SerialControl::~SerialControl()
{
    if (m_Port->isOpen())
        m_Port->close();
}

// The results are written only after all four parts have passed, so a refused text leaves the
// caller's values as they were. "19200, e, 7, 2" gives 19200, 'E', 7 and 2.
bool SerialControl::ParseSettings(std::string_view text, int32_t& baud, char& parity, int& dataBits,
                                  double& stopBits)
{
    auto parts = splitCommas(text);
    if (parts.size() != 4)
        return false;
    int64_t b = 0;
    int64_t d = 0;
    if (!parseWhole(parts[0], b) || b <= 0 || !parseWhole(parts[2], d) || d < 4 || d > 8)
        return false;
    if (parts[1].size() != 1)
        return false;
    char p = parts[1][0];
    if (p >= 'a' && p <= 'z')
        p = static_cast<char>(p - 'a' + 'A');
    if (p != 'N' && p != 'E' && p != 'O' && p != 'M' && p != 'S')
        return false;
    double s = 0;
    if (parts[3] == "1")
        s = 1;
    else if (parts[3] == "1.5")
        s = 1.5;
    else if (parts[3] == "2")
        s = 2;
    else
        return false;
    baud = static_cast<int32_t>(b);
    parity = p;
    dataBits = static_cast<int>(d);
    stopBits = s;
    return true;
}

std::string SerialControl::DeviceForCommPort(int16_t commPort, const std::string& deviceMapFile)
{
    std::string device;
    if (!deviceMapFile.empty())
        device = GetPrivateProfileString("SerialDevices", "COM" + std::to_string(commPort), "", deviceMapFile);
    // An empty value in the map counts as no key. COM ports count from 1 and ttyS devices from 0,
    // so COM1 becomes /dev/ttyS0.
    if (device.empty())
        device = "/dev/ttyS" + std::to_string(commPort - 1);
    return device;
}

bool SerialControl::PortOpen() const
{
    return m_Port->isOpen();
}

// Closing a closed line succeeds. When opening, the members are checked before the device is
// touched, so a bad setting leaves the port closed.
bool SerialControl::SetPortOpen(bool open)
{
    m_Error.clear();
    if (!open) {
        if (m_Port->isOpen())
            m_Port->close();
        m_Untaken.Clear();
        return true;
    }
    if (m_Port->isOpen()) {
        m_Error = "Port already open";
        return false;
    }
    m_Untaken.Clear();
    if (CommPort < 1) {
        m_Error = "Invalid port number";
        return false;
    }
    int32_t baud = 0;
    char parity = 'N';
    int dataBits = 8;
    double stopBits = 1;
    if (!ParseSettings(Settings, baud, parity, dataBits, stopBits)) {
        m_Error = "Invalid property value";
        return false;
    }
    if (Handshaking < 0 || Handshaking > 3) {
        m_Error = "Invalid property value";
        return false;
    }
    m_Port->setPortName(QString::fromStdString(DeviceForCommPort(CommPort, DeviceMapFile)));
    if (!m_Port->open(QIODevice::ReadWrite)) {
        // The text is copied before clearError, which resets it.
        m_Error = m_Port->errorString().toStdString();
        m_Port->clearError();
        return false;
    }
    // Each setter below stands left of "&& ok" so that it still runs after an earlier one was
    // refused; the other way round, one refusal would skip the rest.
    bool ok = m_Port->setBaudRate(baud);
    switch (parity) {
    case 'E': ok = m_Port->setParity(QSerialPort::EvenParity) && ok; break;
    case 'O': ok = m_Port->setParity(QSerialPort::OddParity) && ok; break;
    case 'M': ok = m_Port->setParity(QSerialPort::MarkParity) && ok; break;
    case 'S': ok = m_Port->setParity(QSerialPort::SpaceParity) && ok; break;
    default: ok = m_Port->setParity(QSerialPort::NoParity) && ok; break;
    }
    // ParseSettings lets 4 data bits through, but QSerialPort's values begin at 5, so 4 is opened
    // as 5.
    ok = m_Port->setDataBits(static_cast<QSerialPort::DataBits>(dataBits < 5 ? 5 : dataBits)) && ok;
    ok = m_Port->setStopBits(stopBits == 2     ? QSerialPort::TwoStop
                             : stopBits == 1.5 ? QSerialPort::OneAndHalfStop
                                               : QSerialPort::OneStop) &&
         ok;
    // The serial driver offers one flow control at a time; "both" takes the
    // hardware lines, which is what such receivers wire.
    QSerialPort::FlowControl flow = Handshaking == 1   ? QSerialPort::SoftwareControl
                                    : Handshaking >= 2 ? QSerialPort::HardwareControl
                                                       : QSerialPort::NoFlowControl;
    ok = m_Port->setFlowControl(flow) && ok;
    if (!ok) {
        // A pseudo-terminal or a simple adapter refuses some line settings;
        // the line still carries bytes, so the refusal is not fatal.
        m_Port->clearError();
    }
    return true;
}

int32_t SerialControl::InBufferCount() const
{
    return m_Port->isOpen() ? static_cast<int32_t>(m_Port->bytesAvailable()) : 0;
}

std::string SerialControl::Input()
{
    if (!m_Port->isOpen())
        return {};
    QByteArray bytes = InputLen > 0 ? m_Port->read(InputLen) : m_Port->readAll();
    // Built with its length, so zero bytes in the data don't end the string early.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string SerialControl::Input(size_t Most)
{
    if (!m_Port->isOpen())
        return {};
    QByteArray bytes = m_Port->read(qint64(Most));
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// True means that the port has accepted the bytes, not that they have left; WritesNotTaken follows
// them from there.
bool SerialControl::Output(std::string_view bytes)
{
    if (!m_Port->isOpen())
        return false;
    qint64 written = m_Port->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size()))
        return false;
    m_Untaken.Written(bytes.size(), [this] { return bytesNotTaken(); });
    // Passes what the driver will take at once, without waiting for the event loop; the rest stays
    // in the port's buffer.
    m_Port->flush();
    return true;
}

// Adds the two places where bytes can wait: 100 in the port's buffer and 40 in the system's output
// queue give 140.
uint64_t SerialControl::bytesNotTaken()
{
    int queued = 0;
    const int fd = m_Port->isOpen() ? int(m_Port->handle()) : -1;
    if (fd < 0) {
        m_WritesError = EBADF;
        return UntakenWrites::Unknown;
    }
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) {
        // A negative count can come from a call that succeeded, which sets no errno, so EINVAL
        // stands in for it.
        m_WritesError = queued < 0 ? EINVAL : errno;
        return UntakenWrites::Unknown;
    }
    return uint64_t(m_Port->bytesToWrite()) + uint64_t(queued);
}

// A closed line answers 0, not none. A later success doesn't reset m_WritesError, so it has
// meaning only right after an answer of none.
std::optional<size_t> SerialControl::WritesNotTaken(size_t Least)
{
    return m_Port->isOpen() ? m_Untaken.NotTaken(Least, [this] { return bytesNotTaken(); }) : 0;
}

bool SerialControl::SetDTR(bool on)
{
    return m_Port->isOpen() && m_Port->setDataTerminalReady(on);
}

bool SerialControl::SetRTS(bool on)
{
    return m_Port->isOpen() && m_Port->setRequestToSend(on);
}

void SerialControl::onReadyRead()
{
    if (m_Port->bytesAvailable() <= 0)
        return;
    // Set before the signal, since a directly connected listener reads CommEvent while OnComm is
    // being raised.
    CommEvent = comEvReceive;
    emit OnComm(m_Index);
}

} // namespace orvane
