#include "app/AliveTestSupervision.h"

#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmViews.h"
#include "alarms/AppendAlarm.h"
#include "alarms/LastEvents.h"
#include "alarms/cIDCode.h"
#include "alarms/cTranslate.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "foundation/Log.h"
#include "platform/VbValue.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/cAlarm.h"
#include "ports/cPort.h"

#include <vector>

namespace orvane {

namespace {

// The alarm the supervision raises for a silent object is no sign of life
// from that object: whatever the intake records for an arriving event (last
// event, restarted alive tests, cleared expiry flags) is put back once the
// alarm has been processed. While the alarm is processed the object's alive
// test 2 counts as not expired, so its processing cannot raise the event
// that ends an expired alive test 2, and the intake's log lines about an
// "incoming event" are left out.
class NoSignOfLife {
public:
    explicit NoSignOfLife(cIDCode& obj)
        : m_obj(obj),
          m_lastIncoming(obj.m_LastIncomingEvent),
          m_next1(obj.GetNextAliveTestExpirationTime(1)),
          m_next2(obj.GetNextAliveTestExpirationTime(2)),
          m_flag1(obj.m_AliveTestIntervalHasExceeded),
          m_flag2(obj.m_AliveTest2IntervalHasExceeded),
          m_debug(station().AliveTestDebug)
    {
        m_obj.m_AliveTest2IntervalHasExceeded = false;
        station().AliveTestDebug = false;
    }
    ~NoSignOfLife()
    {
        station().AliveTestDebug = m_debug;
        m_obj.m_LastIncomingEvent = m_lastIncoming;
        m_obj.SetNextAliveTestExpirationTime(1, m_next1);
        m_obj.SetNextAliveTestExpirationTime(2, m_next2);
        m_obj.m_AliveTestIntervalHasExceeded = m_flag1;
        m_obj.m_AliveTest2IntervalHasExceeded = m_flag2;
    }
    NoSignOfLife(const NoSignOfLife&) = delete;
    NoSignOfLife& operator=(const NoSignOfLife&) = delete;

private:
    cIDCode& m_obj;
    VbDate m_lastIncoming;
    VbDate m_next1;
    VbDate m_next2;
    bool m_flag1;
    bool m_flag2;
    bool m_debug;
};

void logExpiry(const char* verb, int16_t test, const cIDCode& obj, const char* word)
{
    if (!station().AliveTestDebug)
        return;
    WriteLog(std::string(verb) + (test == 1 ? " AliveTest '" : " AliveTest2 '") + obj.m_IdCode + "' " + word + " " +
                 FormatVbDate(obj.GetNextAliveTestExpirationTime(test), "General Date"),
             LogNormal);
}

void checkAliveTest(const std::shared_ptr<cTranslate>& tr, const std::shared_ptr<cIDCode>& obj, int16_t test,
                    VbDate T)
{
    Station& st = station();
    bool& flag = test == 1 ? obj->m_AliveTestIntervalHasExceeded : obj->m_AliveTest2IntervalHasExceeded;
    const int16_t behaviour = test == 1 ? st.AliveTestBehaviour : st.AliveTest2Behaviour;
    const int16_t type = test == 1 ? st.AliveTestType : st.AliveTest2Type;

    bool expired = obj->AliveTestIsToBeUsed(test) && obj->AliveTestHasExpired(test, T);
    // Reported once until the object is heard again.
    if (behaviour == 1 && flag)
        expired = false;
    if (!expired)
        return;

    const std::string typeText = Str(type);
    AppendAlarmArgs a;
    a.AlarmTime = T;
    a.ProtocolType = tr->m_FileName;
    a.DefaultPrio = -1;
    a.DefaultType = type;
    a.DefaultAlarmCode =
        GeneratedAlarmCode(obj->m_IdCode, typeText, tr->m_IdCode_Format_StartPos, tr->m_IdCode_Format_Length,
                           tr->m_TypeCode_Format_StartPos, tr->m_TypeCode_Format_Length);
    a.PortObject = nullptr;
    a.TranslationNumberToUse = 0;
    a.SpecificTranslationToUse = tr;
    a.ForcedTypeCode = typeText;
    {
        NoSignOfLife keep(*obj);
        AppendAlarm(a);
    }

    if (test == 1 && !obj->m_RBM600ExportProtocol.empty()) {
        const std::vector<std::shared_ptr<cPort>> ports = st.PortCollection;
        for (const auto& port : ports) {
            if (!port || port->m_MessageFormat != MessageFormat::RobofonRBM600Export)
                continue;
            c26ByteTelegram t;
            t.m_AlarmCode = obj->m_RBM600ExportAlarmCode;
            t.m_ProtocolType = obj->m_RBM600ExportProtocol;
            port->m_26ByteTelegramsToSend.push_back(t);
        }
    }

    flag = true;
    logExpiry("Changing", test, *obj, "from");
    obj->CalculateNextAliveTestTime(test, T);
    logExpiry("Changed", test, *obj, "to");

    alarmViews().RefreshIDCodeListRow(tr, obj);
    alarmViews().UpdateTranslationTreeIcons();
    // Client stations saw the object while its alarm was processed; they
    // get its real state again.
    if (st.IsNetworkServer && st.SendIDCodeStateToClients)
        st.SendIDCodeStateToClients(2, -1, tr, obj);
}

void checkServicePeriod(const std::shared_ptr<cTranslate>& tr, const std::shared_ptr<cIDCode>& obj, VbDate T)
{
    switch (obj->m_ServiceMode) {
    case LoggingOnlyUntilEnd:
        if (obj->m_ServicePeriodEnd < T) {
            obj->m_ServiceMode = InUse;
            PublishServiceModeChange(tr, obj);
        }
        break;
    case LoggingOnlyPeriod:
        if (obj->m_ServicePeriodBegin < T) {
            obj->m_ServiceMode = LoggingOnlyUntilEnd;
            PublishServiceModeChange(tr, obj);
        }
        if (obj->m_ServicePeriodEnd < T) {
            obj->m_ServiceMode = InUse;
            PublishServiceModeChange(tr, obj);
        }
        break;
    default:
        break;
    }
}

} // namespace

void PublishServiceModeChange(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode)
{
    LogServiceModeChange(ServicePeriodByClock(IdCode->m_ServiceMode), *Translation, *IdCode);
    alarmViews().RefreshIDCodeListRow(Translation, IdCode);
    if (!station().IsNetworkServer)
        return;
    if (const auto& send = mainLoop().SendServiceModeToClients)
        send(Translation, IdCode);
    AppendServiceOut(Translation, IdCode);
}

void SuperviseAliveTestsAndServicePeriods(VbDate T)
{
    // Copies: an alarm processed here may run code that changes the lists.
    const std::vector<std::shared_ptr<cTranslate>> translations = station().TranslationCollection;
    for (const auto& tr : translations) {
        if (!tr)
            continue;
        const std::vector<std::shared_ptr<cIDCode>> objects = tr->m_IdCodes;
        for (const auto& obj : objects) {
            if (!obj)
                continue;
            checkAliveTest(tr, obj, 1, T);
            checkAliveTest(tr, obj, 2, T);
            checkServicePeriod(tr, obj, T);
        }
    }
}

void AutoAckResetAlarms(VbDate T)
{
    Station& st = station();
    if (st.AutoAckResetEvents != 2)
        return;
    AlarmListModel* unacked = AlarmListOf(0);
    if (unacked) {
        const int64_t timeoutMs = int64_t(st.AutoAckResetEventsTimeout) * 60000;
        int i = 0;
        while (i < unacked->rows()) {
            // Icon 3 is the row of a reset alarm.
            if (unacked->icon(i) != AlarmRowIcon(Reset, false)) {
                ++i;
                continue;
            }
            const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(unacked->key(i));
            if (!alarm || DateMs(alarm->m_AckedTime) + timeoutMs >= DateMs(T)) {
                ++i;
                continue;
            }
            alarm->m_Status = Closed;
            alarm->m_AckedTime = T;
            alarm->m_ListItem.clear();
            alarm->UpdateToDisk(OLDEVENT);
            alarmViews().ShowAlarmInList("", alarm, false, false);
            unacked->removeRowAt(i);
            st.RefreshUnackedList = true;
            st.RefreshAckedList = true;
            // The next row has moved up to position i.
        }
    }
    alarmViews().RenumberAlarmLists();
}

} // namespace orvane
