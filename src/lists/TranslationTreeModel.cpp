/*
 * Holds the translation tree as a Qt item model and marks the branches that contain expired alive
 * tests. m_nodes owns the nodes in the order they were added, while m_roots and each node's
 * children hold plain pointers in display order. Every QModelIndex carries its node pointer, and
 * rows are worked out from the sibling lists when needed. UpdateTranslationTreeIcons reads the
 * alive test flags of the station's translations and sets the node images through setImage, which
 * signals only real changes.
 */
#include "lists/TranslationTreeModel.h"

#include "alarms/translation/cTranslate.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"

#include <QColor>

#include <algorithm>
#include <unordered_map>

namespace orvane {

TranslationTreeModel::TranslationTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
TranslationTreeModel::~TranslationTreeModel() = default;

// Destroys all nodes, so Node pointers kept by callers end here. m_selected is reset before the
// signals go out, so that a listener cannot fetch a deleted node.
void TranslationTreeModel::clear()
{
    beginResetModel();
    m_roots.clear();
    m_nodes.clear();
    m_selected = nullptr;
    endResetModel();
    emit selectionChanged();
}

const std::vector<TranslationTreeModel::Node*>& TranslationTreeModel::siblingsOf(const Node* node) const
{
    return node->parent ? node->parent->children : m_roots;
}

// The returned pointer stays valid until clear(), since each node has its own allocation and
// m_nodes moves only the owners when it grows.
TranslationTreeModel::Node* TranslationTreeModel::addNode(Node* parent, const std::string& text,
                                                          int16_t tag, bool sorted,
                                                          std::optional<uint32_t> backColor)
{
    auto owned = std::make_unique<Node>();
    Node* n = owned.get();
    n->text = text;
    n->tag = tag;
    n->sorted = sorted;
    n->backColor = backColor;
    n->parent = parent;

    std::vector<Node*>& siblings = parent ? parent->children : m_roots;
    // Appending is the default; top-level nodes always take this place.
    size_t at = siblings.size();
    if (parent && parent->sorted) {
        // Alphabetical, letter case ignored; equal texts keep their order.
        const std::string key = toUpperCp1252(text);
        // upper_bound gives the place after all equal texts. Adding "BETA" to "Alpha", "beta",
        // "Gamma" yields position 2, behind "beta". It relies on the siblings being in order
        // already, so the sorted flag should not be switched on for a node with unsorted children.
        at = size_t(std::upper_bound(siblings.begin(), siblings.end(), key,
                                     [](const std::string& k, const Node* s) {
                                         return k < toUpperCp1252(s->text);
                                     })
                    - siblings.begin());
    }
    // Qt needs the parent and the final position before the list changes; views and proxies adjust
    // their stored indexes from them.
    beginInsertRows(parent ? indexOf(parent) : QModelIndex(), int(at), int(at));
    siblings.insert(siblings.begin() + long(at), n);
    m_nodes.push_back(std::move(owned));
    endInsertRows();
    return n;
}

// Walks up from the node and puts each text in front. Node X below SIA below P1 gives P1\SIA\X;
// the top node gets no leading separator. Null gives an empty path.
std::string TranslationTreeModel::fullPath(const Node* node)
{
    std::string path;
    for (const Node* n = node; n; n = n->parent)
        path = n->parent ? PathSeparator + n->text + path : n->text + path;
    return path;
}

// Builds the path of every node until one matches, so the cost grows with the tree. Letter case
// counts here.
TranslationTreeModel::Node* TranslationTreeModel::findByFullPath(const std::string& path) const
{
    for (const auto& n : m_nodes)
        if (fullPath(n.get()) == path)
            return n.get();
    return nullptr;
}

void TranslationTreeModel::setImage(Node* node, int16_t image)
{
    if (!node || node->image == image)
        return;
    node->image = image;
    const QModelIndex i = indexOf(node);
    emit dataChanged(i, i, {ImageRole, Qt::DecorationRole});
}

// Nodes with image 0 have no decoration before or after, so they are not signalled.
void TranslationTreeModel::setImagePictures(std::vector<QIcon> pictures)
{
    m_pictures = std::move(pictures);
    for (const auto& n : m_nodes)
        if (n->image > 0) {
            const QModelIndex i = indexOf(n.get());
            emit dataChanged(i, i, {Qt::DecorationRole});
        }
}

void TranslationTreeModel::setSelectedNode(Node* node)
{
    if (m_selected == node)
        return;
    m_selected = node;
    emit selectionChanged();
}

// The row is searched for on each call and not stored in the node, because a sorted insertion
// shifts the siblings behind it.
QModelIndex TranslationTreeModel::indexOf(const Node* node) const
{
    if (!node)
        return {};
    const auto& siblings = siblingsOf(node);
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it == siblings.end())
        return {};
    return createIndex(int(it - siblings.begin()), 0, const_cast<Node*>(node));
}

