#include "app/AliveTestSupervision.h"

#include "alarms/store/AlarmIndex.h"
#include "alarms/AlarmViews.h"
#include "alarms/intake/AppendAlarm.h"
#include "alarms/store/EventStore.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "platform/VbValue.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "alarms/ProcessingHelpers.h"
#include "alarms/cAlarm.h"
#include "ports/cPort.h"

#include <algorithm>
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
             LogNormal, LogKind::Station);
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
        // The journal learns first what the object will be once its alarm
        // is in, with the number the alarm gets: should a kill come while
        // the alarm is being raised, the next start settles it by whether
        // the alarm was stored, and it is neither lost nor raised twice.
        cIDCode after = *obj;
        (test == 1 ? after.m_AliveTestIntervalHasExceeded : after.m_AliveTest2IntervalHasExceeded) = true;
        after.CalculateNextAliveTestTime(test, T);
        JournalAlarmOnItsWay(*tr, *obj, after, PeekNextAlarmId(), T);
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

    ObjectStateChanged(tr, obj);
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
    LogServiceModeChange(ServicePeriodByClock(IdCode->m_ServiceMode), *Translation, *IdCode, LogKind::Station);
    ObjectStateChanged(Translation, IdCode);
    if (!station().IsNetworkServer)
        return;
    if (const auto& send = mainLoop().SendServiceModeToClients)
        send(Translation, IdCode);
    AppendServiceOut(Translation, IdCode);
}

