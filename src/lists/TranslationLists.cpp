/*
 * Fills and serves the table models behind the translation panel. A node click enters through
 * FillTranslationListsForNode, which looks up the translation in the Station, has
 * TranslationListModels build the object and type rows, and then reads the data codes from an ini
 * file. Later state changes come in through RefreshIDCodeListRow, which recomputes one row and
 * signals just the columns that differ. The Station holds both the models and the current name,
 * kind and selection, so the fill and the later calls must agree on them. Cell texts stay in
 * Windows-1252 and turn into Qt strings only when a view asks.
 */
#include "lists/TranslationLists.h"

#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"

#include <algorithm>

namespace orvane {

// ---------------------------------------------------------------------------
// ReportListModel
// ---------------------------------------------------------------------------

ReportListModel::ReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Captions, centring flags and rows change inside one model reset, so a view never meets rows that
// were built for other columns. Positions in centred that lie outside the captions are ignored.
void ReportListModel::setColumns(std::vector<std::string> captions, std::vector<int> centred)
{
    beginResetModel();
    m_captions = std::move(captions);
    // One flag per caption: data() and headerData() check a section against columnCount() alone
    // and then index m_centred directly.
    m_centred.assign(m_captions.size(), false);
    for (int c : centred)
        if (c >= 0 && c < int(m_centred.size()))
            m_centred[size_t(c)] = true;
    m_rows.clear();
    endResetModel();
}

void ReportListModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ReportListModel::clear()
{
    // An empty list skips the reset, which would make views drop their selection and scroll
    // position for nothing.
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Compares old and new texts and signals one span from the first to the last changed column. If
// columns 4 and 13 differ, dataChanged covers 4 to 13, including the unchanged cells between them.
// A row number outside the list is ignored.
void ReportListModel::setRow(int r, std::vector<std::string> cells, int16_t icon)
{
    if (r < 0 || r >= rows())
        return;
    Row& row = m_rows[size_t(r)];
    int first = -1;
    int last = -1;
    // The longer of the two rows sets the range, so a cell that appears or disappears is compared
    // with an empty text.
    const size_t n = std::max(cells.size(), row.cells.size());
    for (size_t c = 0; c < n; ++c) {
        const std::string& before = c < row.cells.size() ? row.cells[c] : std::string();
        const std::string& after = c < cells.size() ? cells[c] : std::string();
        if (before != after) {
            if (first < 0)
                first = int(c);
            last = int(c);
        }
    }
    // The icon, like the texts, must be compared before the new values overwrite the row.
    const bool iconChanged = row.icon != icon;
    row.cells = std::move(cells);
    row.icon = icon;
    if (iconChanged) {
        // The icon is drawn in column 0, so the span has to start there. With no text changed,
        // last is still -1 and becomes 0.
        first = 0;
        last = std::max(last, 0);
    }
    // A row may hold more cells than there are captions; the end is capped because an index past
    // the last column would be invalid.
    if (first >= 0)
        emit dataChanged(index(r, first), index(r, std::min(last, columnCount() - 1)));
}

std::string ReportListModel::cell(int r, int column) const
{
    if (r < 0 || r >= rows() || column < 0)
        return {};
    const Row& row = m_rows[size_t(r)];
    return column < int(row.cells.size()) ? row.cells[size_t(column)] : std::string();
}

// Linear search that returns the first match. An empty key finds the first row that has no key,
// not "nothing".
int ReportListModel::findRow(const std::string& key) const
{
    for (int r = 0; r < rows(); ++r)
        if (m_rows[size_t(r)].key == key)
            return r;
    return -1;
}

// Rows store icon numbers and not pictures, so the pictures may be set before or after the rows.
// Only column 0 is signalled, as no other column has a decoration.
void ReportListModel::setIconPictures(std::vector<QIcon> pictures)
{
    m_pictures = std::move(pictures);
    if (rows() > 0)
        emit dataChanged(index(0, 0), index(rows() - 1, 0), {Qt::DecorationRole});
}

// A valid parent means a cell, and cells of a flat table have no children, hence 0 here and in
// columnCount().
int ReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows(); }

int ReportListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows() || index.column() >= columnCount())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // cell() gives an empty text for a row shorter than the captions, so uneven rows are
        // harmless here.
        return fromCp1252(cell(index.row(), index.column()));
    case Qt::DecorationRole:
        // Icon numbers start at 1: icon 7 shows m_pictures[6]. Icon 0, or a number beyond the
        // pictures, shows none.
        if (index.column() == 0 && row.icon >= 1 && row.icon <= int(m_pictures.size()))
            return m_pictures[size_t(row.icon - 1)];
        return {};
    case Qt::TextAlignmentRole:
        if (m_centred[size_t(index.column())])
            return int(Qt::AlignCenter);
        return {};
    case KeyRole:
        return fromCp1252(row.key);
    case IconRole:
        return int(row.icon);
    default:
        return {};
    }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return fromCp1252(m_captions[size_t(section)]);
    if (role == Qt::TextAlignmentRole && m_centred[size_t(section)])
        return int(Qt::AlignCenter);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------------------
