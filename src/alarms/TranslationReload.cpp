/*
 * Keeps the station's loaded translations, and the tree that shows them, in step with the ports.
 * The rebuild is a mark and sweep over shared flags: it sets m_IsToBeDeleted everywhere, lets the
 * ports reload, drops what is still flagged and refills the tree in three levels: port, kind and
 * translation file. The icon pass relies on those levels, as it climbs from a file node to its
 * kind and port. The walk reads a port's lists through the same 1-based calls as the rebuild.
 */
#include "alarms/TranslationReload.h"

#include "alarms/AlarmViews.h"
#include "alarms/cTranslate.h"
#include "app/Station.h"
#include "mainwindow/models/TranslationTreeModel.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "ports/TranslationProtocol.h"
#include "ports/cPort.h"

#include <algorithm>

namespace orvane {

void RebuildTranslationTree(bool FirstLoad)
{
    Station& s = station();
    TranslationTreeModel& tree = TranslationTree(s);
    AlarmViews& views = alarmViews();

    // Remembered as text, because tree.clear() below drops the nodes and a node pointer would not
    // outlive it.
    std::string selectedPath;
    const bool hadSelection = tree.selectedNode() != nullptr;
    if (hadSelection)
        selectedPath = TranslationTreeModel::fullPath(tree.selectedNode());

    // Mark.
    for (const auto& t : s.TranslationCollection) {
        // Codes carry a flag of their own, so a translation that stays can still lose single
        // codes. Whatever the reload leaves flagged is removed by the sweep.
        for (const auto& o : t->m_IdCodes)
            o->m_IsToBeDeleted = true;
        t->m_IsToBeDeleted = true;
    }

    // Reload: every port asks for the translations it names.
    for (const auto& port : s.PortCollection)
        port->ReLoadPortTranslations(FirstLoad);

    // Sweep, keeping the order of what survives.
    for (const auto& t : s.TranslationCollection) {
        auto& objects = t->m_IdCodes;
        const auto end = std::remove_if(objects.begin(), objects.end(),
                                        [](const std::shared_ptr<cIDCode>& o) { return o->m_IsToBeDeleted; });
        // Erasing moves later codes to new positions, so the index is invalidated exactly when
        // something was removed.
        if (end != objects.end()) {
            objects.erase(end, objects.end());
            t->InvalidateIndex();
        }
    }
    s.TranslationCollection.erase(
        std::remove_if(s.TranslationCollection.begin(), s.TranslationCollection.end(),
                       [](const std::shared_ptr<cTranslate>& t) { return t->m_IsToBeDeleted; }),
        s.TranslationCollection.end());

    views.ClearIDCodeList();
    tree.clear();

    for (const auto& port : s.PortCollection) {
        TranslationTreeModel::Node* portNode =
            tree.addNode(nullptr, port->m_PortName + " (" + port->m_PortDescription + ")", -1, true,
                         s.ListBackColor);
        for (int16_t kind = 0; kind < TranslationProtocol::Count; ++kind) {
            // Kinds count from 0, the translations within a kind from 1 to n. A kind with none
            // gets no node.
            const int16_t n = port->GetTranslationCollectionCount(kind);
            if (n <= 0)
                continue;
            TranslationTreeModel::Node* kindNode =
                tree.addNode(portNode, port->GetTranslationProtocolName(kind), kind, false, s.ListBackColor);
            for (int16_t i = 1; i <= n; ++i) {
                const auto t = port->GetTranslationCollectionTranslation(kind, i);
                if (t)
                    tree.addNode(kindNode, t->m_FileName, kind, false, s.ListBackColor);
            }
        }
    }

    s.CurrentTranslationName.clear();

    // The old path can only be looked up once the new nodes exist. If its port, kind or file is
    // gone, no click is replayed.
    if (hadSelection) {
        if (TranslationTreeModel::Node* node = tree.findByFullPath(selectedPath)) {
            tree.setSelectedNode(node);
            views.TranslationNodeClick(selectedPath);
        }
    } else {
        s.CurrentTranslationName.clear();
        s.SelectedTranslation.reset();
    }

    // Comes after the replayed click, so the rebuild ends with no code selected whatever the click
    // did.
    s.SelectedIDCodeIndex = -1;

    // The last events are consumed by the first pass after start-up.
    const std::string dataFolder = s.DataPath + "Data/";
    for (const std::string& name : ListFiles(dataFolder, "*.LastEvents"))
        DeleteFile(dataFolder + name);

    views.UpdateTranslationTreeIcons();
}

void UpdateTranslationTreeIcons()
{
    Station& s = station();
    if (!s.ViewAliveTestStatusInTree)
        return;
    TranslationTreeModel& tree = TranslationTree(s);
    // Every node is reset first, so a translation whose alive test has recovered loses image 5.
    for (int i = 0; i < tree.nodeCount(); ++i)
        tree.setImage(tree.nodeAt(i), 8);
    for (const auto& t : s.TranslationCollection) {
        const bool expired = std::any_of(t->m_IdCodes.begin(), t->m_IdCodes.end(), [](const auto& o) {
            return o->m_AliveTestIntervalHasExceeded || o->m_AliveTest2IntervalHasExceeded;
        });
        if (!expired)
            continue;
        // The search does not stop at the first match: several ports can name the same
        // translation, and each has its own node for it.
        for (int i = 0; i < tree.nodeCount(); ++i) {
            TranslationTreeModel::Node* n = tree.nodeAt(i);
            if (!equalsNoCase(n->text, t->m_FileName))
                continue;
            tree.setImage(n, 5);
            if (n->parent) {
                tree.setImage(n->parent, 5);
                if (n->parent->parent)
                    tree.setImage(n->parent->parent, 5);
            }
        }
    }
}

// Finds Current by identity, not by name, and steps one further: with n = 3, position 2 gives
// position 3, and position 3 gives none. A Current that has left the list also ends the walk.
std::shared_ptr<cTranslate> GetNextTranslation(cPort* Port, int16_t Kind,
                                               const std::shared_ptr<cTranslate>& Current)
{
    if (!Port)
        return Current ? nullptr : station().DefaultTranslation;
    const int16_t n = Port->GetTranslationCollectionCount(Kind);
    if (!Current)
        return n > 0 ? Port->GetTranslationCollectionTranslation(Kind, 1) : nullptr;
    for (int16_t i = 1; i <= n; ++i) {
        if (Port->GetTranslationCollectionTranslation(Kind, i) == Current)
            return i < n ? Port->GetTranslationCollectionTranslation(Kind, int16_t(i + 1)) : nullptr;
    }
    return nullptr;
}

} // namespace orvane
