// The reload pass over real ports and their [Translate] sections, the tree
// it builds, and the walk over a port's translations.
#include "AlarmsFixture.h"

#include "alarms/AlarmViews.h"
#include "alarms/intake/IntakePort.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cTranslate.h"
#include "app/TranslationReload.h"
#include "lists/AlarmListViews.h"
#include "lists/TranslationTreeModel.h"
#include "ports/cPort.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Stands in for the alarm views and does nothing but record, so a test can tell how often a pass
// called each method and with which node paths. SetUp makes a new one for each test, so its counts
// start at zero.
class TreeViews : public AlarmViews {
public:
    void TranslationNodeClick(const std::string& path) override { clicked.push_back(path); }
    void ClearIDCodeList() override { ++idListCleared; }
    void UpdateTranslationTreeIcons() override { ++iconsUpdated; }
    std::vector<std::string> clicked;
    int idListCleared = 0, iconsUpdated = 0;
};

// Texts of the children of a node, in display order.
std::vector<std::string> Children(const TranslationTreeModel::Node* n)
{
    std::vector<std::string> texts;
    for (const auto* c : n->children)
        texts.push_back(c->text);
    return texts;
}

} // namespace

class TranslationReloadTest : public AlarmsFixture {
protected:
    void SetUp() override
    {
        AlarmsFixture::SetUp();
        views = std::make_shared<TreeViews>();
        s().AlarmListViews = views;
    }
    // A port whose settings file holds the given [Translate] lines.
    std::shared_ptr<cPort> AddPort(const std::string& name, const std::string& translate)
    {
        // The given text ends the file, so its lines become the entries of [Translate], and each
        // needs its own line end. An empty text leaves the section there with nothing in it.
        dir.write("Settings/" + name + ".ini", "[General]\r\nPortType=1\r\n[Translate]\r\n" + translate);
        auto p = std::make_shared<cPort>();
        p->m_PortName = name;
        // The root node's text is built from name and description: "Port1" gives "Port1 (Port1
        // receiver)", the form every path in these tests starts with.
        p->m_PortDescription = name + " receiver";
        s().PortCollection.push_back(p);
        return p;
    }
    // Changes only the settings file. The port object and the tree keep what they had until the
    // next RebuildTranslationTree reads the file again.
    void SetTranslate(const std::string& name, const std::string& translate)
    {
        dir.write("Settings/" + name + ".ini", "[General]\r\nPortType=1\r\n[Translate]\r\n" + translate);
    }
    // Compares the name exactly, case included, and gives null when no translation matches. The
    // pointer returned shares ownership, so a translation held by a test outlives its removal from
    // the collection.
    std::shared_ptr<cTranslate> Find(const std::string& name)
    {
        for (const auto& t : s().TranslationCollection)
            if (t->m_FileName == name)
                return t;
        return nullptr;
    }
    TranslationTreeModel& tree() { return TranslationTree(s()); }
    std::shared_ptr<TreeViews> views;
};

