#include "app/TranslationReload.h"

#include "alarms/AlarmViews.h"
#include "alarms/LastEvents.h"
#include "alarms/TranslationProtocol.h"
#include "alarms/cTranslate.h"
#include "app/Station.h"
#include "lists/TranslationTreeModel.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <algorithm>

namespace orvane {

void RebuildTranslationTree(bool FirstLoad)
{
    Station& s = station();
    TranslationTreeModel& tree = TranslationTree(s);
    AlarmViews& views = alarmViews();

    std::string selectedPath;
    const bool hadSelection = tree.selectedNode() != nullptr;
    if (hadSelection)
        selectedPath = TranslationTreeModel::fullPath(tree.selectedNode());

    // Mark.
    for (const auto& t : s.TranslationCollection) {
        for (const auto& o : t->m_IdCodes)
            o->m_IsToBeDeleted = true;
        t->m_IsToBeDeleted = true;
    }

    // Reload: every port asks for the translations it names.
    for (const auto& port : s.PortCollection)
        port->ReLoadPortTranslations(FirstLoad);

    // Sweep, keeping the order of what survives. A translation that goes
    // takes its objects' state with it: its last-events file would give a
    // later start that state back.
    for (const auto& t : s.TranslationCollection) {
        if (t->m_IsToBeDeleted) {
            DeleteFile(LastEventsFilePath(t->m_FileName));
            DeleteFile(LastEventsJournalPath(t->m_FileName));
            DeleteFile(LastEventsOldJournalPath(t->m_FileName));
        }
    }
    for (const auto& t : s.TranslationCollection) {
        auto& objects = t->m_IdCodes;
        if (!t->m_IsToBeDeleted)
            for (const auto& o : objects)
                if (o->m_IsToBeDeleted)
                    NoteObjectRemoved(*t, o);
        const auto end = std::remove_if(objects.begin(), objects.end(),
                                        [](const std::shared_ptr<cIDCode>& o) { return o->m_IsToBeDeleted; });
        if (end != objects.end()) {
            objects.erase(end, objects.end());
            t->InvalidateIndex();
        }
    }
    s.TranslationCollection.erase(
        std::remove_if(s.TranslationCollection.begin(), s.TranslationCollection.end(),
                       [](const std::shared_ptr<cTranslate>& t) { return t->m_IsToBeDeleted; }),
        s.TranslationCollection.end());
    for (const auto& t : s.TranslationCollection)
        t->PrepareIndex();

    views.ClearIDCodeList();
    tree.clear();

    for (const auto& port : s.PortCollection) {
        TranslationTreeModel::Node* portNode =
            tree.addNode(nullptr, port->m_PortName + " (" + port->m_PortDescription + ")", -1, true,
                         s.ListBackColor);
        for (int16_t kind = 0; kind < TranslationProtocol::Count; ++kind) {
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

    if (hadSelection) {
        if (TranslationTreeModel::Node* node = tree.findByFullPath(selectedPath)) {
            tree.setSelectedNode(node);
            views.TranslationNodeClick(selectedPath);
        }
    } else {
        s.CurrentTranslationName.clear();
        s.SelectedTranslation.reset();
    }

    s.SelectedIDCodeIndex = -1;

    // The first pass after start-up has read the last events back. The files
    // of the translations in use stay: they keep the objects' state from now
    // on, the journal taking each change. The others are done with.
    if (FirstLoad) {
        const std::string dataFolder = s.DataPath + "Data/";
        for (const std::string_view extension : {std::string_view(".LastEvents"), std::string_view(".LastEvents.journal"),
                                                 std::string_view(".LastEvents.journal.old")}) {
            for (const std::string& name : ListFiles(dataFolder, "*" + std::string(extension))) {
                const std::string stem = name.substr(0, name.size() - extension.size());
                const bool inUse = std::any_of(s.TranslationCollection.begin(), s.TranslationCollection.end(),
                                               [&](const auto& t) { return equalsNoCase(t->m_FileName, stem); });
                if (!inUse)
                    DeleteFile(dataFolder + name);
            }
        }
    }

    views.UpdateTranslationTreeIcons();
}

} // namespace orvane
