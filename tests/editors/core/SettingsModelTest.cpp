// The settings editor's parameter tree built from a fixture Settings/ folder
// with templates, its filters, saving key by key and open-ended sections.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "editors/common/SettingsFixture.h"
#include "editors/core/SettingsModel.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "network/UsersFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <ostream>

namespace orvane::test {
namespace {

// Runs a SettingsModel against a small Settings/ folder in a temporary directory and checks the
// tree, the displayed texts and the bytes that reach the INI files. SetUp opens the model before
// each test; a test that looks at parameters then picks a file with loadFile, edits values and
// calls save. A parameter is addressed in two ways: by node id, its position in nodes(), for text,
// image and bold, and by the Index held in that node, for its default, loaded and new values. The
// helpers id and index turn a name into one or the other.
class SettingsModelTest : public ::testing::Test {
protected:
    // The fixture files have to be on disk before open, which reads the template language, the
    // file list and the categories from them.
    void SetUp() override
    {
        WriteSettingsFixture(dir);
        // Text 2440 is what stands in for a hashed password on screen; the user tests expect the
        // literal "(set)" from here.
        st->Language->parse("2440=(set)\r\n");
        model.open();
    }
    // Gives the first match in tree order, so for a name that occurs twice, such as the two Paging
    // folders, it finds the upper one. A name that is not there records a test failure and yields
    // -1.
    int id(const std::string& name) const
    {
        // A removed entry can still sit in nodes() with its flag set, so it has to be passed over
        // here.
        for (size_t i = 0; i < model.nodes().size(); ++i)
            if (!model.nodes()[i].Removed && model.nodes()[i].Name == name)
                return int(i);
        ADD_FAILURE() << "no node " << name;
        return -1;
    }
    // Value calls such as setNewValue and loadedValue take this number, not the node id; mixing
    // the two would address another parameter.
    int index(const std::string& name) const { return model.node(id(name)).Index; }
    // Keeps the order of the ids, so comparing the result also checks the order in which nodes are
    // shown.
    std::vector<std::string> names(const std::vector<int>& ids) const
    {
        std::vector<std::string> n;
        for (int i : ids)
            n.push_back(model.node(i).Name);
        return n;
    }

