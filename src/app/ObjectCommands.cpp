/*
 * Carries out operator commands on one object, either by changing it here or by asking the server.
 * Service-mode commands meet in ChangeServiceMode, which sends a request on a client and elsewhere
 * sets the fields and hands over to recordAppliedChange for recording, redrawing and passing on.
 * EndServicePeriodsByClock is the exception: it changes the object first, on a client too, and
 * then takes one of the same two paths. Messages to other stations go through the hooks in
 * mainLoop(), which may be empty and are tested before use.
 */
#include "app/ObjectCommands.h"

#include "alarms/AlarmViews.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/VbValue.h"

#include <QString>

#include <pwd.h>
#include <unistd.h>

namespace orvane {

namespace {

std::string operatorBy() { return "operator " + OperatorName(); }

// A client's request to its server; without a server to ask, the command
// says so in the system log rather than doing nothing in silence. A login
// whose level the server would refuse sends nothing; the operator's command
// is told so (Tell), the menu's own end of a period by the clock is not:
// the server ends it by its own clock.
void requestServiceMode(const cTranslate& tr, const cIDCode& obj, int16_t mode, VbDate begin, VbDate end, bool tell)
{
    if (!ClientLevelAllows(ChangeLevel::Operator)) {
        if (tell)
            ReportChangeNeedsLevel(ChangeLevel::Operator, "service mode of " + tr.m_FileName + "/" + obj.m_IdCode);
        return;
    }
    const auto& send = mainLoop().SendServiceModeToServer;
    // The hook is empty until the client's object commands are installed, and calling an empty
    // std::function would throw.
    if (!send) {
        WriteLog(GetLanguageText(1061) + ": service mode of " + tr.m_FileName + "/" + obj.m_IdCode + " not changed",
                 LogFailure, LogKind::Station);
        return;
    }
    send(tr.m_FileName, obj.m_IdCode, mode, begin, end);
}

void sendStateToClients(const std::shared_ptr<cTranslate>& tr, const std::shared_ptr<cIDCode>& obj)
{
    if (!station().IsNetworkServer)
        return;
    // On a server without the hook the change stays local and nothing is logged about it.
    if (const auto& send = mainLoop().SendServiceModeToClients)
        send(tr, obj);
}

// Records a change the station has applied: the .ServiceOut line (when the
// mode changed, or always), the log line, the row; a server then passes the
// object's state on.
void recordAppliedChange(const std::shared_ptr<cTranslate>& tr, const std::shared_ptr<cIDCode>& obj,
                         bool modeChanged, bool anyChange, bool recordAlways, const std::string& by, LogKind kind)
{
    // The two flags are separate because a moved period end with the same mode is worth a log line
    // but no .ServiceOut line. The object must already hold its new values here, since the
    // records, the row and the clients are all served from it.
    if (modeChanged || recordAlways)
        AppendServiceOut(tr, obj);
    if (anyChange)
        LogServiceModeChange(by, *tr, *obj, kind);
    ObjectStateChanged(tr, obj);
    sendStateToClients(tr, obj);
}

} // namespace

std::string OperatorName()
{
    const Station& s = station();
    if (s.IsNetworkClient)
        return s.LoggedInUserName.empty() ? std::string("(not logged in)") : s.LoggedInUserName;
    // The effective user is asked for, so a process running under a switched account reports that
    // account. USER is only a fallback for an id without a passwd entry.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? std::string("(unknown)") : user.toStdString();
}

bool PopupAllowedByUserLevel()
{
    const Station& s = station();
    // Levels count on clients only; elsewhere UserLevel is not even looked at.
    return !s.IsNetworkClient || s.UserLevel >= 1;
}

bool EditingAllowedByUserLevel()
{
    const Station& s = station();
    return !s.IsNetworkClient || s.UserLevel >= 2;
}

void ChangeServiceMode(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                       int16_t Mode, VbDate Begin, VbDate End, bool RecordAlways, const std::string& By)
{
    if (!Translation || !IdCode)
        return;
    // A client leaves its own object untouched here; RecordAlways and By are not part of the
    // request.
    if (station().IsNetworkClient) {
        requestServiceMode(*Translation, *IdCode, Mode, Begin, End, true);
        return;
    }
    cIDCode& o = *IdCode;
    // Both comparisons must come before the assignments below, which overwrite the old values.
    const bool modeChanged = o.m_ServiceMode != Mode;
    const bool anyChange = modeChanged || o.m_ServicePeriodBegin != Begin || o.m_ServicePeriodEnd != End;
    o.m_ServiceMode = Mode;
    o.m_ServicePeriodBegin = Begin;
    o.m_ServicePeriodEnd = End;
    recordAppliedChange(Translation, IdCode, modeChanged, anyChange, RecordAlways, By, LogKind::Operator);
}

void ServiceModeInUse(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode)
{
    if (!Translation || !IdCode)
        return;
    if (IdCode->m_ServiceMode != InUse) {
        ChangeServiceMode(Translation, IdCode, InUse, IdCode->m_ServicePeriodBegin, IdCode->m_ServicePeriodEnd, false,
                          operatorBy());
        return;
    }
    // Reached only when the object is in use already. A client skips even the redraw.
    if (!station().IsNetworkClient)
        alarmViews().RefreshIDCodeListRow(Translation, IdCode);
}

void ServiceModeLoggingOnly(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                            int Index, VbDate Now)
{
    if (!Translation || !IdCode)
        return;
    int16_t mode = LoggingOnly;
    VbDate end = IdCode->m_ServicePeriodEnd;
    // Index counts from 1 while the fields count from 0: with ServiceIntervals "15,30,60", Index 2
    // reads field 1, and a command at 10:00 ends at 10:30. Index 0 skips this and passes the
    // stored end on unchanged.
    if (Index > 0) {
        mode = LoggingOnlyUntilEnd;
        const int32_t minutes = CLng(Val(GetField(station().ServiceIntervals, Index - 1, ",")));
        end = Now + MakeTimeChecked(0, minutes, 0);
    }
    ChangeServiceMode(Translation, IdCode, mode, IdCode->m_ServicePeriodBegin, end, false, operatorBy());
}

void ServiceModePeriod(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                       VbDate Begin, VbDate End)
{
    // RecordAlways is true, so choosing the same period again still appends a .ServiceOut line,
    // although no log line follows as nothing changed. Null objects are turned away in
    // ChangeServiceMode.
    ChangeServiceMode(Translation, IdCode, LoggingOnlyPeriod, Begin, End, true, operatorBy());
}

bool EndServicePeriodsByClock(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                              VbDate Now)
{
    if (!Translation || !IdCode)
        return false;
    cIDCode& o = *IdCode;
    const int16_t old = o.m_ServiceMode;
    // Writes the mode and announces it at once, so a period that is over by now announces two
    // changes in a single call.
    auto set = [&](int16_t mode) {
        o.m_ServiceMode = mode;
        ObjectStateChanged(Translation, IdCode);
    };
    if (o.m_ServiceMode == LoggingOnlyUntilEnd) {
        // The comparison is strict: an end equal to Now has not passed yet.
        if (o.m_ServicePeriodEnd < Now)
            set(InUse);
    } else if (o.m_ServiceMode == LoggingOnlyPeriod) {
        // Two separate tests, not an else chain, so one call can take both steps. A period from
        // 8:00 to 9:00 seen at 8:30 stops at LoggingOnlyUntilEnd; seen at 10:00 it goes on to
        // InUse.
        if (o.m_ServicePeriodBegin < Now)
            set(LoggingOnlyUntilEnd);
        if (o.m_ServicePeriodEnd < Now)
            set(InUse);
    }
    // The other modes match no branch above and leave here, so plain LoggingOnly never ends by the
    // clock.
    if (o.m_ServiceMode == old)
        return false;
    // ChangeServiceMode would not do here: the object already holds the new mode, so its
    // comparison would find no change and record nothing. Both change flags are therefore passed
    // as true.
    if (station().IsNetworkClient)
        requestServiceMode(*Translation, o, o.m_ServiceMode, o.m_ServicePeriodBegin, o.m_ServicePeriodEnd, false);
    else
        recordAppliedChange(Translation, IdCode, true, true, false, std::string(ServicePeriodByClock(o.m_ServiceMode)),
                            LogKind::Station);
    return true;
}

void ResetAliveTestTimers(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                          VbDate Now)
{
    Station& s = station();
    // One alive test in use is enough; an object with none skips to the icon update, as does a
    // null argument.
    if (Translation && IdCode && (IdCode->AliveTestIsToBeUsed(1) || IdCode->AliveTestIsToBeUsed(2))) {
        cIDCode& o = *IdCode;
        if (s.IsNetworkClient) {
            const auto& send = mainLoop().SendAliveTestResetToServer;
            // The level is checked before the hook, so an operator without the right hears about
            // the level even when no hook is installed.
            if (!ClientLevelAllows(ChangeLevel::Operator))
                ReportChangeNeedsLevel(ChangeLevel::Operator,
                                       "alive test reset of " + Translation->m_FileName + "/" + o.m_IdCode);
            else if (send)
                send(Translation->m_FileName, o.m_IdCode);
            else
                WriteLog(GetLanguageText(1061) + ": alive test of " + Translation->m_FileName + "/" + o.m_IdCode +
                             " not reset",
                         LogFailure, LogKind::Station);
        } else {
            // Both tests restart from now, in use or not.
            o.CalculateNextAliveTestTime(1, Now);
            o.CalculateNextAliveTestTime(2, Now);
            LogAliveTestChange("AliveTest was changed by ResetAliveTestTimer (local) '", o, 1);
            LogAliveTestChange("AliveTest2 was changed by ResetAliveTestTimer (local) '", o, 2);
            // The flags are cleared before the object is announced and sent, so the row and the
            // clients get the restarted state and not the old expiry.
            o.m_AliveTestIntervalHasExceeded = false;
            o.m_AliveTest2IntervalHasExceeded = false;
            ObjectStateChanged(Translation, IdCode);
            // Sent only after the local reset is complete, because the hook is given the object
            // itself and not the new times.
            if (s.IsNetworkServer)
                if (const auto& send = mainLoop().SendAliveTestResetToClients)
                    send(Translation, IdCode);
        }
    }
    // Stands outside the condition, so the icons are refreshed even when nothing was reset.
    alarmViews().UpdateTranslationTreeIcons();
}

} // namespace orvane
