#pragma once
// A serial line as the receiver ports, the relay output and the line printer
// use it: the members of the Windows serial control (CommPort, Settings,
// Handshaking, InputLen, PortOpen, InBufferCount, Input, Output, CommEvent)
// over QSerialPort, raising OnComm with CommEvent 2 when data has arrived.
//
// COM port number n is a device: key "COM<n>" of section [SerialDevices] in
// the file named by DeviceMapFile (the main settings file), for example
// "COM1=/dev/ttyUSB0"; without such a key /dev/ttyS<n-1>.

#include "platform/UntakenWrites.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSerialPort;

namespace orvane {

class SerialControl : public QObject {
    Q_OBJECT
public:
    static constexpr int16_t comEvReceive = 2;

    explicit SerialControl(int16_t index = 0, QObject* parent = nullptr);
    ~SerialControl() override;

    int16_t Index() const { return m_Index; }

    int16_t CommPort = 1;                 // COM port number
    std::string Settings = "9600,N,8,1";  // baud, parity N/E/O/M/S, data bits, stop bits 1/1.5/2
    int16_t Handshaking = 0;              // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 RTS/CTS and XON/XOFF
    int16_t InputLen = 0;                 // characters Input takes; 0 = everything waiting
    int16_t CommEvent = 0;                // last communication event; 2 = data received
    std::string DeviceMapFile;            // settings file holding [SerialDevices]

    bool PortOpen() const;
    // Opens (true) or closes (false) the line with the members above. False
    // when opening failed; ErrorDescription() then tells why. Opening an open
    // line fails like the Windows control ("Port already open").
    bool SetPortOpen(bool open);
    const std::string& ErrorDescription() const { return m_Error; }

    int32_t InBufferCount() const;
    // The waiting bytes (at most InputLen when that is above 0).
    std::string Input();
    // At most Most of the waiting bytes; the rest waits for the next call.
    std::string Input(size_t Most);
    // Writes the bytes; false when the line is closed or the write failed.
    bool Output(std::string_view bytes);
    // How many of the writes (Output) since the line was opened have not
    // left whole: their bytes wait in this control or in the system's
    // output queue for the line. Exact once it is Least or more (the system
    // is asked); below Least, an upper bound found without asking.
    // None when the system could not tell (WritesError() says why).
    std::optional<size_t> WritesNotTaken(size_t Least);
    int WritesError() const { return m_WritesError; }
    // Level of the DTR and RTS lines while open (the relay output drives them).
    bool SetDTR(bool on);
    bool SetRTS(bool on);

    // The device of a COM port number (rule above).
    static std::string DeviceForCommPort(int16_t commPort, const std::string& deviceMapFile);
    // Parses "9600,N,8,1"; false for a text the control would refuse.
    static bool ParseSettings(std::string_view text, int32_t& baud, char& parity, int& dataBits,
                              double& stopBits);

signals:
    // Raised with CommEvent set; data arrival raises it with CommEvent 2.
    void OnComm(int16_t index);

private:
    void onReadyRead();
    // The bytes written that have not left (here or in the output queue).
    uint64_t bytesNotTaken();

    int16_t m_Index;
    std::unique_ptr<QSerialPort> m_Port;
    std::string m_Error;
    UntakenWrites m_Untaken;
    int m_WritesError = 0;  // errno of the last question the system could not answer
};

} // namespace orvane
