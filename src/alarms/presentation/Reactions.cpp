// What a newly presented alarm sets off outside the alarm store: its line on
// the paging link, its message in the message queue, and for an active alarm
// the windows, the picture, the sound and relay requests and the line printer.
#include "alarms/presentation/Reactions.h"

#include "alarms/AlarmViews.h"
#include "alarms/Templates.h"
#include "alarms/presentation/LinePrinter.h"
#include "alarms/presentation/WindowServices.h"
#include "alarms/cAlarm.h"
#include "foundation/Charsets.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/MessageQueue.h"
#include "platform/VbValue.h"

#include <exception>

namespace orvane {

namespace {

// A window request that fails must not keep the alarm from its sound,
// relay and printer.
template <class F>
void ignoringFailures(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

// A window that fails to open is logged; the reactions after it still run.
template <class F>
void guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        WriteLog(std::string("Alarm reactions: ") + what + " failed (" + e.what() + ")", LogFailure, LogKind::Station);
    } catch (...) {
        WriteLog(std::string("Alarm reactions: ") + what + " failed", LogFailure, LogKind::Station);
    }
}

// "-1" as the lower bound takes every priority; otherwise both bounds count.
bool inPrioRange(double prio, int16_t from, int16_t to)
{
    return from == -1 || (prio >= from && prio <= to);
}

std::function<void(cAlarm&)>& pagingLinkForwarder()
{
    static std::function<void(cAlarm&)> forward;
    return forward;
}

void sendToPagingLink(cAlarm& a)
{
    if (station().NimbusDelayAndWaitForAck != 0)
        return;  // the delayed sender of the system timer takes it
    if (const auto& forward = pagingLinkForwarder())
        forward(a);
    else
        a.m_SentToNimbus = VbTrue;
}

void sendToMessageQueue(const cAlarm& a)
{
    const Station& s = station();
    if (s.MSMQFormatName.empty())
        return;
    // What a sender sent is one line here too: a queue's reader may take
    // the label and body for lines.
    const std::string label = FormatAlarmLine(s.MSMQLabel, s.AlarmDateFormat, s.AlarmTimeFormat, a);
    const std::string body = FormatAlarmLine(s.MSMQBody, s.AlarmDateFormat, s.AlarmTimeFormat, a);
    SendAlarmToMSMQ(s.MSMQFormatName, label, body);
}

void sendToLinePrinter(const cAlarm& a)
{
    const Station& s = station();
    if (s.PrinterPort <= 0)
        return;
    // The template carries its own line ends and printer codes (as
    // character codes); what the alarm gives is one line.
    std::string text = FormatAlarmLine(s.ContinousPrinterFormat, s.PrinterDateFormat, s.PrinterTimeFormat, a);
    if (s.PrinterISO2DOS != 0)
        text = AnsiToDosChars(text);
    PrintOnLinePrinter(text, a);
}

} // namespace

void SetPagingLinkForwarder(std::function<void(cAlarm& Alarm)> forward)
{
    pagingLinkForwarder() = std::move(forward);
}

void ForwardNewAlarm(cAlarm& Alarm)
{
    // The queue still gets the alarm when the paging step fails, and the
    // other way round.
    try {
        sendToPagingLink(Alarm);
    } catch (const std::exception& e) {
        WriteLog(std::string("Paging link: sending the alarm failed (") + e.what() + ")", LogFailure, LogKind::Station);
    }
    try {
        sendToMessageQueue(Alarm);
    } catch (const std::exception& e) {
        WriteLog(GetLanguageText(1136) + " '" + station().MSMQFormatName + "' (" + e.what() + ")",
                 LogWarning, LogKind::Station);
    }
}

void SendAlarmToMSMQ(const std::string& FormatName, const std::string& Label, const std::string& Body)
{
    MessageQueue queue;
    if (!queue.Open(FormatName, station().DataPath + "MessageQueues/") || !queue.Send(Label, Body))
        WriteLog(GetLanguageText(1136) + " '" + FormatName + "' (" + queue.ErrorDescription() + ")",
                 LogWarning, LogKind::Station);
    queue.Close();
}

void AlarmReactions(const std::shared_ptr<cAlarm>& Alarm)
{
    if (!Alarm)
        return;
    Station& s = station();
    cAlarm& a = *Alarm;
    if (a.m_Status < New || a.m_Status > WaitingForResetCommented)
        return;
    WindowServices& windows = windowServices();

    // The block of the new alarm's windows: its own row of the
    // unacknowledged list. The map window's caption names this alarm rather
    // than whatever an earlier opener left there.
    windows.SetBlockForAlarm(Alarm, static_cast<int16_t>(AlarmList::Unacked), a.m_ListItem);

    if (s.AlarmPopup)
        ignoringFailures([&] { windows.RaiseMainWindow(); });
    if (s.AutoViewComment)
        guarded("comment window", [&] { windows.OpenCommentBox(true); });
    if (s.AutoViewMap)
        guarded("map window", [&] { windows.OpenMapBox(); });

    const double prio = Val(a.m_TranslatedPrio);
    windows.CurrentAlarmFollowedBySpeech = s.SpeechPictureTime >= 0 && a.m_MessageIsFollowedBySpeech;
    const bool inSoundRange = inPrioRange(prio, s.SoundPrioFrom, s.SoundPrioTo);
    const bool pictureWanted = !s.AlarmPictureUseSoundPrio || windows.CurrentAlarmFollowedBySpeech || inSoundRange;

    if (pictureWanted && s.AlarmPictureTime >= 0)
        ignoringFailures([&] { windows.ShowAlarmPicture(a.m_TranslatedIDCode + " " + a.m_TranslatedTypeCode); });

    if (inSoundRange) {
        switch (s.AlarmSound) {
        case 1:
            windows.Beep();
            break;
        case 2:
            // A request to play once never replaces a repeated sound.
            if (s.AlarmSoundState != 3 && s.AlarmSoundState != 4) {
                s.AlarmSoundState = 1;
                windows.CalcToolBar();
            }
            break;
        case 3:
            s.AlarmSoundState = 3;
            windows.CalcToolBar();
            break;
        default:
            break;
        }
    }

    if (inPrioRange(prio, s.RelayPrioFrom, s.RelayPrioTo) && s.RelayPort >= 1)
        s.RelayTriggered = true;

    sendToLinePrinter(a);
}

} // namespace orvane
