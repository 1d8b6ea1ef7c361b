#pragma once
// The line printer's serial line, written without waiting (the companion
// library's SendPRN as this station does it): each text is queued whole on
// the line, which is kept open between texts, and goes out as the line
// takes it, on the event loop's turns. The line holds at most
// MostWaitingBytes: a text with no room left is not queued. The owner is
// told when the line stops taking its bytes (no room left, or none taken
// for StallAfter while bytes wait), when it takes them again, and when the
// line fails.
//
// COM port number PortIndex + 1 is a device as SerialControl maps it
// ([SerialDevices] of the main settings file), at 9600,N,8,1.
#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSerialPort;
class QTimer;

namespace orvane {

class LinePrinterLine {
public:
    // What the line holds at most of texts not yet taken: at 9600 baud a
    // printer takes about a minute of it.
    static constexpr size_t MostWaitingBytes = size_t(64) << 10;
    // Bytes that wait this long without one taken: the printer does not
    // take them.
    static constexpr std::chrono::milliseconds StallAfter{5000};

    struct Events {
        // The line stopped taking its bytes (Waiting of them).
        std::function<void(size_t Waiting)> stopped;
        // It takes them again, after it stopped.
        std::function<void()> takesAgain;
        // The line failed (a device gone): Why, and the bytes it dropped.
        // It is opened again for the next text.
        std::function<void(const std::string& Why, size_t Dropped)> failed;
    };

    enum class Sent {
        Queued,     // on its way
        NotOpened,  // the line could not be opened (OpenError says why)
        NoRoom,     // the line has no room for it: not queued
    };

    explicit LinePrinterLine(Events Told);
    ~LinePrinterLine();
    LinePrinterLine(const LinePrinterLine&) = delete;
    LinePrinterLine& operator=(const LinePrinterLine&) = delete;

    // Queues Text whole on the line of the zero-based port index (opened
    // first, or opened anew for another device).
    Sent Send(std::string_view Text, int16_t PortIndex, const std::string& DeviceMapFile);
    const std::string& OpenError() const { return m_openError; }
    // Bytes queued and not yet taken by the line.
    size_t Waiting() const;
    // The line has stopped taking its bytes and not taken any since.
    bool Stopped() const { return m_stopped; }
    // Closes the line; what still waits is not printed: its bytes.
    size_t Close();
    // Tests: bytes that wait this long without one taken are not taken.
    void SetStallAfter(std::chrono::milliseconds After);

private:
    bool open(const std::string& device);
    void taken();
    void onError(int error);

    Events m_told;
    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<QTimer> m_stall;
    std::string m_device;
    std::string m_openError;
    bool m_stopped = false;
};

} // namespace orvane
