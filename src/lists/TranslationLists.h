#pragma once
// The three lists of the translation panel as item models: the objects of
// the translation shown with their live state (ListView_IDCodes), its type
// codes (ListView_Types) and the SIA or Contact ID codes of its data-code
// file (ListView_DataCodes). A click on a translation node of the tree fills
// them; every part of the station that changes an object's state rewrites
// that object's row (RefreshIDCodeListRow).
//
// The models hold the texts the rows show; the views only draw them and sort
// them in a proxy. An object's row is found through an index by object, so
// a refresh costs the same with 30 or 30,000 objects listed.
#include "platform/OleDate.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

class Station;
class cIDCode;
class cTranslate;
class TranslationTreeModel;

// A report-style list: rows with a key, one text per column and a small
// icon (a picture number of the main window's ImageList, 0 = none) shown in
// the first column.
class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        KeyRole = Qt::UserRole + 1,  // the row's key ("" = none)
        IconRole                     // the row's picture number
    };
    struct Row {
        std::string key;
        std::vector<std::string> cells;
        int16_t icon = 0;
    };

    explicit ReportListModel(QObject* parent = nullptr);

    // New columns (their captions; centred columns by position); the rows go.
    void setColumns(std::vector<std::string> captions, std::vector<int> centred = {});
    void setRows(std::vector<Row> rows);
    void clear();
    // Rewrites the texts and the icon of one row; views hear only of what
    // changed.
    void setRow(int row, std::vector<std::string> cells, int16_t icon);

    int rows() const { return int(m_rows.size()); }
    const Row& row(int r) const { return m_rows[size_t(r)]; }
    // The text of a cell; "" outside the rows and columns.
    std::string cell(int r, int column) const;
    int findRow(const std::string& key) const;
    const std::vector<std::string>& captions() const { return m_captions; }

    // Pictures of the icons: icon n (1..) shows pictures[n - 1].
    void setIconPictures(std::vector<QIcon> pictures);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::string> m_captions;
    std::vector<bool> m_centred;
    std::vector<Row> m_rows;
    std::vector<QIcon> m_pictures;
};

// Columns of the object list (1-based numbers of the design, 0-based here).
constexpr int IDCodeListColumns = 15;

// What one object's row shows: the 15 column texts and the small icon.
struct IDCodeRowContent {
    std::array<std::string, IDCodeListColumns> cells;
    int16_t icon = 0;
};

// The row of an object at the time Now. A cell whose condition does not hold
// is empty. The icon follows the service mode (7 in service, 6 while a
// period lies ahead, none in use; a mode outside 0..3 keeps PreviousIcon),
// and 5 replaces it while an alive test has expired.
IDCodeRowContent IDCodeRowCells(const cIDCode& Object, VbDate Now, int16_t PreviousIcon);

// A date as the object list shows it: regional short date, a blank and the
// regional long time.
std::string ObjectListDateTime(VbDate Value);

// The rows of the data-code list for a node of kind Tag (8 SIA: sections
// "Event" then "Environmental"; 12 Contact ID: "Event"; otherwise none) from
// Settings/<name>.DataCode, and its column captions.
std::vector<ReportListModel::Row> DataCodeRows(const std::string& TranslationName, int16_t Tag);
std::vector<std::string> DataCodeCaptions(int16_t Tag);
// The settings section that keeps the data-code column widths of a kind;
// "" for a kind without data-code columns.
std::string DataCodeWidthSection(std::optional<int16_t> Tag);

class TranslationListModels {
public:
    TranslationListModels();

    ReportListModel IDCodes;
    ReportListModel Types;
    ReportListModel DataCodes;

    // The objects and type codes of a translation (the rows of both lists
    // are replaced); none empties both.
    void fillObjectsAndTypes(const std::shared_ptr<cTranslate>& Translation);
    void clearObjects();
    // Rewrites the row of the object when it is listed; false when not.
    bool refreshObject(const std::shared_ptr<cIDCode>& Object);
    // The row of a listed object, -1 when it is not listed.
    int rowOfObject(const cIDCode* Object) const;
    // The object of a row, none outside the rows.
    std::shared_ptr<cIDCode> objectOfRow(int Row) const;

private:
    std::vector<std::shared_ptr<cIDCode>> m_objects;  // by row
    std::unordered_map<const cIDCode*, int> m_rowOf;
};

// The station's lists, made on first use.
TranslationListModels& TranslationLists(Station& station);
TranslationListModels& TranslationLists();

// What a click on a tree node did to the lists.
enum class NodeFill {
    NodeHasChildren,  // a port or kind node: nothing
    AlreadyShown,     // the translation shown was clicked again
    Filled            // the lists were filled (or emptied) for the node
};

// The fill of the lists for a clicked node of the station's tree: a node
// without children fills the lists when its text is not the translation
// shown, the object list is empty or the node is of another kind than the
// one the lists were filled for. SelectedTranslation becomes the first
// translation of that name (letter case ignored); none found leaves it and
// both lists empty. BeforeDataCodeColumns runs just before the data-code
// columns change, with the kind they were made for (the window keeps their
// widths).
NodeFill FillTranslationListsForNode(const std::string& NodeText, int16_t Tag, bool NodeHasChildren,
                                     const std::function<void(std::optional<int16_t> OldKind)>&
                                         BeforeDataCodeColumns = {});

// Rewrites the row of an object of Translation when that translation is the
// one listed (the very object, not one of the same name).
void RefreshIDCodeListRow(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode);

// Empties the object list and forgets the chosen object.
void ClearIDCodeList();

// The chosen object: the object at SelectedIDCodeIndex of SelectedTranslation;
// none while no object is chosen.
std::shared_ptr<cIDCode> SelectedIDCode();

} // namespace orvane