TEST_F(TranslationReloadTest, SharedTranslationIsLoadedOnceAndShownUnderEachPort)
{
    dir.write("Settings/Shared.IDCode", "1;One;60\r\n");
    dir.write("Settings/Own.IDCode", "2;Two\r\n");
    AddPort("Port1", "Orvane=Shared\r\n");
    // SIA stands before Robofon here so that the sorting of the kind nodes shows, and the blank
    // after the comma must not become part of the name "Shared".
    AddPort("Port2", "SIA=Own, Shared\r\nRobofon=Shared\r\n");
    s().AliveTestDebug = true;
    s().ResetAliveTestTimers = true;

    RebuildTranslationTree(true);

    ASSERT_EQ(s().TranslationCollection.size(), 2u);
    EXPECT_EQ(s().TranslationCollection[0]->m_FileName, "Shared");
    // One read of the file in the pass: one timer-restart line for its object.
    const std::string log = logText();
    // The ports name Shared three times, once in Port1 and twice in Port2, so a read for each
    // mention would repeat this line. The second search starts one character past the first hit
    // and has to find nothing.
    const std::string line = "AliveTest was changed by FindOrReloadTranslation (ResetAliveTestTimers) '1'";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);

    const auto& roots = tree().topLevel();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->text, "Port1 (Port1 receiver)");
    EXPECT_EQ(Children(roots[0]), std::vector<std::string>{"Orvane"});
    EXPECT_EQ(Children(roots[0]->children[0]), std::vector<std::string>{"Shared"});
    // Kind nodes alphabetical; translations in the order the port names them.
    EXPECT_EQ(Children(roots[1]), (std::vector<std::string>{"Robofon", "SIA"}));
    EXPECT_EQ(Children(roots[1]->children[1]), (std::vector<std::string>{"Own", "Shared"}));
    // The tag is the number of the kind, the same one GetNextTranslation takes: 8 for SIA, 0 for
    // Orvane. Translation nodes carry the tag of the kind above them, and a port node has -1.
    EXPECT_EQ(roots[1]->children[1]->tag, 8);
    EXPECT_EQ(roots[1]->children[1]->children[0]->tag, 8);
    EXPECT_EQ(roots[0]->tag, -1);
    EXPECT_EQ(TranslationTreeModel::fullPath(roots[1]->children[1]->children[1]),
              "Port2 (Port2 receiver)\\SIA\\Shared");
    // Once for the whole pass, although the tree holds two ports and four translation nodes.
    EXPECT_EQ(views->idListCleared, 1);
    EXPECT_EQ(views->iconsUpdated, 1);

    // The item model shows the same tree.
    EXPECT_EQ(tree().rowCount(), 2);
    // The inner index is the second root, Port2. Row 1 below it is SIA, because Robofon sorts
    // before it.
    const QModelIndex sia = tree().index(1, 0, tree().index(1, 0));
    EXPECT_EQ(tree().data(sia).toString(), "SIA");
    EXPECT_EQ(tree().rowCount(sia), 2);
    EXPECT_EQ(tree().parent(tree().index(0, 0, sia)), sia);
}

TEST_F(TranslationReloadTest, SweepRemovesWhatIsNoLongerNamedOrInTheFile)
{
    dir.write("Settings/A.IDCode", "1;One\r\n2;Two\r\n3;Three\r\n");
    dir.write("Settings/B.IDCode", "9;Nine\r\n");
    AddPort("Port1", "Orvane=A,B\r\n");
    RebuildTranslationTree(true);
    auto a = Find("A");
    ASSERT_TRUE(a);
    // Holding the object itself lets the test tell one updated in place from a new one with the
    // same code. The mode set on it is in none of the files the test writes, so it survives only
    // if the object does.
    auto one = a->m_IdCodes[0];
    one->m_ServiceMode = LoggingOnly;

    // Two removals in one pass: code 2 leaves the file of a translation still in use, and B is no
    // longer named by the port though its file is still there.
    dir.write("Settings/A.IDCode", "1;One\r\n3;Three\r\n");
    SetTranslate("Port1", "Orvane=A\r\n");
    RebuildTranslationTree(true);

    ASSERT_EQ(s().TranslationCollection.size(), 1u);
    EXPECT_EQ(s().TranslationCollection[0], a);
    ASSERT_EQ(a->m_IdCodes.size(), 2u);
    EXPECT_EQ(a->m_IdCodes[0], one);
    EXPECT_EQ(one->m_ServiceMode, LoggingOnly);
    // Code 3 moves up from index 2 to index 1 once code 2 is gone.
    EXPECT_EQ(a->m_IdCodes[1]->m_IdCode, "3");
    EXPECT_EQ(a->FindIdCode("2"), nullptr);
    // What survives the sweep must come out with its deletion mark cleared, the translation as
    // well as its objects.
    EXPECT_FALSE(a->m_IsToBeDeleted);
    for (const auto& o : a->m_IdCodes)
        EXPECT_FALSE(o->m_IsToBeDeleted);
}

TEST_F(TranslationReloadTest, PortWithoutTranslationsIsALeaf)
{
    AddPort("Port1", "");
    RebuildTranslationTree(true);
    ASSERT_EQ(tree().topLevel().size(), 1u);
    EXPECT_TRUE(tree().topLevel()[0]->children.empty());
    EXPECT_TRUE(s().TranslationCollection.empty());
}