// Row contents
// ---------------------------------------------------------------------------

std::string ObjectListDateTime(VbDate Value)
{
    return FormatVbDate(Value, "Short Date") + " " + FormatVbDate(Value, "Long Time");
}

// The cell positions are tied to the caption order in the TranslationListModels constructor;
// moving a column means changing both, along with the centred positions there. The result depends
// on Now, so an icon that follows a service period changes only when the row is computed again.
IDCodeRowContent IDCodeRowCells(const cIDCode& o, VbDate Now, int16_t PreviousIcon)
{
    IDCodeRowContent r;
    auto& c = r.cells;
    c[0] = o.m_IdCode;
    c[1] = o.m_ObjectName;
    c[2] = o.m_Originator;
    if (o.AliveTestIsToBeUsed(1))
        c[3] = o.ReadableAliveTestIntervalOrTime(1);
    // A date of 0 counts as not set and leaves the cell empty.
    if (o.m_LastIncomingEvent != 0)
        c[4] = ObjectListDateTime(o.m_LastIncomingEvent);
    // The next expiry of test 1 shows whenever it is set; that of test 2
    // only while test 2 is in use.
    if (const VbDate next = o.GetNextAliveTestExpirationTime(1); next != 0)
        c[5] = ObjectListDateTime(next);
    c[6] = o.m_MapName;
    c[7] = o.m_RBM600ExportAlarmCode;
    c[8] = o.m_RBM600ExportProtocol;
    c[9] = o.m_Customer;
    if (o.m_MatchCLIDToAcceptMessage)
        c[10] = "X";
    if (o.m_MatchCLIDForAliveTest)
        c[11] = "X";
    c[12] = o.m_ResetIdCode;
    if (o.AliveTestIsToBeUsed(2)) {
        c[13] = o.ReadableAliveTestIntervalOrTime(2);
        if (const VbDate next = o.GetNextAliveTestExpirationTime(2); next != 0)
            c[14] = ObjectListDateTime(next);
    }

    // This start value survives only when no case below matches the service mode.
    int16_t icon = PreviousIcon;
    switch (o.m_ServiceMode) {
    case InUse:
        icon = 0;
        break;
    case LoggingOnlyUntilEnd:
        icon = Now < o.m_ServicePeriodEnd ? 7 : 0;
        break;
    case LoggingOnlyPeriod:
        // Both bounds are exclusive for icon 7. For a period from 10 to 20, Now = 10 gives 6, Now
        // = 15 gives 7 and Now = 20 gives 0.
        if (o.m_ServicePeriodBegin < Now && Now < o.m_ServicePeriodEnd)
            icon = 7;
        else if (Now <= o.m_ServicePeriodBegin)
            icon = 6;
        else
            icon = 0;
        break;
    case LoggingOnly:
        icon = 7;
        break;
    default:
        break;
    }
    // Comes after the switch so that an expired test wins over whatever the service mode chose.
    if (o.m_AliveTestIntervalHasExceeded || o.m_AliveTest2IntervalHasExceeded)
        icon = 5;
    r.icon = icon;
    return r;
}

// The number of captions must match the cells DataCodeRows builds: five for SIA, three for Contact
// ID. Other kinds get no captions, and so a list without columns.
std::vector<std::string> DataCodeCaptions(int16_t Tag)
{
    std::vector<std::string> captions;
    if (Tag == TranslationProtocol::SIA)
        for (int id = 1300; id <= 1304; ++id)
            captions.push_back(GetLanguageText(id));
    else if (Tag == TranslationProtocol::ContactID)
        for (int id = 1320; id <= 1322; ++id)
            captions.push_back(GetLanguageText(id));
    return captions;
}

// An empty optional equals neither constant, so the state before the first fill also ends in the
// empty result.
std::string DataCodeWidthSection(std::optional<int16_t> Tag)
{
    if (Tag == TranslationProtocol::SIA)
        return "ListView_DataCodes_SIA";
    if (Tag == TranslationProtocol::ContactID)
        return "ListView_DataCodes_ContactId";
    return {};
}

