#include "network/PagingLink.h"

#include "network/StationServer.h"

#include "alarms/store/AlarmIndex.h"
#include "alarms/AlarmViews.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/store/PagingLastTry.h"
#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "foundation/Trace.h"
#include "platform/OleDate.h"
#include "platform/SocketControl.h"
#include "platform/VbValue.h"
#include "platform/HoldWatch.h"

#include <chrono>
#include <utility>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kTraceName = "NIMBUS";
constexpr int32_t kDelayedPassMs = 10000;

PagingLink*& programLink()
{
    static PagingLink* link = nullptr;
    return link;
}

const char* whyNotSent()
{
    return NimbusDataConnected() ? "a send failed" : "no paging system connected";
}

uint64_t& linesMade()
{
    static uint64_t made = 0;
    return made;
}

// A new alarm's line on the program's link, sent at once.
void forwardNewAlarm(cAlarm& a)
{
    if (!IsStatusToBePassedToNimbus(a) || a.m_IsAConfirmationSMS) {
        a.m_SentToNimbus = VbTrue;
        return;
    }
    // A station without a listening link never sends this alarm.
    if (!NimbusLinkListening()) {
        a.m_SentToNimbus = VbTrue;
        return;
    }
    if (pagingLink().SendAlarmLine(a)) {
        a.m_SentToNimbus = VbTrue;
        return;
    }
    // Not delivered: left unsent, so the delayed sender tries it again.
    pagingLink().CountNotSent(whyNotSent());
}

// An alarm whose send is still due leaves the station (trimmed or purged):
// its line goes out once more. Without a listening link no paging system
// could ever get it; false only for a send that failed.
bool lastTryBeforeLeaving(cAlarm& a)
{
    if (a.m_SentToNimbus != 0 || !IsStatusToBePassedToNimbus(a) || !NimbusLinkListening())
        return true;
    if (!pagingLink().SendAlarmLine(a)) {
        pagingLink().CountArchivedUnsent(whyNotSent());
        return false;
    }
    a.m_SentToNimbus = VbTrue;
    return true;
}

} // namespace

PagingLink::PagingLink()
    : m_connect(std::make_unique<SocketControl>(0)), m_data(std::make_unique<SocketControl>(0))
{
    connect(m_connect.get(), &SocketControl::ConnectionRequest, this, &PagingLink::onConnectionRequest);
    connect(m_data.get(), &SocketControl::DataArrival, this, &PagingLink::onDataArrival);
    connect(m_data.get(), &SocketControl::Closed, this, &PagingLink::onClosed);
    connect(m_data.get(), &SocketControl::Error, this, &PagingLink::onError);
}

PagingLink::~PagingLink()
{
    disconnect(m_connect.get(), nullptr, this, nullptr);
    disconnect(m_data.get(), nullptr, this, nullptr);
}

bool PagingLink::Open()
{
    Station& s = station();
    m_delayedSendCounter = 0;
    m_cyclicWriteCounter = 0;
    m_lineFeedCounter = 0;
    if (s.NimbusPort < 0 || s.IsNetworkClient) {
        WriteLog(GetLanguageText(1010), LogNormal, LogKind::Station);
        return false;
    }
    const std::string port = Str(s.NimbusPort);
    // A paging system must find the link on the port it was told: a number
    // that names no fixed port (0 would be one of the system's choosing)
    // opens nothing.
    std::string reason = FixedPortNumberProblem(s.NimbusPort);
    if (reason.empty()) {
        m_connect->Bind(s.NimbusPort, s.NimbusBindSocketToAddress);
        if (!m_connect->Listen())
            reason = m_connect->ErrorDescription();
    }
    if (!reason.empty()) {
        WriteLog(GetLanguageText(1011) + " " + port + " " + GetLanguageText(1012) + " (" + reason + ")",
                 LogWarning, LogKind::Station);
        return false;
    }
    WriteLog(GetLanguageText(1013) + " " + port +
                 (s.NimbusBindSocketToAddress.empty() ? std::string() : " (" + s.NimbusBindSocketToAddress + ")"),
             LogNormal, LogKind::Station);
    if (s.NimbusClientAddresses.empty() || s.NimbusClientAddresses == "*")
        WriteLog("[Nimbus] ClientAddresses is " +
                     std::string(s.NimbusClientAddresses.empty() ? "empty" : "\"*\"") +
                     ": a paging system may connect from every address and take the paging link over",
                 LogWarning, LogKind::Station);
    return true;
}

void PagingLink::Close()
{
    endOutage("the paging link closes");
    m_data->Close();
    m_connect->Close();
    connectionLog().Flush();
}

bool PagingLink::IsListening() const
{
    return m_connect->State() == SocketControl::sckListening;
}

bool PagingLink::IsConnected() const
{
    return m_data->State() == SocketControl::sckConnected;
}

int16_t PagingLink::DataState() const
{
    return m_data->State();
}

int32_t PagingLink::ListeningPort() const
{
    return IsListening() ? m_connect->BoundLocalPort() : 0;
}

