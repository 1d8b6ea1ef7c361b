#include "lists/AlarmCommands.h"

#include "alarms/store/AlarmArchiving.h"
#include "alarms/intake/ResetMatching.h"
#include "alarms/AlarmViews.h"
#include "alarms/cAlarm.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

#include <unordered_map>

namespace orvane {

namespace {

std::string alarmName(const cAlarm& a)
{
    return AlarmRowKey(a) + " ('" + a.m_TranslatedIDCode + "' / '" + a.m_TranslatedTypeCode + "')";
}

// One alarm closed: its new row goes to the end of the acknowledged list; the
// caller removes the unacknowledged row.
void closeAlarm(const std::shared_ptr<cAlarm>& a)
{
    a->m_Status = Closed;
    a->m_AckedTime = Now();
    a->m_ListItem.clear();
    // The alarm stays closed in the lists; the operator learns that a restart
    // would show it open again.
    if (!a->UpdateToDisk(OLDEVENT))
        WriteLog("The alarm " + alarmName(*a) + " was closed, but its file could not be written",
                 LogFailure, LogKind::Station);
    alarmViews().ShowAlarmInList("", a, false, false);
}

// A client's change of alarms goes to its server, which sends each alarm
// back; the rows move then. The first that cannot be sent ends the command
// with one message. The number sent.
int sendToServer(const std::vector<std::shared_ptr<cAlarm>>& alarms, int16_t status)
{
    int sent = 0;
    for (const auto& alarm : alarms) {
        const cAlarm before = *alarm;
        alarm->m_Status = status;
        if (status == Closed)
            alarm->m_AckedTime = Now();
        if (!SendOperatorChange(*alarm, before)) {
            ReportUnsentOperatorChange(*alarm);
            break;
        }
        ++sent;
    }
    return sent;
}

std::vector<std::shared_ptr<cAlarm>> selectedAlarms(int listIndex)
{
    std::vector<std::shared_ptr<cAlarm>> alarms;
    if (AlarmListModel* list = AlarmListOf(listIndex))
        for (int row : list->selectedRows())
            if (const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(list->key(row)))
                alarms.push_back(alarm);
    return alarms;
}

} // namespace

int CloseSelectedUnackedAlarms()
{
    Station& s = station();
    if (s.IsNetworkClient)
        return sendToServer(selectedAlarms(0), Closed);
    int closed = 0;
    if (AlarmListModel* list = AlarmListOf(0)) {
        std::vector<int> gone;
        for (int row : list->selectedRows()) {
            const std::shared_ptr<cAlarm> alarm = GetAlarmByKey(list->key(row));
            if (!alarm)
                continue;
            closeAlarm(alarm);
            gone.push_back(row);
            ++closed;
        }
        list->removeRowsAt(std::move(gone));
    }
    alarmViews().RenumberAlarmLists();
    s.LastSelectedUnackedItem.clear();
    s.Text_AlarmInfo.clear();
    s.RefreshUnackedList = true;
    s.RefreshAckedList = true;
    return closed;
}

int CloseAllAlarms()
{
    Station& s = station();
    if (s.IsNetworkClient) {
        std::vector<std::shared_ptr<cAlarm>> open;
        for (const auto& alarm : s.AlarmCollection)
            if (alarm && alarm->m_Status != Closed && alarm->m_Status != Deleted)
                open.push_back(alarm);
        return sendToServer(open, Closed);
    }
    int closed = 0;
    // By position, read afresh: a store that handed events on could let the
    // collection grow meanwhile.
    for (size_t i = 0; i < s.AlarmCollection.size(); ++i) {
        const std::shared_ptr<cAlarm> alarm = s.AlarmCollection[i];
        if (!alarm || alarm->m_Status == Closed || alarm->m_Status == Deleted)
            continue;
        closeAlarm(alarm);
        ++closed;
    }
    s.RefreshUnackedList = true;
    s.RefreshAckedList = true;
    s.LastSelectedUnackedItem.clear();
    s.Text_AlarmInfo.clear();
    if (AlarmListModel* list = AlarmListOf(0)) {
        std::vector<int> all(size_t(list->rows()));
        for (int r = 0; r < list->rows(); ++r)
            all[size_t(r)] = r;
        list->removeRowsAt(std::move(all));
    }
    s.RefreshListNumbers = true;
    return closed;
}

int ArchiveSelectedAckedAlarms()
{
    Station& s = station();
    // The server archives; each alarm leaves when it says so.
    if (s.IsNetworkClient)
        return sendToServer(selectedAlarms(1), Deleted);
    int archived = 0;
    if (AlarmListModel* list = AlarmListOf(1)) {
        // The first alarm of each file number, as a search from the start of
        // the collection finds it.
        std::unordered_map<int32_t, size_t> first;
        for (size_t i = 0; i < s.AlarmCollection.size(); ++i)
            if (s.AlarmCollection[i])
                first.emplace(s.AlarmCollection[i]->m_FilePointer, i);
        std::vector<size_t> leaving;
        std::vector<std::shared_ptr<cAlarm>> alarms;
        std::vector<int> gone;
        for (int row : list->selectedRows()) {
            const std::string key = list->key(row);
            const auto found = first.find(CLng(Val(std::string_view(key).substr(1))));
            if (found == first.end())
                continue;
            alarms.push_back(s.AlarmCollection[found->second]);
            leaving.push_back(found->second);
            first.erase(found);
            gone.push_back(row);
        }
        // Their archive lines in one write, in list order, before any of
        // them leaves; their files go on the thread that deletes archived
        // alarms' files. Without its archive line an alarm's file is its
        // only record: they stay until they can be archived.
        if (!ArchiveAlarmsByOperator(leaving)) {
            for (const auto& alarm : alarms)
                WriteLog("The alarm " + alarmName(*alarm) +
                             " was not archived: its line could not be written to the archive file",
                         LogFailure, LogKind::Station);
            alarms.clear();
            gone.clear();
        }
        for (const auto& alarm : alarms)
            alarm->m_ListItem.clear();
        archived = int(alarms.size());
        list->removeRowsAt(std::move(gone));
    }
    alarmViews().RenumberAlarmLists();
    s.LastSelectedAckedItem.clear();
    s.Text_AlarmInfo.clear();
    return archived;
}

std::string SelectedRowsText(const AlarmListModel& List, int32_t Delimiter)
{
    const char delimiter = static_cast<char>(static_cast<unsigned char>(Delimiter));
    std::string text;
    for (int row : List.selectedRows()) {
        text += List.text(row);
        for (int c = 0; c < List.configuredColumnCount(); ++c) {
            text += delimiter;
            text += List.cell(row, c);
        }
        text += "\r\n";
    }
    return text;
}

} // namespace orvane
