// Reset pairing: an event that ends earlier waiting alarms (a restore, a
// SIA "BR" after a "BA", a Contact ID qualifier 3 after a 1, the event of an
// object named as reset ID code) changes them as AutoAckResetEvents says and
// takes a reset status itself.
#include "alarms/store/AlarmIndex.h"
#include "alarms/intake/ResetMatching.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/AlarmViews.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/cAlarm.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "foundation/Station.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

namespace orvane {

namespace {

bool waitsForReset(const cAlarm& x, const cAlarm& e)
{
    // The status is the cheap test that rules out nearly every alarm.
    if (x.m_Status != WaitingForReset && x.m_Status != WaitingForResetCommented)
        return false;
    if (x.m_IdCode != e.m_IdCode && (x.m_ResetIdCode.empty() || x.m_ResetIdCode != e.m_IdCode))
        return false;
    if (x.m_TranslationFile != e.m_TranslationFile)
        return false;
    return true;
}

// Kinds other than SIA and Contact ID: the event of the object named as the
// alarm's reset ID code resets it whatever its type code.
bool resetsAsObject(const cAlarm& x, const cAlarm& e)
{
    return x.m_ResetIdCode == e.m_IdCode && !e.m_IdCode.empty();
}

// The event is shown with the name and texts of the object whose alarm it ends.
void takeTextsOf(cAlarm& e, const cAlarm& x)
{
    e.m_TranslatedIDCode = x.m_TranslatedIDCode;
    e.m_ObjectInformation = x.m_ObjectInformation;
    e.m_ExtraText = x.m_ExtraText;
    e.m_Originator = x.m_Originator;
    e.m_Customer = x.m_Customer;
}

// The rule of the event's kind, after waitsForReset.
bool resetsByKind(const cAlarm& x, const cAlarm& e)
{
    switch (e.m_TranslationNumberToUse) {
    case TranslationProtocol::SIA:
        return x.m_ResetTypeCode == e.m_SIADataCode && x.m_SIAAddress == e.m_SIAAddress;
    case TranslationProtocol::ContactID:
        return e.m_Prio == "3" && !x.m_ResetTypeCode.empty() && x.m_SIAAddress == e.m_SIAAddress;
    default:
        return (x.m_ResetTypeCode == e.m_TypeCode && !e.m_TypeCode.empty()) || resetsAsObject(x, e);
    }
}

} // namespace

bool CloseAlarmToAckedList(const std::shared_ptr<cAlarm>& x)
{
    if (!x)
        return false;
    if (station().IsNetworkClient) {
        // The server closes it; its answer moves the row.
        const cAlarm before = *x;
        x->m_Status = Closed;
        x->m_AckedTime = Now();
        return StoreOperatorChange(*x, before);
    }
    x->m_Status = Closed;
    x->m_AckedTime = Now();
    x->m_ListItem.clear();
    alarmViews().ShowAlarmInList("", x, false, false);
    alarmViews().RemoveAlarmRow(AlarmList::Unacked, "K" + Str(x->m_FilePointer));
    x->UpdateToDisk(OLDEVENT);
    return true;
}

bool StoreOperatorChange(cAlarm& Alarm, const cAlarm& Before)
{
    if (!station().IsNetworkClient) {
        Alarm.UpdateToDisk(OLDEVENT);
        return true;
    }
    if (SendOperatorChange(Alarm, Before))
        return true;
    ReportUnsentOperatorChange(Alarm);
    return false;
}

bool SendOperatorChange(cAlarm& Alarm, const cAlarm& Before)
{
    const bool sent = Alarm.UpdateToDisk(OLDEVENT);
    Alarm = Before;
    return sent;
}

void ReportUnsentOperatorChange(const cAlarm& Alarm)
{
    // Not sent for want of a login is not the same as a lost server.
    if (!ClientLevelAllows(ChangeLevel::Operator)) {
        ReportChangeNeedsLevel(ChangeLevel::Operator, "alarm " + Alarm.m_AlarmCodeToStore);
        return;
    }
    const std::string text = GetLanguageText(1079);
    WriteLog(text + " (" + LogSafe(Alarm.m_AlarmCodeToStore) + ")", LogWarning, LogKind::Station);
    ShowMessageBox(text, MessageBoxInformationIcon);
}

void PresentResetEventHeldBeforeStop(const std::shared_ptr<cAlarm>& Event)
{
    ApplyResetToEarlierAlarms(*Event);
    Event->m_Files.held = false;
    PresentAlarm(Event);
}

bool ApplyResetToEarlierAlarms(cAlarm& e)
{
    Station& s = station();
    const int16_t autoAck = (s.AutoAckResetEvents >= 0 && s.AutoAckResetEvents <= 4) ? s.AutoAckResetEvents : 0;
    // The index lists exactly the waiting alarms the rule of the event's
    // kind accepts, in collection order.
    const AlarmIndex& index = AlarmIndex::Of(s.AlarmCollection);
    const bool otherKind = e.m_TranslationNumberToUse != TranslationProtocol::SIA &&
                           e.m_TranslationNumberToUse != TranslationProtocol::ContactID;
    AlarmIndex::Selection targets;
    AlarmIndex::Selection asObject;  // the ones whose texts the event takes
    switch (e.m_TranslationNumberToUse) {
    case TranslationProtocol::SIA:
        targets = index.WaitingForResetType(e.m_TranslationFile, e.m_IdCode, e.m_SIADataCode, &e.m_SIAAddress.str());
        break;
    case TranslationProtocol::ContactID:
        if (e.m_Prio == "3")
            targets = index.WaitingForAnyResetTypeAt(e.m_TranslationFile, e.m_IdCode, e.m_SIAAddress);
        break;
    default:
        if (!e.m_TypeCode.empty())
            targets = index.WaitingForResetType(e.m_TranslationFile, e.m_IdCode, e.m_TypeCode, nullptr);
        if (!e.m_IdCode.empty())
            asObject = index.WaitingForResetObject(e.m_TranslationFile, e.m_IdCode);
        targets |= asObject;
        break;
    }
    if (targets.empty())
        return false;

    const auto markReset = [&] {
        e.m_Status = s.AutoCloseResetEvents ? Closed : Reset;
        e.m_AckedTime = Now();
    };
    if (autoAck != 1 && autoAck != 2 && e.m_CollectionLinks.empty()) {
        // The earlier alarms stay as they are: the event resets when one
        // matches, and shows the texts of the last one it resets as its
        // object, as if each had been met in turn.
        if (const std::shared_ptr<cAlarm> last = asObject.Last())
            takeTextsOf(e, *last);
        markReset();
        return true;
    }
    // Closing one changes it and its row, never the others, so the list
    // taken before the first change stays the one a walk would see; each
    // alarm is still checked as it comes.
    bool result = false;
    for (const std::shared_ptr<cAlarm>& x : targets.All()) {
        if (!x || x.get() == &e || !waitsForReset(*x, e) || !resetsByKind(*x, e))
            continue;
        if (otherKind && resetsAsObject(*x, e))
            takeTextsOf(e, *x);
        if (autoAck == 1) {
            CloseAlarmToAckedList(x);
            s.RefreshUnackedList = true;
            s.RefreshAckedList = true;
        } else if (autoAck == 2) {
            x->m_Status = Reset;
            x->m_AckedTime = Now();
            alarmViews().ShowAlarmInList("", x, false, true);
            x->UpdateToDisk(OLDEVENT);
        }
        markReset();
        result = true;
    }
    return result;
}

} // namespace orvane
