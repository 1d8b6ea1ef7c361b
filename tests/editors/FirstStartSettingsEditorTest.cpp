// The settings editor on a data folder that the real program made at its
// first start: the program gives the folder its settings templates, so the
// editor's tree and category list hold what the templates describe. Run on a
// desktop (xvfb-run, QT_QPA_PLATFORM=xcb) with ORVANE_SCREENSHOTS naming a
// folder, the test leaves there a picture of the editor.
#include "StationProcess.h"

#include "app/ExitCodes.h"
#include "editors/SettingsEditor.h"
#include "editors/common/EditorsFixture.h"
#include "editors/core/SettingsTemplates.h"
#include "foundation/Language.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "windows/WindowsFixture.h"

#include <QComboBox>
#include <QTreeWidget>

#include <set>

namespace orvane::test {
namespace {

class FirstStartSettingsEditor : public EditorsFixture {};

// The outermost folders that the Path attributes of the main settings
// file's templates name.
std::set<std::string> templateFolders(const std::string& templates)
{
    std::set<std::string> folders;
    for (const std::string& name : ListFiles(templates, "Orvane_*_001.tpl")) {
        const std::string text = ReadSettingsTemplateText(templates + name);
        for (const std::string& block : TemplateBlockNames(text)) {
            const std::string path = GetTemplateValueFromText(text, block, "Path");
            if (!path.empty())
                folders.insert(path.substr(0, path.find('/')));
        }
    }
    return folders;
}

TEST_F(FirstStartSettingsEditor, TreeAndCategoriesComeFromTheTemplatesTheProgramGaveTheFolder)
{
    ProgramFolder program({.templates = true});
    StationProcess station(program, {"/PATH:" + dir.path(), "/RunAsService"});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    ASSERT_EQ(station.stop(), ExitNormal);

    st->ProgramPath = program.path();
    ASSERT_TRUE(LoadLanguageFile());
    OpenSetupEditor();
    SettingsEditor* setup = SetupWindow();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->model().iniFileName(), "Orvane");

    std::vector<std::string> categories;
    const auto* combo = setup->findChild<QComboBox*>("Combo_Category");
    for (int i = 0; i < combo->count(); ++i)
        categories.push_back(toCp1252(combo->itemText(i)));
    std::vector<std::string> shipped;
    for (const SettingCategory& c : ReadSettingCategories(program.path() + "Templates/SettingCategories_001.ini"))
        shipped.push_back(c.Name);
    ASSERT_GT(shipped.size(), 5u);
    EXPECT_EQ(categories, shipped);

    std::set<std::string> topLevel;
    for (int i = 0; i < setup->tree()->topLevelItemCount(); ++i)
        topLevel.insert(toCp1252(setup->tree()->topLevelItem(i)->text(0)));
    const std::set<std::string> folders = templateFolders(program.path() + "Templates/");
    ASSERT_GT(folders.size(), 5u);
    for (const std::string& folder : folders)
        EXPECT_EQ(topLevel.count(folder), 1u) << folder << " is not in the tree";

    setup->tree()->expandItem(setup->tree()->topLevelItem(0));
    setup->resize(1000, 700);
    screenshotIfAsked(*setup, "settings-editor-first-start");
}

} // namespace
} // namespace orvane::test
