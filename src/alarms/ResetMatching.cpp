// Reset pairing: an event that ends earlier waiting alarms (a restore, a
// SIA "BR" after a "BA", a Contact ID qualifier 3 after a 1, the event of an
// object named as reset ID code) changes them as AutoAckResetEvents says and
// takes a reset status itself.
#include "alarms/AlarmIndex.h"
#include "alarms/AlarmProcessing.h"
#include "alarms/AlarmViews.h"
#include "alarms/TranslationProtocol.h"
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
    WriteLog(text + " (" + Alarm.m_AlarmCodeToStore + ")", LogWarning);
    ShowMessageBox(text, MessageBoxInformationIcon);
}

bool ApplyResetToEarlierAlarms(cAlarm& e)
{
    Station& s = station();
    const int16_t autoAck = (s.AutoAckResetEvents >= 0 && s.AutoAckResetEvents <= 4) ? s.AutoAckResetEvents : 0;
    bool result = false;
    // Only waiting alarms of the event's translation whose ID code or reset
    // ID code is the event's can qualify; the index lists exactly those, in
    // collection order. Closing one changes it and its row, never the
    // others, so the list taken before the first change stays the one a walk
    // would see; each alarm is still checked as it comes.
    const IndexedAlarmCollection::Alarms candidates =
        AlarmIndex::Of(s.AlarmCollection).WaitingForResetBy(e.m_TranslationFile, e.m_IdCode);
    for (const std::shared_ptr<cAlarm>& x : candidates) {
        if (!x || x.get() == &e || !waitsForReset(*x, e))
            continue;
        bool match = false;
        switch (e.m_TranslationNumberToUse) {
        case TranslationProtocol::SIA:
            match = x->m_ResetTypeCode == e.m_SIADataCode && x->m_SIAAddress == e.m_SIAAddress;
            break;
        case TranslationProtocol::ContactID:
            match = e.m_Prio == "3" && !x->m_ResetTypeCode.empty() && x->m_SIAAddress == e.m_SIAAddress;
            break;
        default:
            if (x->m_ResetTypeCode == e.m_TypeCode && !e.m_TypeCode.empty())
                match = true;
            if (x->m_ResetIdCode == e.m_IdCode && !e.m_IdCode.empty()) {
                match = true;
                // The reset event is shown with the name and texts of the
                // object whose alarm it ends.
                e.m_TranslatedIDCode = x->m_TranslatedIDCode;
                e.m_ObjectInformation = x->m_ObjectInformation;
                e.m_ExtraText = x->m_ExtraText;
                e.m_Originator = x->m_Originator;
                e.m_Customer = x->m_Customer;
            }
            break;
        }
        if (!match)
            continue;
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
        e.m_Status = s.AutoCloseResetEvents ? Closed : Reset;
        e.m_AckedTime = Now();
        result = true;
    }
    return result;
}

} // namespace orvane