bool PagingLink::SendToNimbus(std::string_view Data)
{
    if (!IsConnected())
        return false;
    if (!m_data->SendData(Data))
        return false;
    DebugTrace(Data, DirectionSent, kTraceName);
    endOutage("a line was sent");
    return true;
}

bool PagingLink::SendAlarmLine(const cAlarm& Alarm)
{
    return IsConnected() && SendToNimbus(NimbusAlarmLine(Alarm));
}

void PagingLink::beginOutage(const char* why)
{
    if (m_outage.active)
        return;
    m_outage = Outage{true, MonotonicMs(), why};
    WriteLog(std::string("Paging link: alarms cannot be sent (") + why +
                 "); what becomes of them is counted and told once they can be sent again",
             LogWarning, LogKind::Station);
}

void PagingLink::endOutage(const std::string& how)
{
    if (!m_outage.active)
        return;
    const Outage o = m_outage;
    m_outage = Outage{};
    const int64_t seconds = (MonotonicMs() - o.beganMs) / 1000;
    WriteLog("Paging link: alarms can be sent again (" + how + ") after " + Str(seconds) + " s (" + o.why +
                 "): " + Str(o.notSent) + " alarm(s) not sent at once, " + Str(o.givenUp) +
                 " given up, " + Str(o.archived) + " archived before they could be sent",
             LogWarning, LogKind::Station);
}

void PagingLink::CountNotSent(const char* Why)
{
    beginOutage(Why);
    ++m_outage.notSent;
}

void PagingLink::CountGivenUp(const char* Why)
{
    beginOutage(Why);
    ++m_outage.givenUp;
}

void PagingLink::CountArchivedUnsent(const char* Why)
{
    beginOutage(Why);
    ++m_outage.archived;
}

void PagingLink::onConnectionRequest(int16_t, int32_t requestId)
{
    const HoldName holdName("paging link connection");
    // A connection from an address that is not listed is not taken (the
    // listener closes it) and leaves the paging system connected as it is.
    const std::string& allowed = station().NimbusClientAddresses;
    const std::string address = m_connect->RemoteHostIP();
    const OutsideInput input(address);
    if (!allowed.empty() && !ClientAddressAllowed(allowed, address)) {
        connectionLog().Write("Paging link: a connection was refused because its address is not in [Nimbus] "
                              "ClientAddresses:",
                              address, LogFailure);
        return;
    }
    // The newest paging system to connect from an allowed address takes
    // over the link, and the older connection is closed.
    if (m_data->State() != SocketControl::sckClosed)
        m_data->Close();
    m_data->Accept(requestId);
    connectionLog().Write(GetLanguageText(1031), address, LogNormal);
    endOutage("a paging system connected from " + address);
}

void PagingLink::onDataArrival(int16_t, int32_t)
{
    const HoldName holdName("paging link data");
    const OutsideInput input(m_data->RemoteHostIP());
    std::string data;
    if (m_data->GetData(data) && !data.empty())
        DebugTrace(data, DirectionReceived, kTraceName);
}

void PagingLink::onClosed(int16_t)
{
    const OutsideInput input(m_data->RemoteHostIP());
    connectionLog().Write(GetLanguageText(1032), m_data->RemoteHostIP(), LogNormal);
    m_data->Close();
}

void PagingLink::onError(int16_t, int32_t, const QString& description)
{
    const OutsideInput input(m_data->RemoteHostIP());
    connectionLog().Write(GetLanguageText(1033), m_data->RemoteHostIP(), LogWarning, description.toStdString());
    m_data->Close();
}

void PagingLink::SystemTimerTick(int32_t IntervalMs)
{
    const Station& s = station();
    if (s.IsNetworkClient)
        return;
    if (!(s.NimbusDelayAndWaitForAck > 0 || s.NimbusRetryFailedTransmissions || IsListening()))
        return;
    m_delayedSendCounter += IntervalMs;
    if (m_delayedSendCounter < kDelayedPassMs)
        return;
    m_delayedSendCounter = 0;
    SendDelayedAlarms();
}

void PagingLink::SendDelayedAlarms()
{
    if (m_delayedPass.Running())
        return;
    Station& s = station();
    const int64_t now = DateMs(Now());
    const int64_t delayMs = static_cast<int64_t>(s.NimbusDelayAndWaitForAck) * 1000;
    // Only alarms not yet passed on whose status is to be passed can be
    // sent: the index keeps them, in collection order, as alarms come, go
    // and change, and the pass walks them a slice at a time (a link back
    // after a day of a busy room finds a million of them). Storing an alarm
    // may reach the station network, so each alarm is checked as it comes;
    // an alarm that came or was marked meanwhile is met where it stands,
    // one that left is not met at all.
    AlarmIndex::Of(s.AlarmCollection).BeginNotSentWalk();
    m_delayedPass.Start([this, now, delayMs](SliceBudget& budget) {
        AlarmIndex& index = AlarmIndex::Of(station().AlarmCollection);
        // Which statuses are passed on, read from the setting once a slice.
        std::vector<std::pair<int16_t, bool>> passing;
        const auto passes = [&passing](int16_t status) {
            for (const auto& [known, passed] : passing)
                if (known == status)
                    return passed;
            passing.emplace_back(status, StatusIsToBePassedToNimbus(status));
            return passing.back().second;
        };
        // An alarm sent or given up has its file written again: one is not
        // begun when, at what the last one cost, it would end past the
        // slice's time (a disk that takes its time makes the slices fewer
        // alarms, not longer).
        while (!budget.Spent(m_storeCost)) {
            const std::shared_ptr<cAlarm> alarm = index.NextNotSent(passes);
            if (!alarm)
                return true;
            const std::chrono::nanoseconds began = storeClock();
            if (sendDelayed(alarm, now, delayMs))
                m_storeCost = storeClock() - began;
        }
        return false;
    });
}