    // The order of these members matters: the station takes the folder's path when it is
    // constructed, and destruction runs backwards, so the folder outlives the station and the
    // model.
    TempFolder dir;
    ScopedStation st{dir.path()};
    SettingsModel model;
};

TEST_F(SettingsModelTest, OpeningListsFilesCategoriesAndFields)
{
    EXPECT_EQ(model.templateLanguage(), "001");
    EXPECT_EQ(model.iniFiles(), (std::vector<std::string>{"Orvane", "PortSurGard", "Users"}));
    // An ASSERT, because the next line reads element 3 and must not run on a shorter list.
    ASSERT_EQ(model.categories().size(), 4u);
    EXPECT_EQ(model.categories()[3].Name, "Looks");
    EXPECT_EQ(FieldMenuItems(model.fieldFormatText(), "Alarm").size(), 2u);
}

// One row for one node, with the row number equal to the node id.
struct NodeExpectation {
    const char* key;
    const char* text;
    // Tells how the value compares with the template's default: ImageDefault for equal,
    // ImageChanged for different, ImageMissing for a key the file does not have. Folders have an
    // image of their own.
    int image;
    // Level, a semicolon, then the categories with a comma on either side: "1;,2,5," is level 1 in
    // categories 2 and 5, and "0;,," is level 0 without a category.
    const char* tag;
};

// The number that ends a value node's key counts value nodes alone, from Language with 0 to COM3
// with 12, while folders take up a node id but no such number. That is why COM1 is node 19 and
// still ends in 10.
TEST_F(SettingsModelTest, TreeFromTheTemplatesWithTheFileValues)
{
    model.loadFile("Orvane");
    const NodeExpectation expected[] = {
        {"K_General|", "General", ImageFolder, "0;,3,"},
        {"K|General|Language|0", "Language = 001", ImageDefault, "0;,,"},
        {"K_General/Alarms|", "Alarms", ImageFolder, "0;,,"},
        {"K|General|MaxAlarms|1", "MaxAlarms = 5000", ImageDefault, "1;,2,5,"},
        {"K_General/Colours|", "Colours", ImageFolder, "0;,5,"},
        {"K|General|BackColor|2", "BackColor = FFFFFF", ImageChanged, "0;,5,"},
        // A change of letter case is a different value.
        {"K|General|AlarmDateFormat|3", "AlarmDateFormat = yyyy-mm-dd", ImageChanged, "2;,,"},
        // Present but empty: a pair of quotes.
        {"K|General|AlarmFileFormat|4", "AlarmFileFormat = \"\"", ImageChanged, "0;,,"},
        {"K|General|AlarmSoundFile|5", "AlarmSoundFile = ", ImageMissing, "0;,,"},
        {"K|General|LogFolder|6", "LogFolder = ", ImageMissing, "0;,,"},
        {"K_General/Network|", "Network", ImageFolder, "0;,3,"},
        {"K|NetWork|NetworkPort|7", "NetworkPort = 17666", ImageDefault, "0;,3,"},
        {"K_Outer|", "Outer", ImageFolder, "0;,,"},
        {"K_Outer/Inner|", "Inner", ImageFolder, "0;,,"},
        {"K|NetWork|NetworkTimeout|8", "NetworkTimeout = ", ImageMissing, "0;,,"},
        // The open-ended group has a folder chain of its own.
        {"K_Paging|Paging|Receivers", "Paging", ImageFolder, "0;,,"},
        {"K_Paging|", "Paging", ImageFolder, "0;,,"},
        {"K|Paging|Port|9", "Port = ", ImageMissing, "0;,,"},
        {"K_Devices|SerialDevices|SerialDevices", "Devices", ImageFolder, "1;,,"},
        {"K|SerialDevices|COM1|10", "COM1 = /dev/ttyUSB0", ImageDefault, "0;,,"},
        {"K|SerialDevices|COM2|11", "COM2 = /dev/ttyS1", ImageDefault, "0;,,"},
        {"K|SerialDevices|COM3|12", "COM3 = /dev/ttyS2", ImageDefault, "0;,,"},
    };
    // Stops here on a different count, since the loop below uses the table's length to index the
    // nodes.
    ASSERT_EQ(model.nodes().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Adds the expected key to each failure message; without it a failing comparison would not
        // tell which row it came from.
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(model.node(int(i)).Key, expected[i].key);
        EXPECT_EQ(model.nodeText(int(i)), expected[i].text);
        EXPECT_EQ(model.nodeImage(int(i)), expected[i].image);
        EXPECT_EQ(model.node(int(i)).Tag, expected[i].tag);
        EXPECT_FALSE(model.nodeBold(int(i)));
    }
    EXPECT_EQ(model.node(id("LogFolder")).Parent, -1) << "a block without Path stands at the top";
    EXPECT_EQ(model.defaultValue(index("COM2")), "/dev/ttyS1") << "an entry's default is its loaded value";
    EXPECT_TRUE(model.keyMissing(index("Port")));
}

// The arguments of one visibleNodes call and the names it must give, in tree order. The level is
// an upper limit that includes itself, and category 0 means no restriction by category.
struct FilterCase {
    const char* name;
    int16_t level;
    int16_t category;
    bool changedOnly;
    std::vector<std::string> shown;
};
// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Level 0 drops MaxAlarms (level 1) and AlarmDateFormat (level 2), which leaves 20 of the 22
// nodes. Devices stays although its own tag says level 1, because a folder is kept for its
// children. With changedOnly a missing key does not count as changed: AlarmSoundFile goes, and
// LogFolder stays just because it is a top-level node.
const FilterCase kFilterCases[] = {
    {"LevelZeroHidesHigherLevels", 0, 0, false,
     {"General", "Language", "Alarms", "Colours", "BackColor", "AlarmFileFormat", "AlarmSoundFile", "LogFolder",
      "Network", "NetworkPort", "Outer", "Inner", "NetworkTimeout", "Paging", "Paging", "Port", "Devices", "COM1",
      "COM2", "COM3"}},
    {"LevelTwoShowsEverything", 2, 0, false,
     {"General", "Language", "Alarms", "MaxAlarms", "Colours", "BackColor", "AlarmDateFormat", "AlarmFileFormat",
      "AlarmSoundFile", "LogFolder", "Network", "NetworkPort", "Outer", "Inner", "NetworkTimeout", "Paging", "Paging",
      "Port", "Devices", "COM1", "COM2", "COM3"}},
    // Folders with children and every top-level node stay; entries of an
    // open-ended section have no category.
    {"CategoryTwoKeepsFoldersAndTopLevel", 2, 2, false,
     {"General", "Alarms", "MaxAlarms", "Colours", "LogFolder", "Network", "Outer", "Inner", "Paging", "Paging",
      "Devices"}},
    {"CategoryFiveAtLevelZero", 0, 5, false,
     {"General", "Alarms", "Colours", "BackColor", "LogFolder", "Network", "Outer", "Inner", "Paging", "Paging",
      "Devices"}},
    {"CategoryThree", 2, 3, false,
     {"General", "Alarms", "Colours", "LogFolder", "Network", "NetworkPort", "Outer", "Inner", "Paging", "Paging",
      "Devices"}},
    // Only values that differ from their default; folders left empty go in
    // one pass, so Outer stays although its only child folder went.
    {"ChangedFromDefaultOnly", 2, 0, true,
     {"General", "Alarms", "Colours", "BackColor", "AlarmDateFormat", "AlarmFileFormat", "LogFolder", "Outer"}},
};

// Takes SetUp, the members and the helpers from the fixture; WithParamInterface adds GetParam
// without bringing in a second Test base class.
class SettingsFilterTest : public SettingsModelTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(SettingsFilterTest, ShowsTheNodesThatPass)
{
    const FilterCase& c = GetParam();
    model.loadFile("Orvane");
    EXPECT_EQ(names(model.visibleNodes(c.level, c.category, c.changedOnly)), c.shown);
}

// The case name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Filters, SettingsFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// The expected file is the fixture's own text with three lines replaced, so the comparison also
// covers the order of the keys, the line ends and everything that was not edited.
TEST_F(SettingsModelTest, SaveWritesOnlyChangedKeysAndKeepsTheRestOfTheFile)
{
    model.loadFile("Orvane");
    model.setNewValue(index("MaxAlarms"), "6000", true);
    model.setNewValue(index("AlarmDateFormat"), "YYYY-MM-DD", true);  // only the letter case differs
    model.setNewValue(index("Language"), "002", true);
    model.setNewValue(index("Language"), "001", true);  // typed back: unchanged
    model.setNewValue(index("COM2"), "/dev/ttyUSB1", true);
    // Bold compares the new value with the loaded one, the image compares it with the default.
    // MaxAlarms went from 5000 to 6000 and is bold; Language went to 002 and back to 001 and is
    // not. AlarmDateFormat now equals its default, so its image says default, yet it differs from
    // the file and is still written.
    EXPECT_TRUE(model.nodeBold(id("MaxAlarms")));
    EXPECT_FALSE(model.nodeBold(id("Language")));
    EXPECT_EQ(model.nodeImage(id("AlarmDateFormat")), ImageDefault);

    EXPECT_TRUE(model.save().empty());
    std::string expected = kMainIni;
    // Replaces the first occurrence. If the fixture no longer contains the text, find gives npos
    // and replace throws, so the test cannot go on with an unchanged expectation.
    auto replace = [&](const std::string& from, const std::string& to) {
        expected.replace(expected.find(from), from.size(), to);
    };
    replace("MaxAlarms=5000", "MaxAlarms=6000");
    replace("AlarmDateFormat=yyyy-mm-dd", "AlarmDateFormat=YYYY-MM-DD");
    replace("COM2=/dev/ttyS1", "COM2=/dev/ttyUSB1");
    EXPECT_EQ(dir.read("Settings/Orvane.INI"), expected);
    for (size_t i = 0; i < model.nodes().size(); ++i)
        EXPECT_FALSE(model.nodeBold(int(i))) << model.node(int(i)).Key;
    // A successful save makes the written value the loaded one, which is what takes the bold away
    // above.
    EXPECT_EQ(model.loadedValue(index("MaxAlarms")), "6000");
}

TEST_F(SettingsModelTest, SaveWritesAHiddenChangedValueAndAMissingKeySetToItsDefault)
{
    model.loadFile("Orvane");
    // Hidden by every filter below level 1, still written.
    model.setNewValue(index("MaxAlarms"), "7000", true);
    // The key is not in the file, so even its default value is a change: the image turns from
    // missing to default, and save has to write the line.
    model.setNewValue(index("NetworkTimeout"), model.defaultValue(index("NetworkTimeout")), true);
    EXPECT_EQ(model.nodeImage(id("NetworkTimeout")), ImageDefault);
    EXPECT_TRUE(model.save().empty());
    const std::string file = dir.read("Settings/Orvane.INI");
    EXPECT_NE(file.find("MaxAlarms=7000\r\n"), std::string::npos);
    // The new key goes to the end of its existing section, behind NetworkPort, and not to the end
    // of the file.
    EXPECT_NE(file.find("[NetWork]\r\nNetworkPort=17666\r\nNetworkTimeout=5000\r\n"), std::string::npos);
}

TEST_F(SettingsModelTest, FailedWriteIsReportedAndTheValueStaysUnsaved)
{
    model.loadFile("Orvane");
    model.setNewValue(index("MaxAlarms"), "6000", true);
    const QString file = QString::fromStdString(dir.path() + "Settings/Orvane.INI");
    // A directory under the file's name makes the write fail whatever rights the test runs with.
    // The file has to go first, as mkpath cannot create a directory where a file stands.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    // save returns the keys it could not write as section/key; an empty list means that everything
    // was written.
    EXPECT_EQ(model.save(), std::vector<std::string>{"General/MaxAlarms"});
    EXPECT_TRUE(model.nodeBold(id("MaxAlarms")));
    // The loaded value stays 5000, so the edit to 6000 still counts as pending.
    EXPECT_EQ(model.loadedValue(index("MaxAlarms")), "5000");
}

TEST_F(SettingsModelTest, AddedSectionEntryIsWrittenByTheNextSaveWhateverItsValue)
{
    model.loadFile("Orvane");
    const int folder = id("Devices");
    // The folder of an open-ended section is a section node but not an entry; removal further
    // below works on entries such as COM1.
    EXPECT_TRUE(model.isSectionNode(folder));
    EXPECT_FALSE(model.isSectionEntry(folder));
    // On the folder the proposed answer is not the loaded COM1, which is /dev/ttyUSB0; on an
    // entry, as with COM2 below, it is that entry's own key and value.
    EXPECT_EQ(model.sectionStartAnswer(folder), "COM1=/dev/ttyS0");
    EXPECT_EQ(model.addSectionEntry(folder, ""), -1) << "a cancelled question adds nothing";

    const int added = model.addSectionEntry(folder, "COM9=/dev/ttyACM0");
    ASSERT_GE(added, 0);
    // The numbering goes on after the loaded values: COM3 has 12, so the first added entry gets
    // 13.
    EXPECT_EQ(model.node(added).Key, "K|SerialDevices|COM9|13");
    EXPECT_EQ(model.node(added).Parent, folder);
    // An added entry takes over the folder's tag, here "1;,,", whereas the entries loaded from the
    // file carry "0;,,".
    EXPECT_EQ(model.node(added).Tag, model.node(folder).Tag);
    EXPECT_TRUE(model.nodeBold(added));
    // A value that happens to be "?" is new all the same.
    const int question = model.addSectionEntry(id("COM2"), "COM8=?");
    EXPECT_EQ(model.node(question).Parent, folder) << "placed beside the entry it was added on";
    EXPECT_EQ(model.sectionStartAnswer(id("COM2")), "COM2=/dev/ttyS1");
    EXPECT_TRUE(model.nodeBold(question));

    EXPECT_TRUE(model.save().empty());
    // New entries are written behind the last loaded one, in the order in which they were added.
    EXPECT_NE(dir.read("Settings/Orvane.INI").find("COM3=/dev/ttyS2\r\nCOM9=/dev/ttyACM0\r\nCOM8=?\r\n"),
              std::string::npos);
    EXPECT_FALSE(model.nodeBold(question));
}

TEST_F(SettingsModelTest, RemovedSectionEntryLeavesTheFileAtOnce)
{
    model.loadFile("Orvane");
    model.setNewValue(index("MaxAlarms"), "6000", true);
    const int com1 = id("COM1");
    EXPECT_TRUE(model.isSectionEntry(com1));
    // Unlike setNewValue, which waits for save, this changes the file itself; no save is called in
    // this test.
    ASSERT_TRUE(model.removeSectionEntry(com1));
    const std::string file = dir.read("Settings/Orvane.INI");
    EXPECT_EQ(file.find("COM1="), std::string::npos);
    EXPECT_NE(file.find("MaxAlarms=5000"), std::string::npos) << "other edits stay pending";
    EXPECT_EQ(names(model.visibleNodes(2, 0, false)).back(), "COM3");
    // The folder's child list loses the entry as well: of COM1, COM2 and COM3 two are left.
    EXPECT_EQ(model.node(id("Devices")).Children.size(), 2u);
}

TEST_F(SettingsModelTest, PortFilesShareThePortTemplates)
{
    model.loadFile("Orvane");
    // Choosing the file that is already loaded does not load it again, except for a port file, as
    // the second check on PortSurGard shows.
    EXPECT_FALSE(model.choosingLoads("Orvane"));
    EXPECT_TRUE(model.choosingLoads("PortSurGard"));
    model.loadFile("PortSurGard");
    EXPECT_EQ(model.iniFileTemplate(), "Port");
    EXPECT_TRUE(model.choosingLoads("PortSurGard")) << "another port file always loads";
    // Guards the reads of nodes 1 and 2 below.
    ASSERT_EQ(model.nodes().size(), 3u);
    EXPECT_EQ(model.nodeText(1), "PortType = TCPS");
    EXPECT_EQ(model.nodeText(2), "ListColors = FFFFFF;000000");
}

TEST_F(SettingsModelTest, UserPasswordsAreNeverShownInTheClear)
{
    model.loadFile("Users");
    const int anna = id("anna");
    const int bo = id("bo");
    // The password is the third field of a user entry. One stored in the clear shows as eight
    // asterisks, one stored as a hash shows as text 2440.
    EXPECT_EQ(model.nodeText(anna), "anna = Anna,AN,********,2");
    EXPECT_EQ(model.nodeText(bo), "bo = Bo,BO,(set),1");
    EXPECT_EQ(model.sectionStartAnswer(anna), "anna=Anna,AN,********,2");

    // The mask typed back keeps the stored password; another text replaces it.
    const int i = model.node(anna).Index;
    EXPECT_EQ(model.valueFromDisplay(i, "Anna,AN,********,3"), "Anna,AN,secret,3");
    EXPECT_EQ(model.valueFromDisplay(i, "Anna,AN,newer,2"), "Anna,AN,newer,2");
    // The proposed answer carries the mask, so an entry added from anna with the mask left in
    // place gets anna's password.
    const int added = model.addSectionEntry(anna, "carl=Carl,CA,********,1");
    EXPECT_EQ(model.newValue(model.node(added).Index), "Carl,CA,secret,1");

    const std::vector<int> visible = model.visibleNodes(2, 0, false);
    for (const ParameterPrintLine& line : model.printLines(visible, [](int) { return true; }))
        EXPECT_EQ(line.Text.find("secret"), std::string::npos) << line.Text;
}

TEST_F(SettingsModelTest, PortAndNetworkSecretsAreNeverShownInTheClear)
{
    dir.write("Settings/PortMail.ini", "[General]\r\nPOP3Password=hunter2\r\nPIN=4711\r\nPortType=TCPS\r\n"
                                       "[VirtualReceivers]\r\n1001=pass1001,Main office\r\n");
    dir.write("Settings/Templates/Port_General_001.tpl",
              "[POP3Password]\r\nPath=Port\r\nDefault=\r\n[PIN]\r\nPath=Port\r\nDefault=\r\n"
              "[PortType]\r\nPath=Port\r\nSelect=COMBO=NONE,RS232,TCPS\r\nDefault=NONE\r\n");
    dir.write("Settings/Templates/Port_VirtualReceivers_001.tpl",
              "[VirtualReceivers]\r\nPath=Port\r\nSelect=SECTION=account=Password,Description\r\n");
    // SetUp opened the model before PortMail.ini and its templates were written, so it is opened
    // again to read the folder as it is now.
    model.open();
    model.loadFile("PortMail");
    // For POP3Password and PIN the whole value is masked, for a virtual receiver just the first
    // field, so that the description stays readable.
    EXPECT_EQ(model.nodeText(id("POP3Password")), "POP3Password = ********");
    EXPECT_EQ(model.nodeText(id("PIN")), "PIN = ********");
    EXPECT_EQ(model.nodeText(id("PortType")), "PortType = TCPS") << "other keys show as they are";
    EXPECT_EQ(model.nodeText(id("1001")), "1001 = ********,Main office");

    // The mask typed back keeps the secret; another text replaces it and is
    // stored as typed (the modem and the mail server need it so).
    const int pop3 = index("POP3Password");
    EXPECT_EQ(model.valueFromDisplay(pop3, "********"), "hunter2");
    EXPECT_EQ(model.valueFromDisplay(pop3, "newer"), "newer");
    EXPECT_EQ(model.valueFromDisplay(pop3, ""), "");
    const int account = index("1001");
    EXPECT_EQ(model.valueFromDisplay(account, "********,Branch"), "pass1001,Branch");
    model.setNewValue(pop3, model.valueFromDisplay(pop3, "newer"), true);
    EXPECT_TRUE(model.save().empty());
    EXPECT_NE(dir.read("Settings/PortMail.ini").find("POP3Password=newer\r\n"), std::string::npos);

    const std::vector<int> visible = model.visibleNodes(2, 0, false);
    // Runs after the save, so the stored password is now "newer" and the printout is checked for
    // that one.
    for (const ParameterPrintLine& line : model.printLines(visible, [](int) { return true; })) {
        EXPECT_EQ(line.Text.find("newer"), std::string::npos) << line.Text;
        EXPECT_EQ(line.Text.find("4711"), std::string::npos) << line.Text;
        EXPECT_EQ(line.Text.find("pass1001"), std::string::npos) << line.Text;
    }
}

TEST_F(SettingsModelTest, UserPasswordsAreWrittenAsHashes)
{
    model.loadFile("Users");
    const int anna = model.node(id("anna")).Index;
    const int bo = model.node(id("bo")).Index;
    model.setNewValue(anna, model.valueFromDisplay(anna, "Anna,AN,Newer,2"), true);
    // "(set)" typed back stands for the stored hash, just as the asterisks do for a clear
    // password; only the last field changes, from 1 to 3.
    model.setNewValue(bo, model.valueFromDisplay(bo, "Bo,BO,(set),3"), true);  // the hash stays
    EXPECT_TRUE(model.save().empty());
    const std::string file = dir.read("Settings/Users.INI");
    EXPECT_EQ(file.find("Newer"), std::string::npos) << file;
    // Fields count from 0, so field 2 of "Anna,AN,hash,2" is the hash. It is read from the loaded
    // value because that follows what was written.
    const std::string annaPassword = GetField(model.loadedValue(anna), 2, ",");
    EXPECT_TRUE(IsPasswordHash(annaPassword));
    EXPECT_TRUE(VerifyPasswordHash(annaPassword, "NEWER")) << "passwords ignore letter case";
    EXPECT_NE(file.find("anna=Anna,AN," + annaPassword + ",2\r\n"), std::string::npos);
    EXPECT_NE(file.find("bo=Bo,BO,$pbkdf2-sha256$100000$c2FsdA$a2V5,3\r\n"), std::string::npos);
    EXPECT_EQ(model.nodeText(id("anna")), "anna = Anna,AN,(set),2");
    EXPECT_FALSE(model.nodeBold(id("anna")));
}

TEST_F(SettingsModelTest, PrintLinesFollowTheExpandedNodes)
{
    model.loadFile("Orvane");
    const std::vector<int> visible = model.visibleNodes(0, 5, false);
    EXPECT_TRUE(model.printLines(visible, [](int) { return false; }).empty()) << "collapsed: nothing";

    const std::vector<ParameterPrintLine> all = model.printLines(visible, [](int) { return true; });
    // With every node expanded there is one line for each visible node, so positions in both lists
    // agree.
    ASSERT_EQ(all.size(), visible.size());
    // The indent is 15 blanks at the top and 8 more for each level: BackColor, two levels down,
    // has 15 + 2 * 8 = 31.
    EXPECT_EQ(all[0].Text, std::string(15, ' ') + "General");
    EXPECT_TRUE(all[0].Bold);
    EXPECT_EQ(all[3].Text, std::string(31, ' ') + "BackColor = FFFFFF") << "two levels deep";
    EXPECT_FALSE(all[3].Bold);
    // Bold marks a node with visible children. MaxAlarms is level 1 and filtered out at level 0,
    // so Alarms prints like a plain node.
    EXPECT_FALSE(all[1].Bold) << "Alarms shows none of its children here";

    // Only the children of an expanded node, and the expanded node itself.
    const int general = id("General");
    // BackColor is left out because Colours is collapsed, and LogFolder because a top-level node
    // is printed only when it is expanded itself.
    const std::vector<ParameterPrintLine> some = model.printLines(visible, [&](int n) { return n == general; });
    std::vector<std::string> texts;
    for (const ParameterPrintLine& l : some)
        texts.push_back(l.Text.substr(l.Text.find_first_not_of(' ')));
    EXPECT_EQ(texts, (std::vector<std::string>{"General", "Alarms", "Colours", "Network"}));
}

} // namespace
} // namespace orvane::test