namespace {

// A supervision pass at tick time T, object by object, and after it the
// walk over the list of unacknowledged alarms that closes reset alarms.
struct Pass {
    VbDate T = 0;
    // Copies: an alarm processed here may run code that changes the lists,
    // and a reload may change them between two slices.
    std::vector<std::shared_ptr<cTranslate>> translations;
    size_t translation = 0;
    // Of the translation at hand, taken a slice at a time as the list stood
    // when the taking began (the list's place and length then); a list
    // changed meanwhile (a reload) is taken again.
    std::vector<std::shared_ptr<cIDCode>> objects;
    const void* takenFrom = nullptr;
    size_t takenLength = 0;
    bool objectsTaken = false;
    size_t next = 0;
    int row = 0;  // the walk over the unacknowledged alarms
    // Room for an alarm of every object (kMostRoom alarms in all at most),
    // made a step at a time before the objects are looked at: alarms of
    // many objects at once then grow no list or look-up within a turn.
    size_t room = 0;
    size_t reserveStep = 0;

    Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    // The handles of a million objects are let go a slice at a time, also
    // when a stop ends the pass.
    ~Pass() { ReleaseInSlices(std::move(objects)); }
};

// The handles taken in one item of a slice.
constexpr size_t kHandlesPerItem = 512;
// Room for this many alarms is made for each table in a slice of its own.
constexpr size_t kLargeRoom = 65536;
// The most room a pass makes in a table. A table's room is made in one
// step that zeroes all its buckets (and moves what the collection holds):
// room for a million alarms would be 8 MB of fresh memory in one step, over
// a tenth of a second of the loop, for each of the index's lists, at every
// start, though few tests ever expire together. Beyond this, a table grows
// as the alarms come, a step at a time (SteppedHashMap), one list after
// another, and a table that holds more already is left as it is.
constexpr size_t kMostRoom = kLargeRoom;

// Takes the handles of the translation's objects as far as the budget
// allows; true once all are taken.
bool takeObjects(Pass& p, const cTranslate& tr, SliceBudget& budget)
{
    const std::vector<std::shared_ptr<cIDCode>>& list = tr.m_IdCodes;
    if (p.takenFrom != list.data() || p.takenLength != list.size()) {
        ReleaseInSlices(std::move(p.objects));
        p.objects = {};
        p.objects.reserve(list.size());
        p.takenFrom = list.data();
        p.takenLength = list.size();
    }
    while (p.objects.size() < list.size()) {
        if (budget.Spent())
            return false;
        const size_t end = std::min(list.size(), p.objects.size() + kHandlesPerItem);
        p.objects.insert(p.objects.end(), list.begin() + std::ptrdiff_t(p.objects.size()),
                         list.begin() + std::ptrdiff_t(end));
    }
    return true;
}

// The steps of making room: the collection, each list of its index, the
// two alarm lists' look-ups.
constexpr size_t kListSteps = 2;
size_t reserveSteps() { return 1 + AlarmIndex::ReserveSteps() + kListSteps; }

void reserveStep(const Pass& p, size_t step)
{
    Station& st = station();
    if (step == 0) {
        st.AlarmCollection.reserve(p.room);
    } else if (step <= AlarmIndex::ReserveSteps()) {
        AlarmIndex::Of(st.AlarmCollection).ReserveStep(step - 1, p.room);
    } else if (AlarmListModel* list = AlarmListOf(int(step - 1 - AlarmIndex::ReserveSteps()))) {
        list->Reserve(p.room);
    }
}

std::shared_ptr<Pass> newPass(VbDate T)
{
    auto p = std::make_shared<Pass>();
    p->T = T;
    p->translations = station().TranslationCollection;
    p->room = station().AlarmCollection.size();
    for (const auto& t : p->translations)
        if (t)
            p->room += t->m_IdCodes.size();
    p->room = std::min(p->room, kMostRoom);
    return p;
}

// The objects' checks as far as the budget allows; true at the end.
bool superviseSlice(Pass& p, SliceBudget& budget)
{
    // A large table takes its room in a slice of its own; small ones
    // together, so that a small pass is done in one go.
    while (p.reserveStep < reserveSteps()) {
        if (p.room >= kLargeRoom ? budget.LargeItemWaits() : budget.Spent())
            return false;
        reserveStep(p, p.reserveStep++);
    }
    while (p.translation < p.translations.size()) {
        const std::shared_ptr<cTranslate>& tr = p.translations[p.translation];
        if (!p.objectsTaken) {
            if (tr && !tr->m_IsToBeDeleted && !takeObjects(p, *tr, budget))
                return false;
            p.objectsTaken = true;
            p.next = 0;
        }
        while (p.next < p.objects.size()) {
            if (budget.Spent())
                return false;
            const std::shared_ptr<cIDCode> obj = p.objects[p.next++];
            // What a reload took out since the pass began is passed by.
            if (!obj || obj->m_IsToBeDeleted || tr->m_IsToBeDeleted)
                continue;
            checkAliveTest(tr, obj, 1, p.T);
            checkAliveTest(tr, obj, 2, p.T);
            checkServicePeriod(tr, obj, p.T);
        }
        ReleaseInSlices(std::move(p.objects));
        p.objects = {};
        p.takenFrom = nullptr;
        p.takenLength = 0;
        p.objectsTaken = false;
        ++p.translation;
    }
    return true;
}

bool autoAckSlice(Pass& p, SliceBudget& budget)
{
    Station& st = station();
    if (st.AutoAckResetEvents != 2)
        return true;
    AlarmListModel* unacked = AlarmListOf(0);
    if (unacked) {
        const VbDate T = p.T;
        const int64_t timeoutMs = int64_t(st.AutoAckResetEventsTimeout) * 60000;
        int& i = p.row;
        while (i < unacked->rows()) {
            if (budget.Spent())
                return false;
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
    return true;
}

} // namespace

void SuperviseAliveTestsAndServicePeriods(VbDate T)
{
    const auto pass = newPass(T);
    SliceBudget all = SliceBudget::Unlimited();
    superviseSlice(*pass, all);
}

void AutoAckResetAlarms(VbDate T)
{
    Pass pass;
    pass.T = T;
    SliceBudget all = SliceBudget::Unlimited();
    autoAckSlice(pass, all);
}

void StartSupervisionPass(VbDate T)
{
    const auto pass = newPass(T);
    // A stop between two slices leaves the objects not yet looked at as
    // they are: their expiries are found by the first pass after the start.
    mainLoop().SupervisionJob.Start(
        [pass](SliceBudget& budget) { return superviseSlice(*pass, budget) && autoAckSlice(*pass, budget); });
}

bool SupervisionPassUnderWay() { return mainLoop().SupervisionJob.Running(); }

} // namespace orvane