TranslationTreeModel::Node* TranslationTreeModel::nodeOf(const QModelIndex& index) const
{
    // Only indexes made by this model may come in. An index of a proxy model must be mapped to its
    // source first, as its internal pointer is not a Node.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex TranslationTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const Node* p = nodeOf(parent);
    const std::vector<Node*>& children = p ? p->children : m_roots;
    if (row >= int(children.size()))
        return {};
    return createIndex(row, 0, children[size_t(row)]);
}

QModelIndex TranslationTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = nodeOf(child);
    // A top-level node has a null parent, for which indexOf() returns the invalid index that Qt
    // expects for the root.
    return n ? indexOf(n->parent) : QModelIndex();
}

int TranslationTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const Node* p = nodeOf(parent);
    return int(p ? p->children.size() : m_roots.size());
}

int TranslationTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TranslationTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* n = nodeOf(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return fromCp1252(n->text);
    case BackColorRole:
        if (n->backColor)
            return uint(*n->backColor);
        return {};
    case Qt::BackgroundRole:
        // fromRgb ignores the alpha bits, so a 0xRRGGBB value without alpha still gives an opaque
        // colour.
        if (n->backColor)
            return QColor::fromRgb(QRgb(*n->backColor));
        return {};
    case Qt::DecorationRole:
        // Image 8 shows m_pictures[7]; 0 or a number beyond the pictures shows none.
        if (n->image >= 1 && n->image <= int(m_pictures.size()))
            return m_pictures[size_t(n->image - 1)];
        return {};
    case TagRole:
        return int(n->tag);
    case ImageRole:
        return int(n->image);
    case FullPathRole:
        return fromCp1252(fullPath(n));
    default:
        return {};
    }
}

TranslationTreeModel& TranslationTree(Station& s)
{
    if (!s.TreeView_Translations)
        s.TreeView_Translations = std::make_shared<TranslationTreeModel>();
    return *s.TreeView_Translations;
}

TranslationTreeModel& TranslationTree() { return TranslationTree(station()); }

// With the setting off, the images stay as they were last set.
void UpdateTranslationTreeIcons()
{
    Station& s = station();
    if (!s.ViewAliveTestStatusInTree)
        return;
    TranslationTreeModel& tree = TranslationTree(s);
    // The pictures are worked out first and then set, so that a node keeps
    // its picture (and its view is not told of a change) unless it changes.
    std::vector<std::string> expired;
    for (const auto& t : s.TranslationCollection) {
        if (!t)
            continue;
        const bool any = std::any_of(t->m_IdCodes.begin(), t->m_IdCodes.end(), [](const auto& o) {
            return o && (o->m_AliveTestIntervalHasExceeded || o->m_AliveTest2IntervalHasExceeded);
        });
        // Stored in upper case once, so that the search below compares the names without regard to
        // case.
        if (any)
            expired.push_back(toUpperCp1252(t->m_FileName));
    }
    // One entry per node in the order of nodeAt(), starting with the image for "nothing expired".
    std::vector<int16_t> images(size_t(tree.nodeCount()), 8);
    if (!expired.empty()) {
        // Ancestors are reached by pointer but images are stored by number, so this map leads from
        // one to the other. It holds every node, so the lookup below always finds an entry.
        std::unordered_map<const TranslationTreeModel::Node*, size_t> position;
        for (int i = 0; i < tree.nodeCount(); ++i)
            position.emplace(tree.nodeAt(i), size_t(i));
        for (int i = 0; i < tree.nodeCount(); ++i) {
            const TranslationTreeModel::Node* n = tree.nodeAt(i);
            if (std::find(expired.begin(), expired.end(), toUpperCp1252(n->text)) == expired.end())
                continue;
            // The node, its parent and its parent's parent.
            int level = 0;
            // Stops after three levels or at the top, whichever comes first. Several expired
            // translations may mark the same ancestor; it just gets 5 again.
            for (const TranslationTreeModel::Node* m = n; m && level < 3; m = m->parent, ++level)
                images[position[m]] = 5;
        }
    }
    for (int i = 0; i < tree.nodeCount(); ++i)
        tree.setImage(tree.nodeAt(i), images[size_t(i)]);
}

} // namespace orvane
