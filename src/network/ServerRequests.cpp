// The server's handling of what client stations change and ask: alarm
// changes, alive-test resets, service modes, paging lines, login and
// logout, and the remote file requests.
#include "network/StationServer.h"

#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/AlarmViews.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "lists/AlarmListModel.h"
#include "network/ClientChanges.h"
#include "network/ObjectStates.h"
#include "network/PagingLink.h"
#include "network/RemoteFiles.h"
#include "network/StationRecords.h"
#include "network/UsersFile.h"
#include "platform/Cp1252.h"
#include "platform/HoldWatch.h"
#include "platform/OleDate.h"
#include "platform/OneLine.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace orvane {

namespace {

// The most of a login's user name and password that waits in a line.
constexpr size_t kMaxLoginField = 1024;
// A client's time of a change that differs more from the server's is noted.
constexpr double kNotedClockDifferenceDays = 2.0 / 86400;

std::string dateAndTime(VbDate d) { return FormatVbDate(d, "YYYY-MM-DD HH:NN:SS"); }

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

std::optional<std::string> OnePagingLine(std::string_view Line, int& Replaced)
{
    Replaced = 0;
    if (Line.empty() || Line.back() != '\n')
        return std::nullopt;
    std::string line(Line.substr(0, Line.size() - 1));
    Replaced = int(BlankControlCharacters(line));
    line += '\n';
    return line;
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
    if (!levelAllows(index, ChangeLevel::Operator, StationMessage::OLDEVENT, "alarm " + Str(fp)))
        return;
    AlarmIndex& alarmIndex = AlarmIndex::Of(s.AlarmCollection);
    const std::shared_ptr<cAlarm> alarm = alarmIndex.ByFilePointer(fp);
    if (!alarm) {
        WriteLog(GetLanguageText(1078) + " (Filepointer: " + Str(fp) + ", Status: " + Str(record.m_Status) +
                     ", Client: " + m_slots[size_t(index)].ip + ")",
                 LogWarning, LogKind::Outside);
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
    // texts) stay as the server has them. Who changed it and when is the
    // server's to say: the operator its login names, the server's clock.
    const VbDate now = Now();
    const bool closing = current != Closed && merged == Closed;
    if (closing)
        alarm->m_AckedTime = now;
    alarm->m_Status = merged;
    alarm->m_SmallComment = record.m_SmallComment;
    alarm->m_User = AlarmUserField(m_slots[size_t(index)].initials);
    const bool commenting = merged != current && (merged == Commented || merged == WaitingForResetCommented);
    const std::string what = merged == Deleted ? "archived" : closing ? "closed" : commenting ? "commented" : "changed";
    std::string line = "Alarm " + Str(fp) + " '" + LogSafe(alarm->m_AlarmCodeToStore) + "' " + what + " by " +
                       operatorOf(index);
    if (closing && std::abs(record.m_AckedTime - now) > kNotedClockDifferenceDays)
        line += " (the client gave the time " + LogSafe(dateAndTime(record.m_AckedTime)) + ")";
    s.RefreshListNumbers = true;
    if (merged == Deleted) {
        // Archived as trimming archives: its line first, under the archiving
        // note, then it leaves (the clients are told) and its file goes on
        // the thread that deletes archived alarms' files. Without its line
        // its file is its only record: it stays as it was.
        if (!ArchiveAlarmsByOperator({alarmIndex.PositionOf(*alarm)})) {
            alarm->m_Status = current;
            WriteLog("The alarm K" + Str(fp) + " was not archived for " + operatorOf(index) +
                         ": its line could not be written to the archive file",
                     LogFailure, LogKind::Station);
            if (rowRemoved)
                alarmViews().ShowAlarmInList(std::string(), alarm, false, false);
        } else {
            WriteLog(line, LogNormal, LogKind::Operator);
            alarm->m_ListItem.clear();
        }
    } else {
        WriteLog(line, LogNormal, LogKind::Operator);
        // Sends the merged alarm to every client, the sender included, then
        // rewrites its file.
        alarm->UpdateToDisk(OLDEVENT);
        alarm->m_ListItem.clear();
        alarmViews().ShowAlarmInList(rowExists && !rowRemoved ? key : std::string(), alarm, false, false);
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
    if (!levelAllows(index, ChangeLevel::Operator, type, message.TranslationName + "/" + message.IdCode))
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
    WriteLog("Alive tests of " + translation->m_FileName + "/" + object->m_IdCode + " restarted by " + operatorOf(index),
             LogNormal, LogKind::Operator);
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
    LogServiceModeChange(operatorOf(index), *translation, *object, LogKind::Operator);
}

void StationServer::handleSendToNimbus(int index, const std::string& payload)
{
    PayloadReader in(payload);
    const std::string line = in.DecodeString16();
    if (!in.Ok()) {
        logRefusal(index, StationMessage::SENDTONIMBUS, {}, "the message is incomplete");
        return;
    }
    if (!levelAllows(index, ChangeLevel::Operator, StationMessage::SENDTONIMBUS, line))
        return;
    // The paging system reads lines: a text that is not one line could pass
    // for several pages, and other control characters have no place in it.
    int replaced = 0;
    const std::optional<std::string> page = OnePagingLine(line, replaced);
    if (!page) {
        logRefusal(index, StationMessage::SENDTONIMBUS, line, "a paging line is one line ended by a line feed");
        return;
    }
    // Every page asked is on record, whether the paging system took it or
    // not (without one connected it is dropped).
    const bool sent = SendToNimbus(*page);
    std::string text = "A paging line of " + operatorOf(index) +
                       (sent ? " was sent" : " could not be sent (no paging system connected)");
    if (replaced > 0)
        text += " with its " + Str(replaced) + " control character(s) as blanks";
    WriteLog(text + ": '" + LogSafe(*page) + "'",
             replaced > 0 || !sent ? LogWarning : LogNormal, LogKind::Operator);
}

void StationServer::handleLogin(int index, const std::string& payload)
{
    Slot& slot = m_slots[size_t(index)];
    PayloadReader in(payload);
    WaitingLogin login{index, slot.generation, in.DecodeString16(), in.DecodeString16()};
    if (!in.Ok())
        login.password.clear();  // refused after the same check
    LoginLine& line = m_loginLines[slot.ip];
    const size_t mine = size_t(std::count_if(line.waiting.begin(), line.waiting.end(), [&](const WaitingLogin& w) {
        return w.slot == index && w.generation == slot.generation;
    }));
    if (mine >= MaxWaitingLoginsPerSlot) {
        logRefusal(index, StationMessage::LOGIN, login.user, "too many logins of this client station wait already");
        return;
    }
    // No entry of the users file holds a longer password (a plain one is cut
    // at 127 characters, and hashes are made of plain ones): such a login is
    // refused after the same check and takes no more room while it waits.
    if (login.user.size() > kMaxLoginField || login.password.size() > kMaxLoginField) {
        login.user.resize(std::min(login.user.size(), kMaxLoginField));
        login.password.assign(1, '\0');
    }
    // One login of an address waits for a check: the newest stands for the
    // ones before it, which are refused in their turn.
    for (WaitingLogin& w : line.waiting)
        if (!w.logout)
            w.superseded = true;
    line.waiting.push_back(std::move(login));
    const std::string ip = slot.ip;
    advanceLoginLine(ip);
    checkNextLogin();
}

bool StationServer::awaitsAnswer(const WaitingLogin& login)
{
    // A client that has closed its connection can take no answer: what it
    // sent whole is still handled, but no key is derived for it.
    const Slot* slot = liveSlot(login.slot, login.generation);
    return slot && !slot->ended;
}

void StationServer::refuseLogin(const std::string& ip, const WaitingLogin& login)
{
    const OutsideInput input(ip);
    if (Slot* slot = liveSlot(login.slot, login.generation)) {
        if (slot->loggedIn)
            logLoginEnd(*slot, "a login that followed was refused");
        slot->level = 0;
        slot->user.clear();
        slot->initials.clear();
        slot->loginName.clear();
        setLoggedIn(*slot, false);
        NetworkServerSend(1, int16_t(login.slot), StationMessage::LOGOUT, {});
    }
    logRefusedLogin(ip, login.user);
}

void StationServer::advanceLoginLine(const std::string& ip)
{
    // An answer sent here may close its client's slot, which takes that
    // client's logins out of the line: the line is looked up afresh after
    // each.
    for (;;) {
        const auto found = m_loginLines.find(ip);
        if (found == m_loginLines.end())
            return;
        LoginLine& line = found->second;
        if (line.checking || line.queued)
            return;
        if (line.waiting.empty()) {
            m_loginLines.erase(found);
            return;
        }
        WaitingLogin& front = line.waiting.front();
        if (front.logout) {
            // Logouts in their turn wait for no check.
            const WaitingLogin logout = std::move(front);
            line.waiting.pop_front();
            if (liveSlot(logout.slot, logout.generation))
                logOut(logout.slot);
            continue;
        }
        // No key is derived for a client that has gone, nor for a login the
        // throttle would hold back: the answer comes at once.
        if (front.superseded || !awaitsAnswer(front) || m_loginThrottle.WaitMs(ip, MonotonicMs()) > 0) {
            const WaitingLogin login = std::move(front);
            line.waiting.pop_front();
            refuseLogin(ip, login);
            continue;
        }
        line.queued = true;
        m_loginTurns.push_back(ip);
        return;
    }
}

void StationServer::checkNextLogin()
{
    while (!m_workerBusy && !m_loginTurns.empty()) {
        const std::string ip = std::move(m_loginTurns.front());
        m_loginTurns.pop_front();
        const auto found = m_loginLines.find(ip);
        if (found == m_loginLines.end())
            continue;
        LoginLine& line = found->second;
        // An address that was let go and came again waits once.
        if (!line.queued || line.checking)
            continue;
        line.queued = false;
        // What changed while the address waited its turn (a client gone, a
        // logout) is answered first; the address comes again at the back.
        if (line.waiting.empty() || line.waiting.front().logout || line.waiting.front().superseded ||
            !awaitsAnswer(line.waiting.front()) || m_loginThrottle.WaitMs(ip, MonotonicMs()) > 0) {
            advanceLoginLine(ip);
            continue;
        }
        m_loginThrottle.Start(ip, MonotonicMs());
        WaitingLogin login = std::move(line.waiting.front());
        line.waiting.pop_front();
        line.checking = true;
        line.checkingSlot = login.slot;
        line.checkingGeneration = login.generation;
        // The users file is read here, on the station's thread, at the time
        // of the check; only the key derivation goes to the worker.
        const UserEntry entry = ReadUserEntry(FindPathNoCase(station().DataPath + "Settings/Users.INI"), login.user);
        if (entry.HashAsksTooMuch) {
            const OutsideInput input(ip);
            WriteLog("The password hash of user '" + LogSafe(login.user) +
                         "' in Settings/Users.INI asks for more than " + Str(MaxPasswordHashIterations) +
                         " iterations, more than the station ever writes: it is taken as damaged and the login is "
                         "refused",
                     LogWarning, LogKind::Outside);
        }
        m_workerBusy = true;
        // The thread knows the server by its number only: the server may
        // close or go while the key is derived, and waits for nothing.
        loginCheckThread().start([id = m_id, epoch = m_loginEpoch, ip, login = std::move(login), entry] {
            const bool accepted = PasswordOpens(entry, login.password);
            QCoreApplication* const app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [id, epoch, ip, login, entry, accepted] {
                    StationServer* const server = liveServer(id);
                    if (!server || server->m_loginEpoch != epoch)
                        return;
                    const HoldName holdName("station server login checked");
                    server->loginChecked(ip, login, accepted, entry.Level, entry.Name, entry.Initials,
                                         entry.PlainPassword);
                },
                Qt::QueuedConnection);
        });
    }
}

void StationServer::loginChecked(const std::string& ip, const WaitingLogin& login, bool accepted, int32_t level,
                                 const std::string& name, const std::string& initials, bool plain)
{
    const OutsideInput input(ip);
    m_workerBusy = false;
    m_loginThrottle.Finish(ip, login.user, accepted, MonotonicMs());
    Slot* slot = liveSlot(login.slot, login.generation);
    if (!accepted) {
        // Written whether or not its client is still there to be told.
        refuseLogin(ip, login);
    } else if (slot) {
        slot->level = level;
        slot->user = name;
        slot->initials = initials;
        slot->loginName = login.user;
        setLoggedIn(*slot, true);
        WriteLog(ip + " " + GetLanguageText(1091) + " '" + LogSafe(login.user) + "'", LogNormal, LogKind::Operator);
        if (plain && m_plainPasswordWarned.insert(toUpperCp1252(login.user)).second)
            WriteLog("The password of user '" + LogSafe(login.user) +
                         "' is kept in plain text in Settings/Users.INI; convert the file with orvane "
                         "/PATH:<data folder> /HASHPASSWORDS",
                     LogWarning, LogKind::Station);
        std::string reply;
        AppendLong(reply, level);
        AppendString16(reply, name);
        AppendString16(reply, initials);
        NetworkServerSend(1, int16_t(login.slot), StationMessage::LOGIN, reply);
    }
    const auto line = m_loginLines.find(ip);
    if (line != m_loginLines.end()) {
        line->second.checking = false;
        line->second.checkingSlot = -1;
    }
    advanceLoginLine(ip);
    checkNextLogin();
}

void StationServer::handleLogout(int index)
{
    const Slot& slot = m_slots[size_t(index)];
    const auto found = m_loginLines.find(slot.ip);
    if (found != m_loginLines.end()) {
        LoginLine& line = found->second;
        const auto mine = [&](int s, uint64_t generation) { return s == index && generation == slot.generation; };
        const size_t waitingOfMine = size_t(std::count_if(
            line.waiting.begin(), line.waiting.end(), [&](const WaitingLogin& w) { return mine(w.slot, w.generation); }));
        if (waitingOfMine > 0 || (line.checking && mine(line.checkingSlot, line.checkingGeneration))) {
            if (waitingOfMine >= MaxWaitingLoginsPerSlot)
                logRefusal(index, StationMessage::LOGOUT, {}, "too many logins of this client station wait already");
            else
                line.waiting.push_back(WaitingLogin{index, slot.generation, {}, {}, true});
            return;
        }
    }
    logOut(index);
}

void StationServer::logOut(int index)
{
    Slot& slot = m_slots[size_t(index)];
    // The operator of a login ends it: on record like the login, naming the
    // user. Anybody else's logout changes nothing and is bounded like a
    // refusal.
    if (slot.loggedIn)
        logLoginEnd(slot, {});
    else
        WriteLog(slot.ip + " " + GetLanguageText(1092) + " ''", LogNormal, LogKind::Outside);
    slot.level = 0;
    slot.user.clear();
    slot.initials.clear();
    slot.loginName.clear();
    setLoggedIn(slot, false);
    NetworkServerSend(1, int16_t(index), StationMessage::LOGOUT, {});
}

void StationServer::handleFileRequest(int index, int type, const std::string& payload)
{
    using namespace StationMessage;
    PayloadReader in(payload);
    const std::string path = in.DecodeString16();
    const std::string text = type == WRITETEXTFILE ? in.DecodeString32() : std::string();
    // The file or folder is opened here, once, and judged on what was
    // opened; the answer reads or writes that same one.
    RemoteTarget target;
    // Clients name files in Windows' spelling; the log writes paths with "/".
    const std::string logged = NativePath(path);
    if (!in.Ok()) {
        target.Refused = "the message is incomplete";
    } else {
        switch (type) {
        case READTEXTFILE:
        case READBINARYFILE:
        case FILEDATETIMESTAMP: target = OpenRemoteRead(path); break;
        case SCANFORFILES: target = OpenRemoteScan(path); break;
        case WRITETEXTFILE: target = OpenRemoteWrite(path); break;
        case NETWORK_MAKEDIR: target = OpenRemoteMakeDir(path); break;
        default: return;
        }
    }
    if (!target.Refused.empty())
        logRefusal(index, type, logged, target.Refused);
    const bool serve = target.Refused.empty() && levelAllows(index, target.LevelNeeded, type, logged);
    if (!serve) {
        target = RemoteTarget();
        target.Refused = "not served";
    }
    Slot& slot = m_slots[size_t(index)];
    std::string reply;
    switch (type) {
    case READTEXTFILE: {
        // The text's length is known once the whole file has been gone
        // through, a slice at a time; then it goes out as the client takes it.
        auto answer = std::make_shared<RemoteFileAnswer>(type, target);
        slot.job = [this, index, answer](SliceBudget& share) {
            if (!answer->Measure(share))
                return false;
            if (IsConnected(index)) {
                m_slots[size_t(index)].out.Add(answer);
                pumpSlot(index);
            }
            return true;
        };
        return;
    }
    case READBINARYFILE:
        // Read from the file as it goes out.
        if (IsConnected(index)) {
            slot.out.Add(std::make_shared<RemoteFileAnswer>(type, target));
            pumpSlot(index);
        }
        return;
    case SCANFORFILES: {
        auto scan = std::make_shared<RemoteFileScan>(std::move(target));
        slot.job = [this, index, scan](SliceBudget& share) {
            if (!scan->Step(share))
                return false;
            std::string list;
            AppendString16(list, scan->List());
            NetworkServerSend(1, int16_t(index), SCANFORFILES, list);
            return true;
        };
        return;
    }
    case FILEDATETIMESTAMP:
        AppendLong(reply, FileTimeForClient(target));
        break;
    case WRITETEXTFILE:
        if (serve)
            WriteLog(LogSafe(logged) + (WriteTextFileForClient(target, text) ? " written by " : " could not be written for ") +
                         operatorOf(index),
                     LogNormal, LogKind::Operator);
        return;  // no reply
    case NETWORK_MAKEDIR:
        if (serve && MakeDirForClient(target))
            WriteLog("Folder " + LogSafe(logged) + " made for " + operatorOf(index), LogNormal, LogKind::Operator);
        break;  // the empty reply, made or not
    }
    NetworkServerSend(1, int16_t(index), type, reply);
}

} // namespace orvane
