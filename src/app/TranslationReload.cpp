#include "app/TranslationReload.h"

#include "alarms/AlarmViews.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/TranslationProtocol.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "lists/TranslationTreeModel.h"
#include "platform/Cp1252.h"
#include "platform/HoldWatch.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace orvane {

namespace {

void rebuild(bool FirstLoad, const std::vector<std::shared_ptr<StagedTranslation>>& staged)
{
    Station& s = station();
    TranslationTreeModel& tree = TranslationTree(s);
    AlarmViews& views = alarmViews();

    std::string selectedPath;
    const bool hadSelection = tree.selectedNode() != nullptr;
    if (hadSelection)
        selectedPath = TranslationTreeModel::fullPath(tree.selectedNode());

    // Mark. The objects of a staged translation are not marked: what its
    // file no longer names is known already, and goes as it is put in place.
    std::unordered_set<const cTranslate*> stagedTranslations;
    for (const auto& st : staged)
        if (const cTranslate* t = TranslationOfStaged(*st))
            stagedTranslations.insert(t);
    for (const auto& t : s.TranslationCollection) {
        if (!stagedTranslations.count(t.get()))
            for (const auto& o : t->m_IdCodes)
                o->m_IsToBeDeleted = true;
        t->m_IsToBeDeleted = true;
    }

    // Reload: every port asks for the translations it names.
    OfferStagedTranslations(staged);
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
    // What goes is let go a slice at a time, not in this turn.
    for (const auto& t : s.TranslationCollection) {
        if (TranslationWasStaged(*t) || t->m_IsToBeDeleted)
            continue;  // swept as it was put in place, or goes whole below
        auto& objects = t->m_IdCodes;
        std::vector<std::shared_ptr<cIDCode>> gone;
        for (const auto& o : objects)
            if (o->m_IsToBeDeleted) {
                NoteObjectRemoved(*t, o);
                gone.push_back(o);
            }
        if (!gone.empty()) {
            objects.erase(std::remove_if(objects.begin(), objects.end(),
                                         [](const std::shared_ptr<cIDCode>& o) { return o->m_IsToBeDeleted; }),
                          objects.end());
            t->InvalidateIndex();
            ReleaseInSlices(std::move(gone));
        }
    }
    for (const auto& t : s.TranslationCollection)
        if (t->m_IsToBeDeleted && t.use_count() == 1)
            t->ReleaseObjectsInSlices();
    s.TranslationCollection.erase(
        std::remove_if(s.TranslationCollection.begin(), s.TranslationCollection.end(),
                       [](const std::shared_ptr<cTranslate>& t) { return t->m_IsToBeDeleted; }),
        s.TranslationCollection.end());
    OfferStagedTranslations({});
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

// The names of the translations the ports name, in the order the reload
// asks for them, each once (compared without regard to case).
std::vector<std::string> namesOfPorts()
{
    std::vector<std::string> names;
    for (const auto& port : station().PortCollection) {
        if (!port)
            continue;
        for (int16_t kind = 0; kind < TranslationProtocol::Count; ++kind)
            for (std::string& name : port->TranslationNames(kind))
                if (std::none_of(names.begin(), names.end(),
                                 [&](const std::string& n) { return equalsNoCase(n, name); }))
                    names.push_back(std::move(name));
    }
    return names;
}

struct Reload {
    std::vector<std::shared_ptr<StagedTranslation>> staged;
    bool begun = false;
    size_t next = 0;
    // Past the staging: what changed is being written into the objects
    // (applying), the new tables are in place (swapped) and the alive tests
    // of the load start.
    bool applying = false;
    bool swapped = false;
    bool putInPlace = false;
    int readAgain = 0;
    std::function<void()> done;

    Reload() = default;
    Reload(const Reload&) = delete;
    Reload& operator=(const Reload&) = delete;
    // A reload ended, stopped or begun anew lets its staging go a slice at
    // a time: it holds a handle of every object and lookups over them.
    ~Reload() { dropStaged(); }
    void dropStaged()
    {
        for (auto& st : staged)
            ReleaseStagedTranslation(std::move(st));
        staged.clear();
    }
};

// Files changed while they were read are read again, a few times at most;
// then the pass reads them itself.
constexpr int MostReadsAgain = 3;

bool reloadSlice(Reload& r, SliceBudget& budget)
{
    if (r.swapped) {
        const HoldName name("reload alive tests");
        while (r.next < r.staged.size()) {
            if (!StartStagedAliveTestsSlice(*r.staged[r.next], budget))
                return false;
            ++r.next;
        }
        r.dropStaged();
        if (r.done)
            r.done();
        return true;
    }
    if (r.applying) {
        {
            const HoldName name("reload apply");
            while (r.next < r.staged.size()) {
                if (!PutStagedInPlaceSlice(*r.staged[r.next], budget))
                    return false;
                ++r.next;
            }
        }
        // The swap, at the same cost at any size: the lookups, the order and
        // the objects a translation holds change together in this turn.
        {
            const HoldName name("reload swap");
            rebuild(true, r.putInPlace ? r.staged : std::vector<std::shared_ptr<StagedTranslation>>());
        }
        r.swapped = true;
        r.next = 0;
        return reloadSlice(r, budget);
    }
    if (!r.begun) {
        r.dropStaged();
        for (const std::string& name : namesOfPorts())
            r.staged.push_back(BeginStagedTranslation(name));
        r.begun = true;
        r.next = 0;
    }
    while (r.next < r.staged.size()) {
        if (!StageTranslationSlice(*r.staged[r.next], budget))
            return false;
        ++r.next;
    }
    const bool current = std::all_of(r.staged.begin(), r.staged.end(),
                                     [](const auto& st) { return StagedTranslationIsCurrent(*st); });
    if (!current && r.readAgain < MostReadsAgain) {
        ++r.readAgain;
        r.begun = false;
        return false;
    }
    r.putInPlace = current;
    r.applying = true;
    r.next = 0;
    if (!current)
        r.next = r.staged.size();
    return reloadSlice(r, budget);
}

} // namespace

void RebuildTranslationTree(bool FirstLoad)
{
    mainLoop().TranslationReloadJob.Stop();
    rebuild(FirstLoad, {});
}

void StartTranslationReload(std::function<void()> Done)
{
    auto r = std::make_shared<Reload>();
    r->done = std::move(Done);
    mainLoop().TranslationReloadJob.Start([r](SliceBudget& budget) { return reloadSlice(*r, budget); });
}

bool TranslationReloadUnderWay() { return mainLoop().TranslationReloadJob.Running(); }

} // namespace orvane