std::chrono::nanoseconds PagingLink::storeClock() const
{
    if (m_storeClock)
        return m_storeClock();
    return std::chrono::steady_clock::now().time_since_epoch();
}

bool PagingLink::sendDelayed(const std::shared_ptr<cAlarm>& alarm, int64_t now, int64_t delayMs)
{
    Station& s = station();
    if (!alarm || alarm->m_SentToNimbus != 0)
        return false;
    if (!IsStatusToBePassedToNimbus(*alarm))
        return false;
    if (!(DateMs(alarm->m_ArrivedTime) + delayMs < now))
        return false;
    // A pass over a million alarms waiting for a paging system costs the
    // walk only.
    if (SendAlarmLine(*alarm)) {
        alarm->m_SentToNimbus = VbTrue;
    } else if (!s.NimbusRetryFailedTransmissions) {
        alarm->m_SentToNimbus = VbTrue;
        // Without retries the alarm is given up; say so rather than let
        // the mark look like a delivery.
        if (IsListening())
            CountGivenUp(whyNotSent());
    }
    if (alarm->m_SentToNimbus == 0)
        return false;
    alarm->UpdateToDisk(OLDEVENT);
    alarmViews().ShowAlarmInList(alarm->m_ListItem, alarm, false, true);
    return true;
}

void PagingLink::PortTimerTick(int32_t IntervalMs)
{
    const Station& s = station();
    if (s.IsNetworkClient)
        return;
    if (s.NimbusCyclicWritePeriod > 0) {
        m_cyclicWriteCounter += IntervalMs;
        if (m_cyclicWriteCounter >= s.NimbusCyclicWritePeriod) {
            m_cyclicWriteCounter = 0;
            if (IsConnected()) {
                cAlarm tick;
                tick.m_TimeStamp = Now();
                SendToNimbus(FormatAlarmTemplate(s.NimbusCyclicWriteString, "YYYY-MM-DD", "HH:NN:SS", tick, false) +
                             "\n");
            }
        }
    }
    if (s.NimbusCyclicLineFeedPeriod > 0) {
        ++m_lineFeedCounter;
        if (m_lineFeedCounter >= s.NimbusCyclicLineFeedPeriod) {
            m_lineFeedCounter = 0;
            if (IsConnected())
                SendToNimbus("\n");
        }
    }
}

PagingLink& pagingLink()
{
    PagingLink*& link = programLink();
    if (!link) {
        link = new PagingLink();
        SetPagingLinkForwarder(forwardNewAlarm);
        SetPagingLinkLastTry(lastTryBeforeLeaving);
    }
    return *link;
}

bool OpenPagingLink()
{
    return pagingLink().Open();
}

void ClosePagingLink()
{
    PagingLink*& link = programLink();
    if (!link)
        return;
    SetPagingLinkForwarder({});
    SetPagingLinkLastTry({});
    link->Close();
    delete link;
    link = nullptr;
}

bool SendToNimbus(std::string_view Data)
{
    return programLink() && programLink()->SendToNimbus(Data);
}

bool StatusIsToBePassedToNimbus(int16_t Status)
{
    return station().StatusToBePassedToNimbus.find(Str(Status) + ",") != std::string::npos;
}

bool IsStatusToBePassedToNimbus(const cAlarm& Alarm)
{
    return StatusIsToBePassedToNimbus(Alarm.m_Status);
}

bool NimbusDataConnected()
{
    return programLink() && programLink()->IsConnected();
}

bool NimbusLinkListening()
{
    return programLink() && programLink()->IsListening();
}

std::string NimbusAlarmLine(const cAlarm& Alarm)
{
    ++linesMade();
    return FormatAlarmLine(station().NimbusFormat, "YYYY-MM-DD", "HH:NN:SS", Alarm) + "\n";
}

uint64_t NimbusAlarmLinesMade()
{
    return linesMade();
}

void NimbusSystemTimerTick(int32_t IntervalMs)
{
    pagingLink().SystemTimerTick(IntervalMs);
}

void NimbusPortTimerTick(int32_t IntervalMs)
{
    pagingLink().PortTimerTick(IntervalMs);
}

} // namespace orvane
