#pragma once
// What the five timers keep between their ticks, and what they reach of the
// parts that are not theirs: the server's client-station sockets, the
// service-mode message to client stations and the printing of the previous
// day's lists. Those parts install their implementation; a station without
// them behaves as if no client station were connected and nothing could be
// printed.
//
// The state belongs to one station (Station::MainLoop) and is made on first
// use by mainLoop().
#include "foundation/SlicedJob.h"
#include "platform/OleDate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class cTranslate;
class cIDCode;

// The client-station sockets 0 to 7 of a network server, as the port timer
// checks them.
class ClientStationSockets {
public:
    virtual ~ClientStationSockets() = default;
    virtual bool IsConnected(int16_t Index) const = 0;
    // Set when the client connected and whenever it sent something.
    virtual VbDate LastReceiveTime(int16_t Index) const = 0;
    virtual void SetLastReceiveTime(int16_t Index, VbDate Time) = 0;
    virtual std::string RemoteHostIP(int16_t Index) const = 0;
    virtual void Close(int16_t Index) = 0;
};

class MainLoopState {
public:
    // ---- port timer -------------------------------------------------------
    int32_t DebugFileElapsed = 0;        // ms while the continuous debug file is open
    int32_t SupervisionElapsed = 0;      // ms since the last supervision pass
    int32_t AlarmLogCyclicElapsed = 0;   // ms since the last cyclic alarm-log line
    int32_t ClientCheckElapsed = 0;      // ms since the last check of client stations
    int32_t AlarmLogCopyCountdown = 0;   // ms until the alarm-log copier runs again
    // The supervision pass under way, with the automatic closing of reset
    // alarms after it, a slice at a time (app/AliveTestSupervision.h).
    SlicedJob SupervisionJob{"job supervision pass", 8};

    // ---- fast timer -------------------------------------------------------
    // Debug panel time-outs, set by the panel's controls and counted down
    // here: the extended mode ends after DebugPanelTimeout ms without use,
    // the "ignore response" box unticks itself after DebugIgnoreResponseTime.
    int32_t DebugPanelTimeout = 0;
    int32_t DebugIgnoreResponseTime = 0;
    bool DebugExtendedMode = false;
    // Runs when the extended debug mode ends (the panel hides its extra
    // controls) and when the ignore box was unticked by its countdown; unset
    // does nothing.
    std::function<void()> DebugPanelChanged;
    // Repaint requests of the alarm lists; unset when no window shows them.
    std::function<void(int ListIndex)> RepaintAlarmList;

    // ---- day timer --------------------------------------------------------
    VbDate LastPurgeDate = 0;  // 0 until the first tick
    // Prints the alarms of one list (0 unacknowledged, 1 acknowledged) that
    // arrived between PeriodFrom and PeriodTo under Title. Unset: no printer.
    std::function<void(int ListIndex, const std::string& Title, VbDate PeriodFrom, VbDate PeriodTo)>
        PrintAlarmList;

    // ---- system timer -----------------------------------------------------
    bool SoundPlaying = false;           // a play was issued and its end not yet seen
    bool NoAudioOutputReported = false;  // the missing audio output is logged once
    int32_t RelayCountdown = 0;          // ticks until the relay output rests again
    int32_t TranslationCheckElapsed = 0; // ms since the last look at the translation files
    int32_t ServiceImportElapsed = 0;    // ms since the last service-mode file import
    // The service-mode import under way, a slice at a time.
    SlicedJob ServiceImportJob{"job service-mode import", 64};
    // A reload of the translations under way: their files read a slice at a
    // time, then put in place at once (app/TranslationReload.h).
    SlicedJob TranslationReloadJob{"job translation reload", 64};

    // ---- links to the station network ------------------------------------
    // The server's client-station sockets; none = no client connected.
    std::shared_ptr<ClientStationSockets> ClientSockets;
    // A server sends an object's new service mode and period to every client
    // station (SETSERVICEMODE). Unset sends nothing.
    std::function<void(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode)>
        SendServiceModeToClients;
    // A server tells every client station that an object's alive tests were
    // restarted (RESETALIVETESTTIMER). Unset sends nothing.
    std::function<void(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode)>
        SendAliveTestResetToClients;
    // A client station asks its server to change an object's service mode
    // and period (SETSERVICEMODE) or to restart its alive tests
    // (RESETALIVETESTTIMER); false when the request could not be sent (the
    // client reports that itself). Unset: the station has no server to ask,
    // and the command writes a system-log line instead.
    std::function<bool(const std::string& TranslationName, const std::string& IdCode, int16_t ServiceMode,
                       VbDate PeriodBegin, VbDate PeriodEnd)>
        SendServiceModeToServer;
    std::function<bool(const std::string& TranslationName, const std::string& IdCode)> SendAliveTestResetToServer;
};

// The current station's main-loop state (made on first use).
MainLoopState& mainLoop();

// Number of client-station sockets in the connected state (0 to 8).
int16_t CountConnectedNetworkClients();

// Period of the service-mode file import, in ms.
constexpr int32_t ServiceImportPeriodMs = 5000;

} // namespace orvane