std::vector<ReportListModel::Row> DataCodeRows(const std::string& TranslationName, int16_t Tag)
{
    std::vector<ReportListModel::Row> rows;
    const bool sia = Tag == TranslationProtocol::SIA;
    if (!sia && Tag != TranslationProtocol::ContactID)
        return rows;
    // The section reader's buffer: lines beyond 20,480 characters of a
    // section are not shown.
    constexpr int32_t BufferSize = 20480;
    const std::string file = "Settings\\" + TranslationName + ".DataCode";
    const std::vector<std::string> sections =
        sia ? std::vector<std::string>{"Event", "Environmental"} : std::vector<std::string>{"Event"};
    for (const std::string& section : sections) {
        // The buffer is given its full size beforehand for the reader to write into; n then tells
        // SplitSectionList how much of it to use.
        std::string buffer(BufferSize, ' ');
        const int32_t n = ReadIniSection(section, buffer, BufferSize, file);
        for (const std::string& line : SplitSectionList(buffer, n)) {
            // The code stands before the equals sign and its details after it, parted by
            // semicolons. A line A=x;y;z in Event becomes Event, A, x, y, z for SIA and A, x, y
            // for Contact ID.
            const std::string code = GetField(line, 0, "=");
            const std::string value = GetField(line, 1, "=");
            ReportListModel::Row row;
            if (sia)
                row.cells = {section, code, GetField(value, 0, ";"), GetField(value, 1, ";"), GetField(value, 2, ";")};
            else
                row.cells = {code, GetField(value, 0, ";"), GetField(value, 1, ";")};
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------
// The three lists
// ---------------------------------------------------------------------------

TranslationListModels::TranslationListModels()
{
    // Fifteen captions, in the order of the cells from IDCodeRowCells. The centred columns are the
    // two alive test intervals (3 and 13) and the two X marks (10 and 11). DataCodes gets no
    // columns yet, since they depend on the kind of the node clicked.
    IDCodes.setColumns({GetLanguageText(950), GetLanguageText(951), GetLanguageText(2214), GetLanguageText(952),
                        GetLanguageText(953), GetLanguageText(954), GetLanguageText(955), GetLanguageText(1708),
                        GetLanguageText(1709), GetLanguageText(942), GetLanguageText(943), GetLanguageText(944),
                        GetLanguageText(948), GetLanguageText(956), GetLanguageText(957)},
                       {3, 10, 11, 13});
    Types.setColumns({GetLanguageText(960), GetLanguageText(961), GetLanguageText(962), GetLanguageText(963)}, {1});
}

// Keeps three things in step: row r of IDCodes, m_objects[r] and the m_rowOf entry of that object.
// The shared pointers in m_objects keep the listed objects alive, so a raw pointer used as a key
// in m_rowOf cannot come to mean a new object at the same address.
void TranslationListModels::fillObjectsAndTypes(const std::shared_ptr<cTranslate>& Translation)
{
    m_objects.clear();
    m_rowOf.clear();
    std::vector<ReportListModel::Row> objectRows;
    std::vector<ReportListModel::Row> typeRows;
    if (Translation) {
        // One time for the whole fill, so that all rows are judged at the same moment.
        const VbDate now = Now();
        objectRows.reserve(Translation->m_IdCodes.size());
        m_objects.reserve(Translation->m_IdCodes.size());
        int32_t n = 0;
        for (const auto& o : Translation->m_IdCodes) {
            // Counts empty entries too, so the key follows the position in m_IdCodes and not the
            // row. With the second of three entries empty, rows 0 and 1 get keys numbered 1 and 3.
            ++n;
            if (!o)
                continue;
            IDCodeRowContent content = IDCodeRowCells(*o, now, 0);
            ReportListModel::Row row;
            row.key = "K" + Str(n);
            row.cells.assign(std::make_move_iterator(content.cells.begin()),
                             std::make_move_iterator(content.cells.end()));
            row.icon = content.icon;
            // emplace keeps the first entry, so an object listed twice is found at its first row.
            m_rowOf.emplace(o.get(), int(objectRows.size()));
            m_objects.push_back(o);
            objectRows.push_back(std::move(row));
        }
        typeRows.reserve(Translation->m_TypeCodes.size());
        for (const cTypeCode& t : Translation->m_TypeCodes)
            typeRows.push_back({{}, {t.m_TypeCode, Str(t.m_Prio), t.m_Name, t.m_ResetTypeCode}, 0});
    }
    // The object index is complete before the model resets, so code that reacts to the reset can
    // already call objectOfRow() and rowOfObject().
    IDCodes.setRows(std::move(objectRows));
    Types.setRows(std::move(typeRows));
}

// Types and DataCodes keep their rows; only the object list and its index are emptied.
void TranslationListModels::clearObjects()
{
    m_objects.clear();
    m_rowOf.clear();
    IDCodes.clear();
}

int TranslationListModels::rowOfObject(const cIDCode* Object) const
{
    // The pointer serves only as a key and is not followed, so null simply gives -1.
    const auto it = m_rowOf.find(Object);
    return it == m_rowOf.end() ? -1 : it->second;
}

std::shared_ptr<cIDCode> TranslationListModels::objectOfRow(int Row) const
{
    return Row >= 0 && Row < int(m_objects.size()) ? m_objects[size_t(Row)] : nullptr;
}

bool TranslationListModels::refreshObject(const std::shared_ptr<cIDCode>& Object)
{
    if (!Object)
        return false;
    const int r = rowOfObject(Object.get());
    if (r < 0)
        return false;
    // The icon now shown is passed in as the fallback for a service mode the switch does not know.
    IDCodeRowContent content = IDCodeRowCells(*Object, Now(), IDCodes.row(r).icon);
    // The row's own text and the object's name are written when the row is
    // added and stay.
    std::vector<std::string> cells = IDCodes.row(r).cells;
    // Ensures that all fifteen positions exist before the loop writes to columns 2 to 14.
    cells.resize(IDCodeListColumns);
    for (int c = 2; c < IDCodeListColumns; ++c)
        cells[size_t(c)] = std::move(content.cells[size_t(c)]);
    IDCodes.setRow(r, std::move(cells), content.icon);
    return true;
}

// The reference stays valid as long as the station holds this shared pointer.
TranslationListModels& TranslationLists(Station& s)
{
    if (!s.TranslationLists)
        s.TranslationLists = std::make_shared<TranslationListModels>();
    return *s.TranslationLists;
}

TranslationListModels& TranslationLists() { return TranslationLists(station()); }

// ---------------------------------------------------------------------------
// The panel's routines
// ---------------------------------------------------------------------------

NodeFill FillTranslationListsForNode(const std::string& NodeText, int16_t Tag, bool NodeHasChildren,
                                     const std::function<void(std::optional<int16_t>)>& BeforeDataCodeColumns)
{
    // Returns before anything is touched, so opening a branch of the tree leaves lists and
    // selection as they are.
    if (NodeHasChildren)
        return NodeFill::NodeHasChildren;
    Station& s = station();
    TranslationListModels& lists = TranslationLists(s);
    // The same translation under another kind (SIA and Contact ID nodes of
    // one translation) is filled again: its data codes are the kind's.
    if (NodeText == s.CurrentTranslationName && lists.IDCodes.rows() > 0 && s.CurrentTranslationKind == Tag)
        return NodeFill::AlreadyShown;

    std::shared_ptr<cTranslate> found;
    for (const auto& t : s.TranslationCollection)
        if (t && equalsNoCase(t->m_FileName, NodeText)) {
            found = t;
            break;
        }
    // Without a match the earlier selection stays, while the null pointer passed on below empties
    // the object and type lists.
    if (found)
        s.SelectedTranslation = found;
    lists.fillObjectsAndTypes(found);

    // Must run before the columns are replaced and before CurrentTranslationKind is overwritten,
    // as the callback needs the old kind.
    if (BeforeDataCodeColumns)
        BeforeDataCodeColumns(s.CurrentTranslationKind);
    // Also drops the old data-code rows, so the list stays empty when no translation is selected.
    lists.DataCodes.setColumns(DataCodeCaptions(Tag));
    if (s.SelectedTranslation)
        lists.DataCodes.setRows(DataCodeRows(s.SelectedTranslation->m_FileName, Tag));

    // Stored even when no translation was found. The next click on that node still fills again,
    // because the check at the top also asks for a non-empty object list.
    s.CurrentTranslationName = NodeText;
    s.SelectedIDCodeItem.clear();
    s.CurrentTranslationKind = Tag;
    // The index counts within the previous translation's objects and would point at an unrelated
    // one in the new list.
    s.SelectedIDCodeIndex = -1;
    return NodeFill::Filled;
}

void RefreshIDCodeListRow(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode)
{
    Station& s = station();
    // Looks at the station's pointer directly instead of calling TranslationLists(), so that a
    // state change does not create the lists.
    if (!Translation || Translation != s.SelectedTranslation || !s.TranslationLists)
        return;
    s.TranslationLists->refreshObject(IdCode);
}

// CurrentTranslationName stays, yet a click on the same node fills the list again because it has
// no rows.
void ClearIDCodeList()
{
    Station& s = station();
    if (s.TranslationLists)
        s.TranslationLists->clearObjects();
    s.SelectedIDCodeItem.clear();
}

// The index refers to m_IdCodes, where empty entries count, and not to a row of the list. The
// result can therefore be null even for an index in range.
std::shared_ptr<cIDCode> SelectedIDCode()
{
    const Station& s = station();
    if (!s.SelectedTranslation || s.SelectedIDCodeIndex < 0 ||
        size_t(s.SelectedIDCodeIndex) >= s.SelectedTranslation->m_IdCodes.size())
        return nullptr;
    return s.SelectedTranslation->m_IdCodes[size_t(s.SelectedIDCodeIndex)];
}

} // namespace orvane
