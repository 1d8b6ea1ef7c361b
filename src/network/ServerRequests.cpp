// The server's handling of what client stations change and ask: alarm
// changes, alive-test resets, service modes, paging lines, login and
// logout, and the remote file requests.
#include "network/StationServer.h"

#include "alarms/AlarmIndex.h"
#include "alarms/AlarmViews.h"
#include "alarms/LastEvents.h"
#include "alarms/cAlarm.h"
#include "alarms/cIDCode.h"
#include "alarms/cTranslate.h"
#include "foundation/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "mainwindow/models/AlarmListModel.h"
#include "network/ClientChanges.h"
#include "network/ObjectStates.h"
#include "network/PagingLink.h"
#include "network/RemoteFiles.h"
#include "network/StationRecords.h"
#include "network/UsersFile.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>

namespace orvane {

namespace {

// Failed logins of an address are forgotten after this long without one.
constexpr int64_t kLoginFailureMemoryMs = 15 * 60 * 1000;
// Failures an address may have before its logins wait.
constexpr int kFreeLoginFailures = 3;
constexpr int kMaxLoginDelayMs = 16000;

} // namespace

int16_t MergeClientAlarmStatus(int16_t Current, int16_t Requested)
{
    if (Current == Deleted || Current == Closed) {
        // A closed alarm may still be archived; it never opens again.
        return Current == Closed && Requested == Deleted ? int16_t(Deleted) : Current;
    }
    if (Requested == Deleted || Requested == Closed)
        return Requested;
    if (Current == Reset || Requested < New || Requested > Reset)
        return Current;
    // Waiting for a reset is the server's state; being commented is the
    // operator's, and a comment is never taken back.
    const bool waiting = Current == WaitingForReset || Current == WaitingForResetCommented;
    const bool commented = Current == Commented || Current == WaitingForResetCommented || Requested == Commented ||
                           Requested == WaitingForResetCommented;
    return int16_t((waiting ? 2 : 0) + (commented ? 1 : 0));
}

bool IsOnePagingLine(std::string_view Line)
{
    return !Line.empty() && Line.back() == '\n' && Line.find('\n') == Line.size() - 1 &&
           Line.find('\r') == std::string_view::npos;
}

void StationServer::logRefusal(int index, int type, std::string_view what, std::string_view reason)
{
    std::string text = m_slots[size_t(index)].ip + " " + StationMessageName(type) + " refused";
    if (!what.empty())
        text += " '" + LogSafe(what) + "'";
    text += ": ";
    text += reason;
    WriteLog(text, LogWarning);
}

bool StationServer::levelAllows(int index, int32_t needed, int type, std::string_view what)
{
    const int32_t level = m_slots[size_t(index)].level;
    if (level >= needed)
        return true;
    logRefusal(index, type, what,
               "needs a login of user level " + Str(needed) + " or more (the client has " + Str(level) + ")");
    return false;
}

void StationServer::handleOldEvent(int index, const std::string& payload)
{
    Station& s = station();
    PayloadReader in(payload);
    cAlarm record;
    if (!ReadNetworkAlarmRecord(in, record)) {
        logRefusal(index, StationMessage::OLDEVENT, {}, "the alarm record is incomplete");
        return;
    }
    const int32_t fp = record.m_FilePointer;
    if (!levelAllows(index, 1, StationMessage::OLDEVENT, "alarm " + Str(fp)))
        return;
    AlarmIndex& alarmIndex = AlarmIndex::Of(s.AlarmCollection);
    const std::shared_ptr<cAlarm> alarm = alarmIndex.ByFilePointer(fp);
    if (!alarm) {
        WriteLog(GetLanguageText(1078) + " (Filepointer: " + Str(fp) + ", Status: " + Str(record.m_Status) +
                     ", Client: " + m_slots[size_t(index)].ip + ")",
                 LogWarning);
        return;
    }
    const int16_t current = alarm->m_Status;
    const int16_t merged = MergeClientAlarmStatus(current, record.m_Status);

    AlarmListModel* list = current == Closed ? s.ListView_Acked.get() : s.ListView_Unacked.get();
    const std::string key = "K" + Str(fp);
    const bool rowExists = list && list->hasRow(key);
    bool rowRemoved = false;
    if (rowExists && ((current != Closed && merged == Closed) || merged == Deleted)) {
        list->removeRowByKey(key);
        alarm->m_ListItem.clear();
        rowRemoved = true;
    }

    // Only what an operator changes on an alarm comes from the client; the
    // server's own fields (reset state, paging flag, repeats, the record's
    // texts) stay as the server has them.
    if (current != Closed && merged == Closed)
        alarm->m_AckedTime = record.m_AckedTime;
    alarm->m_Status = merged;
    alarm->m_SmallComment = record.m_SmallComment;
    alarm->m_User = record.m_User;
    // Sends the merged alarm to every client, the sender included, then
    // rewrites or deletes its file.
    alarm->UpdateToDisk(OLDEVENT);

    alarm->m_ListItem.clear();
    s.RefreshListNumbers = true;
    if (merged != Deleted) {
        alarmViews().ShowAlarmInList(rowExists && !rowRemoved ? key : std::string(), alarm, false, false);
    } else {
        alarm->ArchiveToFile();
        s.AlarmCollection.erase(alarmIndex.PositionOf(*alarm));
    }
    s.RefreshUnackedList = true;
    s.RefreshAckedList = true;
}

bool StationServer::objectRequest(int index, int type, const std::string& payload,
                                  std::shared_ptr<cTranslate>& translation, std::shared_ptr<cIDCode>& object,
                                  ObjectMessage& message)
{
    const bool complete = type == StationMessage::SETSERVICEMODE ? ReadServiceModePayload(payload, message)
                                                                  : ReadResetAliveTestTimerPayload(payload, message);
    if (!complete) {
        logRefusal(index, type, {}, "the message is incomplete");
        return false;
    }
    if (!levelAllows(index, 1, type, message.TranslationName + "/" + message.IdCode))
        return false;
    // An object the server does not know is dropped without a word.
    return FindObject(message.TranslationName, message.IdCode, translation, object);
}

void StationServer::handleResetAliveTestTimer(int index, const std::string& payload)
{
    ObjectMessage m;
    std::shared_ptr<cTranslate> translation;
    std::shared_ptr<cIDCode> object;
    if (!objectRequest(index, StationMessage::RESETALIVETESTTIMER, payload, translation, object, m))
        return;
    ApplyAliveTestReset(translation, object);
    SendAliveTestResetToClients(*translation, *object);
    LogAliveTestChange("AliveTest was reset by client '", *object, 1);
    LogAliveTestChange("AliveTest2 was reset by client '", *object, 2);
}

void StationServer::handleSetServiceMode(int index, const std::string& payload)
{
    ObjectMessage m;
    std::shared_ptr<cTranslate> translation;
    std::shared_ptr<cIDCode> object;
    if (!objectRequest(index, StationMessage::SETSERVICEMODE, payload, translation, object, m))
        return;
    ApplyServiceMode(m, translation, object);
    SendServiceModeToClients(*translation, *object);
    AppendServiceOut(translation, object);
    // A service mode suppresses the object's alarms: who set it stays on
    // record.
    const Slot& slot = m_slots[size_t(index)];
    LogServiceModeChange("operator " + LogSafe(slot.user) + " of the client station " + slot.ip, *translation, *object);
}

void StationServer::handleSendToNimbus(int index, const std::string& payload)
{
    PayloadReader in(payload);
    const std::string line = in.DecodeString16();
    if (!in.Ok()) {
        logRefusal(index, StationMessage::SENDTONIMBUS, {}, "the message is incomplete");
        return;
    }
    if (!levelAllows(index, 1, StationMessage::SENDTONIMBUS, line))
        return;
    // The paging system reads lines: a text that is not exactly one line
    // could pass for several pages.
    if (!IsOnePagingLine(line)) {
        logRefusal(index, StationMessage::SENDTONIMBUS, line, "a paging line is one line ended by a line feed");
        return;
    }
    SendToNimbus(line);
}

int StationServer::loginDelayMs(const std::string& ip)
{
    const int64_t now = MonotonicMs();
    if (m_loginFailures.size() > 1000)
        std::erase_if(m_loginFailures, [now](const auto& e) { return now - e.second.lastMs > kLoginFailureMemoryMs; });
    const auto it = m_loginFailures.find(ip);
    if (it == m_loginFailures.end())
        return 0;
    if (now - it->second.lastMs > kLoginFailureMemoryMs) {
        m_loginFailures.erase(it);
        return 0;
    }
    const int over = it->second.count - kFreeLoginFailures;
    if (over < 0)
        return 0;
    return std::min(kMaxLoginDelayMs, 1000 << std::min(over, 4));
}

void StationServer::noteLoginResult(const std::string& ip, bool accepted)
{
    if (accepted) {
        m_loginFailures.erase(ip);
        return;
    }
    Failures& f = m_loginFailures[ip];
    ++f.count;
    f.lastMs = MonotonicMs();
}

void StationServer::handleLogin(int index, const std::string& payload)
{
    Slot& slot = m_slots[size_t(index)];
    PayloadReader in(payload);
    const std::string user = in.DecodeString16();
    const std::string password = in.DecodeString16();
    LoginCheck check;
    if (in.Ok())
        check = CheckLogin(FindPathNoCase(station().DataPath + "Settings/Users.INI"), user, password);
    noteLoginResult(slot.ip, check.Accepted);
    if (!check.Accepted) {
        slot.level = 0;
        slot.user.clear();
        NetworkServerSend(1, int16_t(index), StationMessage::LOGOUT, {});
        WriteLog(slot.ip + " " + GetLanguageText(1090) + " '" + LogSafe(user) + "'", LogNormal);
        return;
    }
    slot.level = check.Level;
    slot.user = check.Name;
    std::string reply;
    AppendLong(reply, check.Level);
    AppendString16(reply, check.Name);
    AppendString16(reply, check.Initials);
    NetworkServerSend(1, int16_t(index), StationMessage::LOGIN, reply);
    WriteLog(slot.ip + " " + GetLanguageText(1091) + " '" + LogSafe(user) + "'", LogNormal);
    if (check.PlainPassword && m_plainPasswordWarned.insert(toUpperCp1252(user)).second)
        WriteLog("The password of user '" + LogSafe(user) +
                     "' is kept in plain text in Settings/Users.INI; convert the file with orvane /PATH:<data folder> "
                     "/HASHPASSWORDS",
                 LogWarning);
}

void StationServer::handleLogout(int index)
{
    Slot& slot = m_slots[size_t(index)];
    slot.level = 0;
    slot.user.clear();
    NetworkServerSend(1, int16_t(index), StationMessage::LOGOUT, {});
    WriteLog(slot.ip + " " + GetLanguageText(1092) + " ''", LogNormal);
}

void StationServer::handleFileRequest(int index, int type, const std::string& payload)
{
    using namespace StationMessage;
    PayloadReader in(payload);
    const std::string path = in.DecodeString16();
    const std::string text = type == WRITETEXTFILE ? in.DecodeString32() : std::string();
    std::string local, folder, wildcard;
    int32_t level = 0;
    std::string refused;
    if (!in.Ok()) {
        refused = "the message is incomplete";
    } else {
        switch (type) {
        case READTEXTFILE:
        case READBINARYFILE: refused = CheckRemoteRead(path, local); break;
        case FILEDATETIMESTAMP: refused = CheckRemoteFileTime(path, local); break;
        case SCANFORFILES: refused = CheckRemoteScan(path, folder, wildcard); break;
        case WRITETEXTFILE: refused = CheckRemoteWrite(path, local, level); break;
        case NETWORK_MAKEDIR: refused = CheckRemoteMakeDir(path, local, level); break;
        default: return;
        }
    }
    if (!refused.empty())
        logRefusal(index, type, path, refused);
    const bool serve = refused.empty() && levelAllows(index, level, type, path);
    std::string reply;
    switch (type) {
    case READTEXTFILE:
        AppendString32(reply, serve ? ReadTextFileForClient(local) : std::string());
        break;
    case READBINARYFILE:
        AppendString32(reply, serve ? ReadBinaryFileForClient(local) : std::string());
        break;
    case FILEDATETIMESTAMP:
        AppendLong(reply, serve ? FileTimeForClient(local) : 0);
        break;
    case SCANFORFILES:
        AppendString16(reply, serve ? ScanForFilesForClient(folder, wildcard) : std::string());
        break;
    case WRITETEXTFILE:
        if (serve)
            WriteTextFileForClient(local, text);
        return;  // no reply
    case NETWORK_MAKEDIR:
        if (serve)
            MakeDirForClient(local);
        break;  // the empty reply, made or not
    }
    NetworkServerSend(1, int16_t(index), type, reply);
}

} // namespace orvane