TEST_F(TranslationReloadTest, SelectedNodeIsSelectedAgainWhenStillThere)
{
    dir.write("Settings/A.IDCode", "1;One\r\n");
    dir.write("Settings/B.IDCode", "2;Two\r\n");
    AddPort("Port1", "Orvane=A,B\r\n");
    RebuildTranslationTree(true);
    auto* b = tree().findByFullPath("Port1 (Port1 receiver)\\Orvane\\B");
    ASSERT_NE(b, nullptr);
    tree().setSelectedNode(b);
    s().CurrentTranslationName = "B";
    // Any value but -1 would do: the pass has to reset it even though the same node is selected
    // again.
    s().SelectedIDCodeIndex = 1;

    RebuildTranslationTree(true);
    ASSERT_NE(tree().selectedNode(), nullptr);
    // Compared by path and not with b, since a node pointer taken before a rebuild is not to be
    // relied on after it.
    EXPECT_EQ(TranslationTreeModel::fullPath(tree().selectedNode()), "Port1 (Port1 receiver)\\Orvane\\B");
    EXPECT_EQ(views->clicked, std::vector<std::string>{"Port1 (Port1 receiver)\\Orvane\\B"});
    EXPECT_EQ(s().SelectedIDCodeIndex, -1);

    SetTranslate("Port1", "Orvane=A\r\n");
    RebuildTranslationTree(true);
    EXPECT_EQ(tree().selectedNode(), nullptr);
    // Still the one click from the pass before: with B gone no node is selected, so none is
    // reported, and the current name is emptied.
    EXPECT_EQ(views->clicked.size(), 1u);
    EXPECT_EQ(s().CurrentTranslationName, "");
}

TEST_F(TranslationReloadTest, NoSelectionClearsTheSelectedTranslation)
{
    dir.write("Settings/A.IDCode", "1;One\r\n");
    AddPort("Port1", "Orvane=A\r\n");
    RebuildTranslationTree(true);
    // The station has a selected translation while the tree has no selected node. The pass goes by
    // the tree and clears both fields itself, as the recording views change nothing.
    s().SelectedTranslation = Find("A");
    s().CurrentTranslationName = "A";
    RebuildTranslationTree(true);
    EXPECT_EQ(s().SelectedTranslation, nullptr);
    EXPECT_EQ(s().CurrentTranslationName, "");
    EXPECT_TRUE(views->clicked.empty());
}

TEST_F(TranslationReloadTest, LastEventsAreReadByTheFirstPassAndKeptForTheTranslationsInUse)
{
    const std::string line = "1;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n";
    dir.write("Settings/A.IDCode", "1;One\r\n");
    dir.write("Settings/B.IDCode", "1;One\r\n");
    dir.write("Data/A.LastEvents", line);
    dir.write("Data/B.LastEvents", line);
    dir.write("Data/Other.LastEvents", line);
    AddPort("Port1", "Orvane=A,B\r\n");
    RebuildTranslationTree(true);
    // Nothing in the test sets this mode on the object, so it can only have come from the
    // LastEvents line.
    EXPECT_EQ(Find("A")->m_IdCodes[0]->m_ServiceMode, LoggingOnly);
    // Until the port timer writes them again, the files hold the state: a
    // kill right after the start must find it there.
    EXPECT_EQ(dir.read("Data/A.LastEvents"), line);
    EXPECT_EQ(dir.read("Data/B.LastEvents"), line);
    EXPECT_FALSE(dir.exists("Data/Other.LastEvents")) << "no translation of that name is in use";

    // A later pass leaves the kept files alone; a translation no port names
    // any more goes, and its objects' state with it.
    SetTranslate("Port1", "Orvane=A\r\n");
    RebuildTranslationTree(false);
    EXPECT_EQ(dir.read("Data/A.LastEvents"), line);
    EXPECT_EQ(Find("B"), nullptr);
    EXPECT_FALSE(dir.exists("Data/B.LastEvents"));
}

TEST_F(TranslationReloadTest, NextTranslationWalksThePortsList)
{
    for (const char* n : {"A", "B", "C"})
        dir.write(std::string("Settings/") + n + ".IDCode", "1;x\r\n");
    auto port = AddPort("Port1", "Orvane=A,B,C\r\nSIA=\r\n");
    RebuildTranslationTree(true);

    std::vector<std::string> walk;
    // Null asks for the first translation and each result asks for the one after it. The loop ends
    // on the null that follows C.
    for (auto t = GetNextTranslation(port.get(), 0, nullptr); t; t = GetNextTranslation(port.get(), 0, t))
        walk.push_back(t->m_FileName);
    EXPECT_EQ(walk, (std::vector<std::string>{"A", "B", "C"}));

    EXPECT_EQ(GetNextTranslation(port.get(), 8, nullptr), nullptr);  // no list: no default either
    auto stranger = std::make_shared<cTranslate>();
    // A translation that is not in the port's list ends the walk instead of starting it over.
    EXPECT_EQ(GetNextTranslation(port.get(), 0, stranger), nullptr);

    s().DefaultTranslation = std::make_shared<cTranslate>();
    // Without a port the walk consists of the default translation alone: null gives it, and
    // passing it back gives null.
    EXPECT_EQ(GetNextTranslation(nullptr, 0, nullptr), s().DefaultTranslation);
    EXPECT_EQ(GetNextTranslation(nullptr, 0, s().DefaultTranslation), nullptr);
}

