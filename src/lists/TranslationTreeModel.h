#pragma once
// The translation tree of the main window (TreeView_Translations) as an
// item model: ports at the top, translation kinds below them and the
// translations each port names per kind below those. The reload pass builds
// it anew; a view shows it and reports node clicks.
//
// Nodes keep the order in which they were added (the tree's node index);
// the children of a node whose Sorted flag is set are shown in alphabetical
// order of their texts.

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class Station;

class TranslationTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        TagRole = Qt::UserRole + 1,  // kind number of a kind or translation node; -1 = none
        ImageRole,                   // image number; 0 = none
        FullPathRole,                // the node's full path as text
        BackColorRole                // back colour 0xRRGGBB (unset = the view's own)
    };

    struct Node {
        std::string text;
        int16_t tag = -1;
        bool sorted = false;
        std::optional<uint32_t> backColor;  // 0xRRGGBB
        int16_t image = 0;
        Node* parent = nullptr;
        std::vector<Node*> children;  // display order
    };

    explicit TranslationTreeModel(QObject* parent = nullptr);
    ~TranslationTreeModel() override;

    // Path separator of full paths.
    static constexpr char PathSeparator = '\\';

    // ---- building ---------------------------------------------------------
    void clear();
    // A node under parent (none = top level); its place among its siblings
    // follows the parent's Sorted flag.
    Node* addNode(Node* parent, const std::string& text, int16_t tag = -1, bool sorted = false,
                  std::optional<uint32_t> backColor = {});

    // ---- reading ----------------------------------------------------------
    // Nodes in the order they were added (1-based index i is nodeAt(i - 1)).
    int nodeCount() const { return int(m_nodes.size()); }
    Node* nodeAt(int i) const { return m_nodes[size_t(i)].get(); }
    const std::vector<Node*>& topLevel() const { return m_roots; }
    // Texts of the node and its ancestors joined by PathSeparator.
    static std::string fullPath(const Node* node);
    // First node (in addition order) with that full path; none when absent.
    Node* findByFullPath(const std::string& path) const;

    void setImage(Node* node, int16_t image);
    // Pictures of the node images: image n (1..) shows pictures[n - 1];
    // none shows no pictures at all.
    void setImagePictures(std::vector<QIcon> pictures);

    // ---- selection --------------------------------------------------------
    Node* selectedNode() const { return m_selected; }
    void setSelectedNode(Node* node);

    // ---- QAbstractItemModel -----------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QModelIndex indexOf(const Node* node) const;
    Node* nodeOf(const QModelIndex& index) const;

signals:
    void selectionChanged();

private:
    const std::vector<Node*>& siblingsOf(const Node* node) const;

    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<Node*> m_roots;
    Node* m_selected = nullptr;
    std::vector<QIcon> m_pictures;
};

// The station's translation tree, created on first use.
TranslationTreeModel& TranslationTree();
TranslationTreeModel& TranslationTree(Station& station);

// With ViewAliveTestStatusInTree on: every tree node gets image 8, then the
// nodes of each translation with an expired alive test (its name, compared
// without regard to case), their parents and grandparents get image 5.
void UpdateTranslationTreeIcons();

} // namespace orvane
