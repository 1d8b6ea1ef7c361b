// The settings templates shipped with the program: the copy in the example
// station is the same, every key of the example station's settings files is
// described, and every block names an editor kind the editor has.
#include "app/Station.h"
#include "common/TestSupport.h"
#include "editors/common/ExampleStation.h"
#include "editors/core/SettingsModel.h"
#include "foundation/Helpers.h"
#include "foundation/Settings.h"
#include "platform/IniFile.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <set>

namespace orvane::test {
namespace {

// Compares the templates under resources/ with those of the example station, and the example
// station's settings files with the tree the model builds from the templates. The second test
// works on a copy in a temporary folder: for each INI file it collects the section and name of the
// value nodes, then reads the sections directly from disk and expects each key among them. Both
// sides are put in capitals first, because the names may differ in letter case.
std::vector<std::string> fileNames(const std::string& folder)
{
    return ListFiles(folder, "*");
}

// File and section match in any letter case, but the key has to be in capitals as written here.
bool isLayoutEntry(const std::string& file, const std::string& section, const std::string& key)
{
    return toUpperCp1252(file) == "ORVANE" && toUpperCp1252(section) == "OBJECTINFOEDITFORM" &&
           (key == "LABEL" || key == "TEXTBOX" || key == "MULTILINETEXTBOX");
}

TEST(ShippedTemplates, ExampleStationHoldsTheShippedTemplates)
{
    const std::string shipped = sourceDir() + "resources/Templates/";
    const std::string example = sourceDir() + "examples/station/Settings/Templates/";
    const std::vector<std::string> names = fileNames(shipped);
    // Two empty or absent folders would compare as equal, so an empty list has to fail.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(fileNames(example), names);
    for (const std::string& name : names) {
        std::string a, b;
        ASSERT_TRUE(ReadWholeFile(shipped + name, a));
        ASSERT_TRUE(ReadWholeFile(example + name, b)) << name;
        EXPECT_EQ(a, b) << name;
    }
}

TEST(ShippedTemplates, EveryKeyOfTheExampleStationIsDescribed)
{
    TempFolder dir;
    CopyExampleStation(dir);
    ScopedStation st(dir.path());
    SettingsModel model;
    model.open();
    ASSERT_EQ(model.templateLanguage(), "001");
    ASSERT_FALSE(model.categories().empty());
    // The kinds a template may name, in capitals because SelectKind returns them so. A template
    // with a new kind fails below until the kind is added here.
    const std::set<std::string> kinds = {"COMBO", "COMBOEDIT", "TEXT", "BROWSE", "FOLDER", "COLOR1", "COLOR2", "SECTION"};
    for (const std::string& file : model.iniFiles()) {
        SCOPED_TRACE(file);
        model.loadFile(file);
        std::set<std::string> described;
        for (size_t id = 0; id < model.nodes().size(); ++id) {
            const ParameterNode& n = model.node(int(id));
            if (!n.folder())
                described.insert(toUpperCp1252(n.Section + "|" + n.Name));
            const SettingsModel::NodeBlock b = model.nodeBlock(int(id));
            // A plain folder has no section and no block of its own, so there is nothing to look
            // up. The folder of an open-ended section has both, and its Select must name a kind.
            if (!n.folder() || !n.Section.empty()) {
                EXPECT_EQ(kinds.count(SelectKind(model.templateValue(b.Section, b.Block, "Select"))), 1u) << n.Key;
            }
        }
        EXPECT_FALSE(described.empty());
        // The empty section name asks for the list of sections. The buffer has to be as long as
        // the size passed with it, and only the returned length of it is split.
        std::string sections(10240, ' ');
        const int32_t used = ReadLocalIniSection("", sections, 10240, "Settings/" + file + ".ini");
        for (const std::string& section : SplitSectionList(sections, used)) {
            for (const std::string& entry :
                 GetPrivateProfileSection(section, dir.path() + "Settings/" + file + ".ini")) {
                // An entry is a whole "key=value" line; field 0 is the key.
                const std::string key = GetField(entry, 0, "=");
                // The object-information layout repeats its entry keys
                // (LABEL, TEXTBOX, ...) once per control: they are edited in
                // the file; its template describes the form's size.
                if (isLayoutEntry(file, section, key))
                    continue;
                EXPECT_EQ(described.count(toUpperCp1252(section + "|" + key)), 1u) << section << "/" << key;
            }
        }
    }
}

} // namespace
} // namespace orvane::test
