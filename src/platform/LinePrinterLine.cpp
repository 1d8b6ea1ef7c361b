/*
 * Feeds a serial port from its own write buffer and watches that the buffer drains. Send opens the
 * port when needed and hands the text over; each bytesWritten signal then reaches taken(), which
 * restarts the stall timer or, with nothing left, stops it. Send, the timer and taken() share
 * m_stopped, so the owner hears of a stoppage once and of its end only after one. A port error
 * goes through onError, which closes the port so that the next Send opens it anew.
 */
#include "platform/LinePrinterLine.h"

#include "platform/HoldWatch.h"
#include "platform/SerialControl.h"

#include <QSerialPort>
#include <QTimer>

namespace orvane {

LinePrinterLine::LinePrinterLine(Events Told)
    : m_told(std::move(Told)), m_port(std::make_unique<QSerialPort>()), m_stall(std::make_unique<QTimer>())
{
    m_stall->setSingleShot(true);
    m_stall->setInterval(StallAfter);
    QObject::connect(m_stall.get(), &QTimer::timeout, [this] {
        const HoldName name("line printer");
        if (m_stopped || Waiting() == 0)
            return;
        m_stopped = true;
        if (m_told.stopped)
            m_told.stopped(Waiting());
    });
    QObject::connect(m_port.get(), &QSerialPort::bytesWritten, [this](qint64) { taken(); });
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError error) { onError(int(error)); });
}

LinePrinterLine::~LinePrinterLine()
{
    // Nothing is told from here on.
    m_port->disconnect();
    m_stall->disconnect();
}

bool LinePrinterLine::open(const std::string& device)
{
    if (m_port->isOpen() && device == m_device)
        return true;
    Close();
    m_device = device;
    m_port->setPortName(QString::fromStdString(device));
    if (!m_port->open(QIODevice::WriteOnly)) {
        m_openError = m_port->errorString().toStdString();
        m_port->clearError();
        return false;
    }
    m_openError.clear();
    bool ok = m_port->setBaudRate(QSerialPort::Baud9600);
    // The setter stands before "&& ok" so that it runs even after an earlier one was refused.
    ok = m_port->setParity(QSerialPort::NoParity) && ok;
    ok = m_port->setDataBits(QSerialPort::Data8) && ok;
    ok = m_port->setStopBits(QSerialPort::OneStop) && ok;
    ok = m_port->setFlowControl(QSerialPort::NoFlowControl) && ok;
    // A pseudo-terminal or a simple adapter refuses some line settings; the
    // line still carries bytes.
    if (!ok)
        m_port->clearError();
    return true;
}

LinePrinterLine::Sent LinePrinterLine::Send(std::string_view Text, int16_t PortIndex, const std::string& DeviceMapFile)
{
    // The index is raised by one in an int16_t below: 32766 gives 32767, the largest that fits.
    if (PortIndex < 0 || PortIndex >= 32767) {
        m_openError = "no such port";
        return Sent::NotOpened;
    }
    if (!open(SerialControl::DeviceForCommPort(int16_t(PortIndex + 1), DeviceMapFile)))
        return Sent::NotOpened;
    if (Text.empty())
        return Sent::Queued;
    // With 65000 bytes waiting, a text of 536 still fits and one of 537 is refused.
    if (Waiting() + Text.size() > MostWaitingBytes) {
        if (!m_stopped) {
            m_stopped = true;
            if (m_told.stopped)
                m_told.stopped(Waiting());
        }
        return Sent::NoRoom;
    }
    // Kept by the port until the line takes it, however much that is at once.
    if (m_port->write(Text.data(), qint64(Text.size())) != qint64(Text.size())) {
        // If the write has already signalled its error, the port is closed by now and onError
        // returns early, so the failure is told once.
        onError(int(QSerialPort::WriteError));
        return m_port->isOpen() ? Sent::NoRoom : Sent::NotOpened;
    }
    // A running timer is left alone: restarted by each text, it would never expire while texts
    // keep coming to a printer that takes nothing.
    if (!m_stall->isActive())
        m_stall->start();
    return Sent::Queued;
}

size_t LinePrinterLine::Waiting() const
{
    return m_port->isOpen() ? size_t(m_port->bytesToWrite()) : 0;
}

void LinePrinterLine::taken()
{
    const HoldName name("line printer");
    if (Waiting() > 0)
        m_stall->start();
    else
        m_stall->stop();
    if (!m_stopped)
        return;
    m_stopped = false;
    if (m_told.takesAgain)
        m_told.takesAgain();
}

void LinePrinterLine::onError(int error)
{
    const auto e = QSerialPort::SerialPortError(error);
    // clearError signals NoError itself, and a failed open signals while the port is still closed;
    // neither is a failure of the line.
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || !m_port->isOpen())
        return;
    const HoldName name("line printer");
    const std::string why = m_port->errorString().toStdString();
    m_port->clearError();
    // Closed before the owner is told, so a Send from within the callback opens the port afresh.
    const size_t dropped = Close();
    if (m_told.failed)
        m_told.failed(why, dropped);
}

void LinePrinterLine::SetStallAfter(std::chrono::milliseconds After)
{
    m_stall->setInterval(After);
}

size_t LinePrinterLine::Close()
{
    m_stall->stop();
    m_stopped = false;
    if (!m_port->isOpen())
        return 0;
    // Counted before closing, since Waiting() gives 0 for a closed port.
    const size_t waiting = Waiting();
    m_port->close();
    return waiting;
}

} // namespace orvane
