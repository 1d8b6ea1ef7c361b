// What a client station does with each message of its server: the
// translations and their tree, the alarms (with the reactions to a new one),
// the objects' states, the login state and the server's farewell. Replies
// to requests go to the request that waits for them.
#include "network/StationClient.h"

#include "alarms/store/AlarmIndex.h"
#include "alarms/AlarmViews.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/presentation/WindowServices.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "lists/TranslationTreeModel.h"
#include "network/ObjectStates.h"
#include "network/StationRecords.h"
#include "platform/VbValue.h"

#include <algorithm>

namespace orvane {

namespace {

// Relies on the numeric order of the status constants: whatever lies from New through
// WaitingForResetCommented counts as active, both ends included.
bool isActive(int16_t status) { return status >= New && status <= WaitingForResetCommented; }

} // namespace

void StationClient::handleFrame(int type, const std::string& payload)
{
    namespace M = StationMessage;
    switch (type) {
    case M::TRANSLATION: onTranslation(payload); break;
    case M::PORTTREE: onPortTree(payload); break;
    case M::CLOSEPENDING:
    case M::READTEXTFILE:
    case M::FILEDATETIMESTAMP:
    case M::SCANFORFILES:
    case M::READBINARYFILE:
    case M::NETWORK_PROTOCOLVERSION:
    case M::NETWORK_MAKEDIR:
        deliverReply(type, payload);
        break;
    case M::INITIALEVENT:
    case M::OLDEVENT:
    case M::NEWEVENT:
        onAlarm(type, payload);
        break;
    case M::REMOVEPORTTREE: onRemovePortTree(); break;
    case M::REMOVETRANSLATIONS: onRemoveTranslations(); break;
    case M::RESETALIVETESTTIMER: onResetAliveTestTimer(payload); break;
    case M::SETSERVICEMODE: onSetServiceMode(payload); break;
    case M::UPDATEIDCODE: onUpdateIDCode(payload); break;
    case M::LOGIN: onLogin(payload); break;
    case M::LOGOUT: onLogout(); break;
    case M::SERVERISSHUTTINGDOWN: onServerShuttingDown(); break;
    default:
        // Types a client does not take are dropped without an answer.
        break;
    }
}

void StationClient::onTranslation(const std::string& payload)
{
    // Null stands for an unreadable payload; the translations received so far stay in place.
    std::shared_ptr<cTranslate> t = ReadTranslationPayload(payload);
    if (!t) {
        WriteLog("The server station sent a translation that cannot be read; it was left out",
                 LogWarning, LogKind::Outside);
        return;
    }
    // Added at the end; the server removes the old ones before it sends
    // them again.
    station().TranslationCollection.push_back(std::move(t));
}

// Rebuilds the tree that onRemovePortTree emptied and selects the node whose path was saved there.
void StationClient::onPortTree(const std::string& payload)
{
    Station& st = station();
    TranslationTreeModel& tree = TranslationTree(st);
    AlarmViews& views = alarmViews();
    std::vector<PortTreeEntry> entries;
    // The entries read before a broken one still make their nodes.
    ReadPortTreeNodeList(payload, entries);
    // Runs parallel to entries, so Parent is an index into it and has to name an earlier entry:
    // with a port at 0, a child with Parent 0 hangs under nodes[0]. A negative Parent makes a top
    // node.
    std::vector<TranslationTreeModel::Node*> nodes;
    nodes.reserve(entries.size());
    for (const PortTreeEntry& e : entries) {
        TranslationTreeModel::Node* parent = e.Parent >= 0 ? nodes[size_t(e.Parent)] : nullptr;
        // A port sorts its children; nodes have no keys.
        nodes.push_back(tree.addNode(parent, e.Text, -1, parent == nullptr, st.ListBackColor));
    }
    // The old selection is cleared before the click below, which may set a new one.
    st.CurrentTranslationName.clear();
    st.SelectedTranslation.reset();
    if (!LastSelectedTreePath.empty()) {
        if (TranslationTreeModel::Node* node = tree.findByFullPath(LastSelectedTreePath)) {
            tree.setSelectedNode(node);
            views.TranslationNodeClick(LastSelectedTreePath);
        }
        views.RepaintMainWindow();
    }
    views.UpdateTranslationTreeIcons();
}

// Adds an alarm for INITIALEVENT and NEWEVENT; for OLDEVENT it finds the held alarm by its file
// pointer and updates, moves or removes it.
void StationClient::onAlarm(int type, const std::string& payload)
{
    Station& st = station();
    AlarmViews& views = alarmViews();
    PayloadReader in(payload);
    cAlarm record;
    if (!ReadNetworkAlarmRecord(in, record)) {
        WriteLog("The server station sent an alarm that cannot be read: " + StationMessageName(type),
                 LogWarning, LogKind::Outside);
        return;
    }
    const int32_t fp = record.m_FilePointer;
    const int16_t status = record.m_Status;

    if (type != StationMessage::OLDEVENT) {
        // The server keeps no deleted alarm; one sent anyway is none of the
        // client's.
        if (status == Deleted)
            return;
        auto alarm = std::make_shared<cAlarm>(std::move(record));
        // The list item is emptied here and read again for SelectNewAlarmRow below, so the alarm
        // has to be shown in between.
        alarm->m_ListItem.clear();
        views.ShowAlarmInList("", alarm, false, false);
        st.AlarmCollection.push_back(alarm);
        st.RefreshListNumbers = true;
        // Alarms sent with INITIALEVENT fill the list without reactions, and so does a NEWEVENT
        // whose status is not active.
        if (type == StationMessage::NEWEVENT && isActive(alarm->m_Status)) {
            AlarmReactions(alarm);
            if (st.Menu_Show_TabAutomatic && st.SelectNewAlarmRow)
                st.SelectNewAlarmRow(alarm->m_ListItem);
        }
        return;
    }

    AlarmIndex& alarmIndex = AlarmIndex::Of(st.AlarmCollection);
    const std::shared_ptr<cAlarm> alarm = alarmIndex.ByFilePointer(fp);
    // An update for an alarm the client does not hold is logged and dropped, not added.
    if (!alarm) {
        WriteLog(GetLanguageText(1077), LogWarning, LogKind::Outside);
        return;
    }
    // Read before AssignCarriedAlarmFields changes the alarm, since the old status tells which
    // list holds its row.
    const bool wasClosed = alarm->m_Status == Closed;
    const std::string key = "K" + Str(fp);
    std::string row = key;
    // A row that changes lists (either way) or goes away is removed here;
    // ShowAlarmInList then adds it to the list of the new status.
    if (wasClosed != (status == Closed) || status == Deleted) {
        // The old status picks the list: a closed alarm that opens again leaves Acked, an open one
        // that is deleted leaves Unacked.
        if (views.RemoveAlarmRow(wasClosed ? AlarmList::Acked : AlarmList::Unacked, key))
            st.RefreshListNumbers = true;
        alarm->m_ListItem.clear();
        row.clear();
    }
    // The fields are written into the held object, so whoever shares this pointer sees the new
    // values.
    AssignCarriedAlarmFields(*alarm, record);
    st.RefreshListNumbers = true;
    st.RefreshUnackedList = true;
    st.RefreshAckedList = true;
    if (status == Deleted) {
        // The server archived or deleted it: it leaves the client as well.
        st.AlarmCollection.erase(alarmIndex.PositionOf(*alarm));
        return;
    }
    // row still holds the key when the alarm stays in its list, and is empty when it has to be
    // added anew.
    views.ShowAlarmInList(row, alarm, false, false);
}

void StationClient::onRemovePortTree()
{
    Station& st = station();
    TranslationTreeModel& tree = TranslationTree(st);
    // The path is saved before clear removes the node. With nothing selected, an earlier saved
    // path is kept for the next onPortTree.
    if (const TranslationTreeModel::Node* selected = tree.selectedNode())
        LastSelectedTreePath = TranslationTreeModel::fullPath(selected);
    st.SelectedIDCodeIndex = -1;
    tree.clear();
    st.SelectedTranslation.reset();
}

void StationClient::onRemoveTranslations() { station().TranslationCollection.clear(); }

void StationClient::onResetAliveTestTimer(const std::string& payload)
{
    ObjectMessage m;
    if (!ReadResetAliveTestTimerPayload(payload, m))
        return;
    std::shared_ptr<cTranslate> translation;
    std::shared_ptr<cIDCode> object;
    // For an object that is not found just the tree icons are refreshed.
    if (FindObject(m.TranslationName, m.IdCode, translation, object))
        ApplyAliveTestReset(translation, object);
    else
        alarmViews().UpdateTranslationTreeIcons();
}

// An unreadable payload or an object that is not found ends the call with nothing applied.
void StationClient::onSetServiceMode(const std::string& payload)
{
    ObjectMessage m;
    if (!ReadServiceModePayload(payload, m))
        return;
    std::shared_ptr<cTranslate> translation;
    std::shared_ptr<cIDCode> object;
    if (FindObject(m.TranslationName, m.IdCode, translation, object))
        ApplyServiceMode(m, translation, object);
}

void StationClient::onUpdateIDCode(const std::string& payload)
{
    UpdateIDCodeMessage m;
    if (!ReadUpdateIDCodePayload(payload, m))
        return;
    std::shared_ptr<cTranslate> translation;
    std::shared_ptr<cIDCode> object;
    if (!FindObject(m.TranslationName, m.State.IdCode, translation, object))
        return;
    // These comparisons need the object's old values, so they come before ApplyIDCodeState.
    const bool flagsChanged = object->m_AliveTestIntervalHasExceeded != m.State.AliveTestIntervalHasExceeded ||
                              object->m_AliveTest2IntervalHasExceeded != m.State.AliveTest2IntervalHasExceeded;
    const bool rekeyed =
        object->m_ResetIdCode != m.State.ResetIdCode || object->m_Originator != m.State.Originator;
    ApplyIDCodeState(m.State, *object);
    // A changed reset code or originator puts the translation's index out of date, so it is
    // invalidated once the new values are in.
    if (rekeyed)
        translation->InvalidateIndex();
    alarmViews().RefreshIDCodeListRow(translation, object);
    if (flagsChanged)
        alarmViews().UpdateTranslationTreeIcons();
}

void StationClient::onLogin(const std::string& payload)
{
    // The login counts as answered even when the payload then proves unreadable; in that case the
    // user fields stay as before.
    loginAnswered(true);
    PayloadReader in(payload);
    const int32_t level = in.DecodeLong();
    std::string name = in.DecodeString16();
    std::string initials = in.DecodeString16();
    if (!in.Ok()) {
        WriteLog("The server station sent a login answer that cannot be read", LogWarning, LogKind::Outside);
        return;
    }
    Station& st = station();
    // Keeps the level inside int16_t: 40000 becomes 32767 and -5 becomes 0. A bare cast would turn
    // 40000 into -25536.
    st.UserLevel = int16_t(std::clamp<int32_t>(level, 0, 32767));
    st.LoggedInUserName = std::move(name);
    st.LoggedInUserInitials = std::move(initials);
    // Neither this call nor the next takes arguments, so the station's user fields have to be set
    // before them.
    clientWindows().SetEditButtonsByUserLevel();
    windowServices().UpdateMainCaption();
}

void StationClient::onLogout()
{
    loginAnswered(false);
    showLoggedOut();
}

void StationClient::showLoggedOut()
{
    Station& st = station();
    st.UserLevel = 0;
    st.LoggedInUserName.clear();
    st.LoggedInUserInitials.clear();
    clientWindows().SetEditButtonsByUserLevel();
    windowServices().UpdateMainCaption();
    // The login box comes last, after the buttons and the caption have been told of the logged-out
    // state.
    if (st.ViewLoginFormAutomatically)
        clientWindows().OpenLoginBox();
}

// Ends the client when the server goes away and no reconnect interval is set.
void StationClient::onServerShuttingDown()
{
    Station& st = station();
    // With reconnecting configured the closed connection is the loss of
    // the server like any other.
    if (st.NetworkReconnectInterval > 0)
        return;
    // Set ahead of ShowMessage and EndProgram, so code that runs during either already finds the
    // end requested.
    EndRequested = true;
    const std::string text = GetLanguageText(1081);
    WriteLog(text, LogWarning, LogKind::Station);
    clientWindows().ShowMessage(text, 48);
    if (EndProgram)
        EndProgram();
}

} // namespace orvane