TEST_F(TranslationReloadTest, TreeIconsShowExpiredAliveTests)
{
    // The recording views only count icon updates, so the real ones must be in place before the
    // first pass for images to be set.
    s().AlarmListViews = std::make_shared<AlarmListViews>();
    dir.write("Settings/A.IDCode", "1;One;60\r\n");
    dir.write("Settings/B.IDCode", "2;Two;60\r\n");
    AddPort("Port1", "Orvane=A,B\r\n");
    AddPort("Port2", "SIA=b\r\n");
    RebuildTranslationTree(true);
    for (int i = 0; i < tree().nodeCount(); ++i)
        EXPECT_EQ(tree().nodeAt(i)->image, 0);  // the view is off

    s().ViewAliveTestStatusInTree = true;
    Find("B")->m_IdCodes[0]->m_AliveTest2IntervalHasExceeded = true;
    alarmViews().UpdateTranslationTreeIcons();
    // The path must exist, as the node found is used without a null check.
    auto image = [&](const std::string& path) { return tree().findByFullPath(path)->image; };
    // One expired object is enough for every level above it: B has 5, so Orvane and Port1 take 5
    // as well, while A beside it keeps 8.
    EXPECT_EQ(image("Port1 (Port1 receiver)"), 5);
    EXPECT_EQ(image("Port1 (Port1 receiver)\\Orvane"), 5);
    EXPECT_EQ(image("Port1 (Port1 receiver)\\Orvane\\A"), 8);
    EXPECT_EQ(image("Port1 (Port1 receiver)\\Orvane\\B"), 5);
    EXPECT_EQ(image("Port2 (Port2 receiver)\\SIA\\B"), 5);  // "b" named the shared translation B
    EXPECT_EQ(tree().data(tree().index(0, 0), TranslationTreeModel::ImageRole).toInt(), 5);

    Find("B")->m_IdCodes[0]->m_AliveTest2IntervalHasExceeded = false;
    alarmViews().UpdateTranslationTreeIcons();
    // Back to 8 and not 0, because the view is still on and only the expiry is gone.
    EXPECT_EQ(image("Port2 (Port2 receiver)"), 8);
}


TEST_F(TranslationReloadTest, AnObjectTakenOutAndAddedAgainHasNoOldStateAfterAKill)
{
    dir.write("Settings/A.IDCode", "1;One\r\n2;Two\r\n");
    AddPort("Port1", "Orvane=A\r\n");
    RebuildTranslationTree(true);
    SettleObjectStateAtStart();
    s().StartupComplete = true;
    const auto one = Find("A")->FindIdCode("1");
    one->m_ServiceMode = LoggingOnly;
    // Setting the mode does not by itself reach the disk. The change is reported here and goes
    // into the journal with the write that follows.
    ObjectStateChanged(Find("A"), one);
    WriteObjectStateChanges();
    ASSERT_NE(dir.read("Data/A.LastEvents.journal").find("=1;"), std::string::npos);

    // A reload takes it out; a later one adds it again, a new object in use.
    dir.write("Settings/A.IDCode", "2;Two\r\n");
    RebuildTranslationTree(false);
    WriteObjectStateChanges();
    dir.write("Settings/A.IDCode", "1;One\r\n2;Two\r\n");
    RebuildTranslationTree(false);
    WriteObjectStateChanges();
    ASSERT_EQ(Find("A")->FindIdCode("1")->m_ServiceMode, InUse);
    // This entry takes back the "=1;" state written earlier. Without it the start below would give
    // the old LoggingOnly to the new object with code 1.
    EXPECT_NE(dir.read("Data/A.LastEvents.journal").find("-1\r\n"), std::string::npos);

    // A kill: the next start reads the file and the journal.
    st.reset();
    st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
    s().AlarmListViews = std::make_shared<TreeViews>();
    // The new station starts without the port, so it is added again with the same settings before
    // the first pass.
    AddPort("Port1", "Orvane=A\r\n");
    RebuildTranslationTree(true);
    EXPECT_EQ(Find("A")->FindIdCode("1")->m_ServiceMode, InUse) << "not the state of the object taken out";
}

