/*
 * Carries alarms into the two list models and maps configured columns to alarm fields.
 * InstallAlarmListViews creates the models, SetupAlarmListColumns gives them columns, and
 * ApplyAlarmListLook hands them the colours; rows come after the columns, since setting columns
 * empties a list. ShowAlarmInList then chooses a list by status and adds or refreshes the row,
 * taking texts and moments from AlarmCellText and AlarmCellMoment. The row key built from the file
 * pointer links a row back to its alarm through GetAlarmByKey. The models, formats and priority
 * columns are shared through the Station object.
 */
#include "lists/AlarmListViews.h"

#include "alarms/store/AlarmIndex.h"
#include "alarms/Templates.h"
#include "alarms/cAlarm.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "lists/AlarmListModel.h"
#include "lists/TranslationLists.h"
#include "lists/TranslationTreeModel.h"
#include "platform/Cp1252.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

namespace orvane {

namespace {

std::string dateText(double value, const std::string& format)
{
    // A time of exactly 0 is unset and shows nothing.
    if (value == 0)
        return {};
    return FormatVbDate(value, format);
}

// Fills with zeros on the left: a two-character number at width 4 gets two zeros. Longer numbers
// are never cut, and a width of 0 or less turns filling off.
std::string padNumber(long long value, int width)
{
    std::string s = Str(value);
    if (width > 0 && static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

} // namespace

// GetAlarmByKey undoes this by dropping the first character and reading the rest as a number, so
// the two must change together.
std::string AlarmRowKey(const cAlarm& alarm)
{
    return "K" + Str(alarm.m_FilePointer);
}

// The numbers also drive the colours: under ColourRuleByIcon the state is the icon number minus 1,
// so a new alarm (icon 1) takes state 0 and a repeated new one (icon 4) state 3. A status not
// listed gives 0, which means no icon and, under that rule, the list's own colours.
int AlarmRowIcon(int16_t status, bool repeated)
{
    switch (status) {
    case New: return repeated ? 4 : 1;
    case Commented: return repeated ? 6 : 7;
    case WaitingForReset: return repeated ? 9 : 5;
    case WaitingForResetCommented: return repeated ? 10 : 8;
    case Reset: return 3;
    case Closed: return 2;
    default: return 0;
    }
}

std::string AlarmCellText(const cAlarm& a, int kind)
{
    const Station& s = station();
    const std::string& df = s.AlarmDateFormat;
    const std::string& tf = s.AlarmTimeFormat;
    switch (kind) {
    case KindSTATUS: return Str(a.m_Status);
    // True is written as -1, unlike KindSENTTONIMBUS below, which writes 1.
    case KindREPEATED: return Str(a.m_Repeated != 0 ? -1 : 0);
    case KindDATE: return dateText(a.m_TimeStamp, df);
    case KindTIME: return dateText(a.m_TimeStamp, tf);
    case KindACKDATE: return dateText(a.m_AckedTime, df);
    case KindACKTIME: return dateText(a.m_AckedTime, tf);
    case KindPROTOCOLTYPE: return a.m_ProtocolType;
    case KindPRIO: return a.m_Prio;
    case KindIDCODE: return a.m_IdCode;
    case KindTYPECODE: return a.m_TypeCode;
    case KindALARMCODE: return a.m_AlarmCode;
    case KindALARMCODETOSTORE: return a.m_AlarmCodeToStore;
    case KindEXTRATEXT: return a.m_ExtraText;
    case KindTRPRIO: return a.m_TranslatedPrio;
    case KindTRTYPECODE: return a.m_TranslatedTypeCode;
    case KindTRIDCODE: return a.m_TranslatedIDCode;
    case KindTRMAPNAME: return a.m_TranslatedMapName;
    case KindTRFILE: return a.m_TranslationFile;
    case KindRSTTYPECODE: return a.m_ResetTypeCode;
    case KindFILEPOINTER: return Str(a.m_FilePointer);
    case KindSIASTATUS: return a.m_SIAStatus;
    case KindSIAADDRESS: return a.m_SIAAddress;
    case KindSIAMODIFIER: return a.m_SIAModifier;
    case KindUSER: return a.m_User;
    case KindSENTTONIMBUS: return a.m_SentToNimbus != 0 ? "1" : "0";
    case KindARRIVEDDATE: return dateText(a.m_ArrivedTime, df);
    case KindARRIVEDTIME: return dateText(a.m_ArrivedTime, tf);
    case KindSMALLCOMMENT: return a.m_SmallComment;
    case KindORIGINATOR: return a.m_Originator;
    // Left empty because the model works out the row's position itself when the cell is asked for.
    case KindNUMBER: return {};
    case KindPORTDESCRIPTION: return a.m_PortDescription;
    case KindOBJECTCOMMENTS: return {};
    case KindCUSTOMER: return a.m_Customer;
    case KindLINECARDNUMBER: return a.m_LineCardNumber;
    case KindOBJECTSPECIFICTYPECODE: return {};
    case KindALARMID: return padNumber(a.m_AlarmId, s.WidthForNumber);
    case KindDATETIME:
        // Checked once for both halves; joining two empty dateText results would leave a cell
        // holding a lone blank.
        if (a.m_TimeStamp == 0)
            return {};
        return FormatVbDate(a.m_TimeStamp, df) + " " + FormatVbDate(a.m_TimeStamp, tf);
    case KindACKDATETIME:
        if (a.m_AckedTime == 0)
            return {};
        return FormatVbDate(a.m_AckedTime, df) + " " + FormatVbDate(a.m_AckedTime, tf);
    case KindRSTIDCODE: return a.m_ResetIdCode;
    case KindOBJECTINFORMATION: return a.m_ObjectInformation;
    case KindRAWALARMCODE: return a.m_RawAlarmCode;
    case KindNIMBUSSTATUS: return NimbusStatusText(a.m_Status);
    case KindURL: return a.m_URL;
    default: return {};
    }
}

// Gives the sort value that goes with a date or time cell. The date, time and combined kinds of
// one field share the full moment, so a column showing just the time still sorts by day first.
// Kinds without a moment give 0, as does an unset time.
double AlarmCellMoment(const cAlarm& a, int kind)
{
    switch (kind) {
    case KindDATE: case KindTIME: case KindDATETIME: return a.m_TimeStamp;
    case KindACKDATE: case KindACKTIME: case KindACKDATETIME: return a.m_AckedTime;
    case KindARRIVEDDATE: case KindARRIVEDTIME: return a.m_ArrivedTime;
    default: return 0;
    }
}

// Run this after SetupAlarmListColumns, which finds the priority columns passed on here; after a
// change of columns the colour rule would otherwise keep looking at the former one.
void ApplyAlarmListLook(Station& s)
{
    if (s.ListView_Unacked) {
        s.ListView_Unacked->setColourRule(s.AlarmColorBehaviour, s.TrPrioColumnUnacked, s.ColorStateForeColors,
                                          s.ColorStateBackColors);
        s.ListView_Unacked->setCellToolTips(s.ViewAlarmToolTip);
    }
    if (s.ListView_Acked) {
        s.ListView_Acked->setColourRule(s.AlarmColorBehaviour, s.TrPrioColumnAcked, s.ColorStateForeColors,
                                        s.ColorStateBackColors);
        s.ListView_Acked->setCellToolTips(s.ViewAlarmToolTip);
    }
}

// Any index other than 1 means the unacknowledged list. The result is null until
// InstallAlarmListViews has created the models, which is why callers test it.
AlarmListModel* AlarmListOf(int listIndex)
{
    Station& s = station();
    return listIndex == 1 ? s.ListView_Acked.get() : s.ListView_Unacked.get();
}

// Creates just what is absent, so a repeated call keeps existing lists with their rows and merely
// passes on the number width again.
void InstallAlarmListViews(Station& s)
{
    if (!s.ListView_Unacked)
        s.ListView_Unacked = std::make_shared<AlarmListModel>(0);
    if (!s.ListView_Acked)
        s.ListView_Acked = std::make_shared<AlarmListModel>(1);
    s.ListView_Unacked->setWidthForNumber(s.WidthForNumber);
    s.ListView_Acked->setWidthForNumber(s.WidthForNumber);
    if (!s.AlarmListViews)
        s.AlarmListViews = std::make_shared<AlarmListViews>();
}

// Adds or refreshes the alarm's row in the list its status calls for. It does not touch the other
// list: when an alarm becomes Closed, its row among the unacknowledged alarms stays until it is
// removed separately, for example through RemoveAlarmRow.
void AlarmListViews::ShowAlarmInList(std::string_view item, const std::shared_ptr<cAlarm>& alarm,
                                     bool showLast, bool useStoredItem)
{
    if (!alarm || alarm->m_Status == Deleted)
        return;
    Station& s = station();
    const int listIndex = alarm->m_Status == Closed ? 1 : 0;
    AlarmListModel* list = AlarmListOf(listIndex);
    if (!list)
        return;
    const std::string key = AlarmRowKey(*alarm);

    int row = -1;
    // A given item is the sole key looked up. If it is not found, or no look-up was asked for, the
    // row stays -1 and addRow below settles by the alarm's own key whether a row exists.
    if (!item.empty()) {
        row = list->findRow(item);
    } else if (useStoredItem) {
        if (!alarm->m_ListItem.empty())
            row = list->findRow(alarm->m_ListItem);
        // The stored item can be empty or name a row this list does not have, so the alarm's own
        // key is tried next and remembered when it fits.
        if (row < 0) {
            row = list->findRow(key);
            if (row >= 0)
                alarm->m_ListItem = key;
        }
    }

    const int icon = AlarmRowIcon(alarm->m_Status, alarm->m_Repeated != 0);
    const int columns = list->configuredColumnCount();
    const auto& kinds = list->columnKinds();
    // Refreshes a row that exists: only cells whose text changed are written.
    auto refresh = [&](int r) {
        list->setIcon(r, icon);
        // With this setting off, the row's own text is left as it is.
        if (s.ViewStatusAsNumber)
            list->setText(r, Str(alarm->m_Status));
        for (int c = 0; c < columns; ++c) {
            const int kind = kinds[static_cast<size_t>(c)];
            list->setMoment(r, c, AlarmCellMoment(*alarm, kind));
            list->setCell(r, c, AlarmCellText(*alarm, kind));
        }
    };
    if (row < 0) {
        // Cells and moments are completed before the row is added, because a sorted list needs
        // them at once to find the row's place.
        std::vector<std::string> cells(static_cast<size_t>(columns));
        std::vector<double> moments(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const int kind = kinds[static_cast<size_t>(c)];
            cells[static_cast<size_t>(c)] = AlarmCellText(*alarm, kind);
            moments[static_cast<size_t>(c)] = AlarmCellMoment(*alarm, kind);
        }
        const std::string text = s.ViewStatusAsNumber ? Str(alarm->m_Status) : std::string();
        row = list->addRow(key, text, icon, std::move(cells), std::move(moments));
        alarm->m_ListItem = key;
        // The key was there already: that row is refreshed instead.
        if (list->lastAddFoundExisting())
            refresh(row);
    } else {
        refresh(row);
    }

    if (showLast && s.AlwaysShowLastAlarm) {
        // The selection is dropped in the unacknowledged list alone; the acknowledged list keeps
        // its own while scrolling.
        if (listIndex == 0)
            list->clearSelection();
        list->scrollToRow(row);
    }
}

void RenumberListView(AlarmListModel& list, int /*listIndex*/)
{
    // The width goes first, so that the numbers are announced in their final form.
    list.setWidthForNumber(station().WidthForNumber);
    list.renumber();
}

void AlarmListViews::RenumberAlarmLists()
{
    Station& s = station();
    // One flag serves both lists: SetupAlarmListColumns sets it as soon as either of them has a
    // NUMBER column.
    if (!s.HasNumberColumn)
        return;
    if (s.ListView_Unacked)
        RenumberListView(*s.ListView_Unacked, 0);
    if (s.ListView_Acked)
        RenumberListView(*s.ListView_Acked, 1);
}

bool AlarmListViews::IsListVisible(AlarmList list) const
{
    // Uses the same mapping as AlarmListOf: a value other than 1 falls to slot 0.
    return m_visible[static_cast<int>(list) == 1 ? 1 : 0];
}

void AlarmListViews::SetListVisible(AlarmList list, bool visible)
{
    m_visible[static_cast<int>(list) == 1 ? 1 : 0] = visible;
}

void AlarmListViews::ClearList(AlarmList list)
{
    if (AlarmListModel* m = AlarmListOf(static_cast<int>(list)))
        m->removeAllRows();
}

void AlarmListViews::ReserveRows(AlarmList list, size_t rows)
{
    if (AlarmListModel* m = AlarmListOf(static_cast<int>(list)))
        m->Reserve(rows);
}

int32_t AlarmListViews::ListRowCount(AlarmList list) const
{
    const AlarmListModel* m = AlarmListOf(static_cast<int>(list));
    // A list that does not exist yet counts as empty.
    return m ? m->rows() : 0;
}

bool AlarmListViews::RemoveAlarmRow(AlarmList list, std::string_view rowKey)
{
    AlarmListModel* m = AlarmListOf(static_cast<int>(list));
    return m && m->removeRowByKey(rowKey);
}

// The leading ::orvane:: here and in the next two methods is needed: without it the name would
// find the member itself, which would call itself without end.
void AlarmListViews::UpdateTranslationTreeIcons() { ::orvane::UpdateTranslationTreeIcons(); }

void AlarmListViews::ClearIDCodeList() { ::orvane::ClearIDCodeList(); }

void AlarmListViews::RefreshIDCodeListRow(const std::shared_ptr<cTranslate>& translation,
                                          const std::shared_ptr<cIDCode>& idCode)
{
    ::orvane::RefreshIDCodeListRow(translation, idCode);
}

void AlarmListViews::TranslationNodeClick(const std::string& fullPath)
{
    const TranslationTreeModel::Node* node = TranslationTree().findByFullPath(fullPath);
    // A path not found in the tree leaves the lists as they are. The last argument tells whether
    // the node has children.
    if (node)
        FillTranslationListsForNode(node->text, node->tag, !node->children.empty());
}

void AlarmListViews::ScrollLastRowIntoView(AlarmList list)
{
    // This is the bottom row of the present order, which in a sorted list need not be the alarm
    // that came last.
    if (AlarmListModel* m = AlarmListOf(static_cast<int>(list)))
        m->scrollToRow(m->rows() - 1);
}

void AlarmListViews::DeselectFirstRow(AlarmList list)
{
    if (AlarmListModel* m = AlarmListOf(static_cast<int>(list)))
        m->setSelected(0, false);
}

// Reads the comma-separated field names of a settings section and makes them the columns of the
// list, which empties it. The names are put in capitals first, because AlarmColumnKindOf expects
// them so.
void SetupAlarmListColumns(AlarmListModel& list, std::string_view section)
{
    Station& s = station();
    int16_t prioColumn = -1;
    const std::string value = toUpperCp1252(ReadIniString(section, "Columns", "", ""));
    std::vector<int16_t> kinds;
    std::vector<std::string> captions;
    // The lists have room for 41 configured columns; names beyond are left out.
    for (int i = 0; i < AlarmColumnKindCount && i < MaxAlarmListColumns; ++i) {
        const std::string name = GetField(value, i, ",");
        // The first empty or unknown name ends the reading: "STATUS,,DATE" gives the STATUS column
        // alone.
        if (name.empty())
            break;
        // TRPRIO wins over PRIO in either order. "PRIO,DATE,TRPRIO" first gives 1, then 3;
        // "TRPRIO,PRIO" stays at 1. The + 1 skips the model's fixed column 0, and -1 remains when
        // neither name occurs.
        if (name == "TRPRIO")
            prioColumn = static_cast<int16_t>(i + 1);
        if (name == "PRIO" && prioColumn == -1)
            prioColumn = static_cast<int16_t>(i + 1);
        if (name == "NUMBER")
            s.HasNumberColumn = true;
        const int k = AlarmColumnKindOf(name);
        if (k < 0)
            break;
        // The caption numbers lie in two ranges: kinds 0 to 32 (KindCUSTOMER) use 910 to 942,
        // kinds 33 to 42 use 980 to 989. A kind inserted in the middle of the enum would shift the
        // captions after it.
        captions.push_back(GetLanguageText(k <= KindCUSTOMER ? 910 + k : 947 + k));
        kinds.push_back(static_cast<int16_t>(k));
    }
    if (list.listIndex() == 1)
        s.TrPrioColumnAcked = prioColumn;
    else
        s.TrPrioColumnUnacked = prioColumn;
    list.setColumns(std::move(kinds), std::move(captions));
    list.setWidthForNumber(s.WidthForNumber);
}

std::shared_ptr<cAlarm> GetAlarmByKey(std::string_view key)
{
    // Taking substr(1) of an empty key would throw. The first character is dropped unchecked, so
    // "K17" looks up file pointer 17.
    if (key.empty())
        return nullptr;
    return AlarmIndex::Of(station().AlarmCollection).ByFilePointer(CLng(Val(key.substr(1))));
}

// Takes a column counted from 1, where 1 is the fixed first column and cannot be sorted by. Column
// 4 is thus configured column 2 and sort column 3 of the model. Repeated calls for one column go
// from ascending to descending to unsorted; another column starts again at ascending.
void SortListViewByColumn(AlarmListModel& list, int column)
{
    if (column <= 1)
        return;
    const int configured = column - 2;
    if (configured >= list.configuredColumnCount())
        return;
    // NUMBER shows the position itself, so it offers nothing to sort by.
    if (list.columnKinds()[static_cast<size_t>(configured)] == KindNUMBER)
        return;
    using Order = AlarmListModel::SortOrder;
    const int sortColumn = column - 1;
    Order next = Order::Ascending;
    if (list.sortOrder() != Order::None && list.sortColumn() == sortColumn)
        next = list.sortOrder() == Order::Ascending ? Order::Descending : Order::None;
    // Order::None keeps the rows where the last sort put them; it does not bring back the order of
    // arrival.
    list.setSort(sortColumn, next);
    // Sorting moves rows, so the views must be told about the changed NUMBER cells.
    alarmViews().RenumberAlarmLists();
}

void ShowAlarmInfoText(AlarmListModel& list, std::string_view rowKey)
{
    Station& s = station();
    if (!s.ViewAlarmStatusBar)
        return;
    const std::string& tmpl = list.listIndex() == 0 ? s.UnackedStatusBarFormat : s.AckedStatusBarFormat;
    auto alarm = GetAlarmByKey(rowKey);
    // When the key leads to no alarm, the text shown before stays.
    if (!alarm)
        return;
    std::string text = FormatAlarmTemplate(tmpl, s.AlarmDateFormat, s.AlarmTimeFormat, *alarm, false);
    if (text != s.Text_AlarmInfo)
        s.Text_AlarmInfo = std::move(text);
}

} // namespace orvane
