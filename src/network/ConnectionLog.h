#pragma once
// System-log lines about connections that a listener refuses or closes
// (an address not admitted, no free slot, a sender too slow), counted so that
// a host that keeps connecting cannot fill the log: of the lines of one
// address and one text, the first is written at once and those that follow
// within a second of it are counted; when the second is over one line gives
// their number and opens the next second. So one address and text write at
// most one line a second, and every line names the address.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace orvane {

class ConnectionLog : public QObject {
    Q_OBJECT
public:
    ConnectionLog();
    ~ConnectionLog() override;

    // Text followed by " " and the address, in the category; or counted.
    void Write(const std::string& Text, const std::string& Address, int16_t Category);
    // Writes every count still held (when the listener closes).
    void Flush();

    // How long the lines of one address and text are counted after the one
    // written last; tests may shorten it.
    int64_t WindowMs = 1000;

private:
    struct Held {
        int64_t writtenMs = 0;
        int count = 0;
        int16_t category = 0;
    };
    using Key = std::pair<std::string, std::string>;  // address, text

    void writeCount(const Key& key, Held& held);
    void onTimer();
    void arm();

    std::map<Key, Held> m_held;
    QTimer m_timer;
};

} // namespace orvane
