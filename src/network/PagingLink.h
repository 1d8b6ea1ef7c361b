#pragma once
// The paging link: the paging system connects to the station's listener on
// [Nimbus] Port and receives one text line per alarm (the [Nimbus] Format
// template, ended by a single LF), cyclic lines and bare line feeds. The
// station keeps one data connection; a newer connection replaces the older
// one. What the paging system sends back is only traced.
//
// Only addresses in [Nimbus] ClientAddresses may connect (written as
// [NetWork] ClientAddresses is; empty or "*" admits every address, with a
// warning at each opening): a connection from any other address is closed
// and leaves the link as it was. The lines about the link's connections
// (connected, disconnected, failed, refused) name the address and go
// through the program's ConnectionLog.
//
// One link per program (pagingLink()). Start-up calls OpenPagingLink, the
// shut-down ClosePagingLink. The timers drive the rest:
//   - the system timer calls NimbusSystemTimerTick(interval) on every tick
//     (the delayed and retried sends, one pass every 10 s);
//   - the port timer calls NimbusPortTimerTick(interval) on every tick (the
//     cyclic line and the line feeds).

#include "foundation/SlicedJob.h"
#include "network/ConnectionLog.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class cAlarm;
class SocketControl;

class PagingLink : public QObject {
    Q_OBJECT
public:
    PagingLink();
    ~PagingLink() override;

    // Listens on NimbusPort unless the port is below 0 or the station is a
    // network client (log text 1010). Logs the outcome (1013, or 1011/1012
    // with the reason). True when listening; a failed listen is not retried.
    bool Open();
    // Closes the data connection and the listener.
    void Close();

    bool IsListening() const;
    // The data connection is up (state 7).
    bool IsConnected() const;
    int16_t DataState() const;
    // The port the listener listens on (the system's choice for port 0).
    int32_t ListeningPort() const;

    // Sends the bytes unchanged while connected and traces them under
    // "NIMBUS". False when not connected or the send failed (nothing logged).
    bool SendToNimbus(std::string_view Data);
    // Sends the alarm's line (NimbusAlarmLine); false when not connected or
    // the send failed. No line is made while no paging system is connected:
    // a flood of alarms, or a pass over a million of them, waiting for one
    // costs no line each.
    bool SendAlarmLine(const cAlarm& Alarm);

    // System timer tick: adds the interval to the pass counter; every
    // 10000 ms runs SendDelayedAlarms. Not on a network client; only when a
    // delay is set, retries are on, or the link listens (so an alarm whose
    // immediate send failed is tried again).
    void SystemTimerTick(int32_t IntervalMs);
    // One pass of the delayed sender over AlarmCollection, a slice of alarms
    // at a time (the first slice at once), each slice as many as its time
    // holds at what the last alarm stored cost; a pass under way is not
    // begun again.
    void SendDelayedAlarms();
    // The pass's job (tests give it a share of one alarm a slice).
    SlicedJob& DelayedSendsJob() { return m_delayedPass; }
    // Tests: the clock by which what an alarm stored cost is measured (none:
    // the steady clock).
    void SetStoreClockForTests(std::function<std::chrono::nanoseconds()> Clock) { m_storeClock = std::move(Clock); }

    // Port timer tick: the cyclic line every NimbusCyclicWritePeriod ms and
    // a bare LF every NimbusCyclicLineFeedPeriod ticks, while connected.
    void PortTimerTick(int32_t IntervalMs);

    // The controls, named as the main window names them.
    SocketControl& Winsock_Nimbus_Connect() { return *m_connect; }
    SocketControl& Winsock_Nimbus_Data() { return *m_data; }
    // The lines about connections (the program's, shared with the station
    // network).
    ConnectionLog& Connections() { return connectionLog(); }

    // While alarms' lines cannot be sent, the link says so once, counts
    // what becomes of those alarms, and says it with the counts once lines
    // can go again (a paging system connects, a send succeeds) or the link
    // closes: a flood of alarms without a paging system grows the log by
    // two lines, not by lines per alarm.
    // An alarm's line could not be sent now (tried again later).
    void CountNotSent(const char* Why);
    // An alarm's line that could not be sent is not tried again.
    void CountGivenUp(const char* Why);
    // An alarm left the station (archived) before its line could be sent.
    void CountArchivedUnsent(const char* Why);

private:
    struct Outage {
        bool active = false;
        int64_t beganMs = 0;
        std::string why;
        int64_t notSent = 0;
        int64_t givenUp = 0;
        int64_t archived = 0;
    };
    void beginOutage(const char* why);
    void endOutage(const std::string& how);
    void onConnectionRequest(int16_t index, int32_t requestId);
    void onDataArrival(int16_t index, int32_t bytesTotal);
    void onClosed(int16_t index);
    void onError(int16_t index, int32_t number, const QString& description);
    // One alarm of a delayed pass begun at `now` (ms); true when it was
    // sent or given up, and stored so.
    bool sendDelayed(const std::shared_ptr<cAlarm>& alarm, int64_t now, int64_t delayMs);
    std::chrono::nanoseconds storeClock() const;

    std::unique_ptr<SocketControl> m_connect;
    std::unique_ptr<SocketControl> m_data;
    int32_t m_delayedSendCounter = 0;
    // A slice sends alarms while its time lasts (at least one): each one
    // sent or given up writes its file again.
    SlicedJob m_delayedPass{"job paging link delayed sends", 1};
    std::chrono::nanoseconds m_storeCost{0};  // what the last such alarm cost
    std::function<std::chrono::nanoseconds()> m_storeClock;
    int32_t m_cyclicWriteCounter = 0;
    int32_t m_lineFeedCounter = 0;
    Outage m_outage;
};

// The program's paging link (made on first use, not listening until opened).
PagingLink& pagingLink();
// Start-up: opens the program's link (see PagingLink::Open). True when it
// listens; the debug panel then gets its "Nimbus" filter entry.
bool OpenPagingLink();
// Shut-down: closes the program's link and lets it go.
void ClosePagingLink();

// The program's link, as the other parts of the station call it.
bool SendToNimbus(std::string_view Data);
// True when the status followed by "," occurs in StatusToBePassedToNimbus
// (a plain substring test: "1," occurs in "-1,"), for an alarm's status.
bool StatusIsToBePassedToNimbus(int16_t Status);
bool IsStatusToBePassedToNimbus(const cAlarm& Alarm);
// The paging system is connected (Winsock_Nimbus_Data in state 7).
bool NimbusDataConnected();
// The link listens: alarm lines have somewhere to go once a receiver connects.
bool NimbusLinkListening();
// The alarm's line: NimbusFormat expanded with "YYYY-MM-DD" and "HH:NN:SS"
// (FormatAlarmLine: what the alarm gives is one line), followed by one LF.
std::string NimbusAlarmLine(const cAlarm& Alarm);
// The alarm lines made so far in this process (what a line costs is paid
// only for a line that can be sent).
uint64_t NimbusAlarmLinesMade();
// The timers' entry points on the program's link.
void NimbusSystemTimerTick(int32_t IntervalMs);
void NimbusPortTimerTick(int32_t IntervalMs);

} // namespace orvane
