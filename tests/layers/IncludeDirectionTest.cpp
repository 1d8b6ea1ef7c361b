// The source folders are layers: a folder includes only itself and the
// folders below it. The lower layers reach up only through the hooks the
// upper ones install (ARCHITECTURE.md). This check reads every
// #include "folder/..." line under src/ and names each one that points up.
#include "SourceLines.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Layer {
    std::string_view folder;  // under src/; "" for the files directly in src/
    int level;
};

// Bottom to top. A sub-folder belongs to its folder unless it has a row of
// its own (editors/core lies below the widgets). The widget folders are in
// one direction too: the main window opens the detail windows and the
// editors, the editors use the detail windows, and all of them use the
// widget support. So are the rooms of the alarms: the record and what every
// room uses of it (its files' byte forms, templates, the list views) at the
// top of alarms/; the translations need only the record; the store keeps
// records and may look translations up; the presentation of a new alarm
// stores it and trims the store; the intake hands each event to the
// presentation and to reset matching, and notes what arrives. Where a room
// must reach up, the room above installs a hook.
constexpr Layer kLayers[] = {
    {"platform", 0},           {"foundation", 1},      {"alarms", 2},         {"alarms/translation", 3},
    {"alarms/store", 4},       {"alarms/presentation", 5}, {"alarms/intake", 6}, {"lists", 7},
    {"ports", 8},              {"network", 9},         {"app", 10},           {"editors/core", 11},
    {"widgetsupport", 12},     {"windows", 13},        {"editors", 14},       {"mainwindow", 15},
    {"", 16},
};

// The layer of a path under src/ (a source file or an included file): the
// longest folder it lies in. Files directly in src/ are the program's own.
std::optional<Layer> layerOf(std::string_view path)
{
    std::optional<Layer> best;
    for (const Layer& layer : kLayers) {
        if (layer.folder.empty())
            continue;
        const bool inside = path.size() > layer.folder.size() && path.substr(0, layer.folder.size()) == layer.folder &&
                            path[layer.folder.size()] == '/';
        if (inside && (!best || layer.folder.size() > best->folder.size()))
            best = layer;
    }
    if (!best && path.find('/') == std::string_view::npos)
        return kLayers[std::size(kLayers) - 1];
    return best;
}

std::string shown(const Layer& layer)
{
    return layer.folder.empty() ? std::string("src/") : std::string(layer.folder);
}

// What is wrong with `file` (a path under src/) including `included` (as
// written between the quotes), or nothing. An include without a folder is
// the file's own folder.
std::optional<std::string> includeProblem(std::string_view file, std::string_view included)
{
    const std::optional<Layer> from = layerOf(file);
    if (!from)
        return "the folder of " + std::string(file) + " has no place in the layers";
    if (included.find('/') == std::string_view::npos)
        return std::nullopt;
    const std::optional<Layer> to = layerOf(included);
    if (!to || to->folder.empty())
        return shown(*from) + " includes " + std::string(included) + ", which lies in no folder of the layers";
    if (to->level > from->level)
        return shown(*from) + " includes " + std::string(included) + " (" + shown(*to) + " lies above " +
               shown(*from) + ")";
    return std::nullopt;
}

struct RuleCase {
    const char* name;
    const char* file;
    const char* included;
    bool allowed;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

const RuleCase kRuleCases[] = {
    {"OwnFolder", "ports/cPort.cpp", "ports/cPort.h", true},
    {"IncludeWithoutFolder", "alarms/cAlarm.cpp", "cAlarm.h", true},
    {"FolderBelow", "alarms/intake/AppendAlarm.cpp", "foundation/Log.h", true},
    {"TwoLayersBelow", "network/PagingLink.cpp", "platform/SocketControl.h", true},
    {"SubfolderBelongsToItsFolder", "ports/formats/Text.cpp", "ports/cPort.h", true},
    {"PortsHandEventsToTheAlarms", "ports/PortReceive.cpp", "alarms/intake/AppendAlarm.h", true},
    {"AlarmsDoNotCallThePorts", "alarms/intake/AppendAlarm.cpp", "ports/cPort.h", false},
    {"AlarmsDoNotCallTheNetwork", "alarms/presentation/Reactions.cpp", "network/PagingLink.h", false},
    {"TheRecordDoesNotSeeTheStore", "alarms/cAlarm.cpp", "alarms/store/EventStore.h", false},
    {"TheRecordDoesNotSeeThePresentation", "alarms/cAlarm.cpp", "alarms/presentation/PagePrinter.h", false},
    {"EveryRoomSeesTheRecord", "alarms/translation/ObjectTexts.cpp", "alarms/cAlarm.h", true},
    {"TranslationsDoNotSeeTheStore", "alarms/translation/LastEvents.cpp", "alarms/store/EventStore.h", false},
    {"TranslationsDoNotSeeThePresentation", "alarms/translation/ObjectTexts.cpp", "alarms/presentation/Reactions.h",
     false},
    {"TheStoreLooksTranslationsUp", "alarms/store/EventStore.cpp", "alarms/translation/cTranslate.h", true},
    {"TheStoreDoesNotCallThePresentation", "alarms/store/AlarmTrimming.cpp", "alarms/presentation/Reactions.h",
     false},
    {"TheStoreDoesNotCallTheIntake", "alarms/store/HeldBackFiles.cpp", "alarms/intake/AppendAlarm.h", false},
    {"ThePresentationStores", "alarms/presentation/PresentAlarm.cpp", "alarms/store/EventStore.h", true},
    {"ThePresentationDoesNotCallTheIntake", "alarms/presentation/PresentAlarm.cpp", "alarms/intake/AppendAlarm.h",
     false},
    {"TheIntakeHandsEventsToThePresentation", "alarms/intake/AppendAlarm.cpp", "alarms/presentation/PresentAlarm.h",
     true},
    {"TheIntakeNotesArrivalsInTheStore", "alarms/intake/ArrivalNote.cpp", "alarms/store/FullDiskReserve.h", true},
    {"TheListsSeeTheIntake", "lists/AlarmCommands.cpp", "alarms/intake/AppendAlarm.h", true},
    {"FoundationDoesNotSeeTheListModels", "foundation/Log.cpp", "lists/SystemLogModel.h", false},
    {"FoundationDoesNotSeeTheStationOfApp", "foundation/Settings.cpp", "app/Station.h", false},
    {"ListModelsSeeTheAlarms", "lists/AlarmListViews.h", "alarms/AlarmViews.h", true},
    {"ListModelsAreBelowTheWidgets", "lists/AlarmListModel.cpp", "mainwindow/QtSoundPlayer.h", false},
    {"WidgetsSeeTheListModels", "mainwindow/MainWindow.cpp", "lists/AlarmListModel.h", true},
    {"WindowsDoNotOpenTheEditors", "windows/CommentBox.cpp", "editors/SettingsEditor.h", false},
    {"WindowsDoNotReachUpToTheMainWindow", "windows/CommentBox.cpp", "mainwindow/MainBox.h", false},
    {"EditorsDoNotReachUpToTheMainWindow", "editors/Openers.cpp", "mainwindow/MainBox.h", false},
    {"EditorsUseTheDetailWindows", "editors/Openers.cpp", "windows/DetailWindows.h", true},
    {"MainWindowOpensWindowsAndEditors", "mainwindow/MainBox.cpp", "editors/Openers.h", true},
    {"WidgetFoldersShareTheSupport", "windows/MapBox.cpp", "widgetsupport/Twips.h", true},
    {"WidgetSupportIsBelowTheWindows", "widgetsupport/FormPosition.cpp", "windows/DetailWindows.h", false},
    {"WidgetSupportSeesTheCore", "widgetsupport/FormPosition.cpp", "app/Registry.h", true},
    {"EditorFileLogicIsBelowTheWidgetSupport", "editors/core/EditedFiles.cpp", "widgetsupport/Twips.h", false},
    {"EditorFileLogicIsBelowTheWidgets", "editors/core/SettingsModel.cpp", "editors/SettingsEditor.h", false},
    {"EditorWindowsSeeTheirFileLogic", "editors/SettingsEditor.cpp", "editors/core/SettingsModel.h", true},
    {"EditorFileLogicSeesApp", "editors/core/EditedFiles.cpp", "app/Station.h", true},
    {"AppIsBelowTheWidgets", "app/Startup.cpp", "mainwindow/StartupDialogs.h", false},
    {"TheProgramSeesEveryLayer", "main.cpp", "mainwindow/StartupDialogs.h", true},
    {"IncludeOfNoLayer", "alarms/cAlarm.cpp", "common/TestSupport.h", false},
    {"FileInAFolderOfNoLayer", "tools/Dump.cpp", "platform/FileIo.h", false},
};

class IncludeRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(IncludeRule, AllowsOnlyDownwardIncludes)
{
    const RuleCase& c = GetParam();
    const std::optional<std::string> problem = includeProblem(c.file, c.included);
    EXPECT_EQ(!problem.has_value(), c.allowed) << c.file << " including " << c.included << ": "
                                               << problem.value_or("allowed");
}

INSTANTIATE_TEST_SUITE_P(Layers, IncludeRule, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// Every include under the source folder src that goes against the layers,
// as "src/<file>:<line>: <problem>".
std::vector<std::string> includeProblems(const std::filesystem::path& src)
{
    // With "..." or <...>: the source folder is on the include path, so an
    // angle include of a layer's file reaches it as well. Any other angle
    // include is the system's or a library's.
    const std::regex includeLine(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re");
    return orvane::test::sourceLineProblems(src, [&](const std::string& file, const std::string& line) {
        std::smatch m;
        if (!std::regex_search(line, m, includeLine))
            return std::optional<std::string>();
        if (m[1].matched)
            return includeProblem(file, m[1].str());
        const std::string included = m[2].str();
        return layerOf(included) ? includeProblem(file, included) : std::nullopt;
    });
}

using orvane::test::listed;

TEST(IncludeDirection, AnUpwardIncludeIsNamedByFileAndLine)
{
    orvane::test::TempFolder src;
    src.write("alarms/presentation/Reactions.cpp", "#include \"alarms/presentation/Reactions.h\"\n\n#include \"network/PagingLink.h\"\n"
                                      "// #include \"app/Station.h\" would be one too\n");
    src.write("ports/formats/Text.cpp", "#include \"ports/cPort.h\"\n  #  include \"app/Timers.h\"\n"
                                        "#include <vector>\n#include <app/Station.h>\n#include <ports/cPort.h>\n");
    src.write("ports/notes.txt", "#include \"app/Station.h\"\n");
    src.write("windows/MapBox.cpp", "#include \"windows/MapBox.h\"\n\n#include \"widgetsupport/Twips.h\"\n"
                                    "#include \"mainwindow/MainBox.h\"\n");
    std::vector<std::string> problems = includeProblems(src.path());
    std::sort(problems.begin(), problems.end());
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "src/alarms/presentation/Reactions.cpp:3: alarms/presentation includes network/PagingLink.h (network lies "
                            "above alarms/presentation)",
                            "src/ports/formats/Text.cpp:2: ports includes app/Timers.h (app lies above ports)",
                            "src/ports/formats/Text.cpp:4: ports includes app/Station.h (app lies above ports)",
                            "src/windows/MapBox.cpp:4: windows includes mainwindow/MainBox.h (mainwindow lies above "
                            "windows)",
                        }))
        << listed(problems);
}

// A folder without a row would pass unchecked when none of its files
// includes anything of the layers.
TEST(IncludeDirection, EveryFolderUnderSrcHasItsPlace)
{
    namespace fs = std::filesystem;
    const fs::path src = fs::path(orvane::test::sourceDir()) / "src";
    std::vector<std::string> unplaced;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        const std::string folder = entry.path().lexically_relative(src).generic_string();
        if (entry.is_directory() && !layerOf(folder + "/File.h"))
            unplaced.push_back("src/" + folder);
    }
    EXPECT_TRUE(unplaced.empty()) << "folders with no place in the layers:" << listed(unplaced);
}

TEST(IncludeDirection, NoSourceFileIncludesAFolderAboveItsOwn)
{
    const std::filesystem::path src = std::filesystem::path(orvane::test::sourceDir()) / "src";
    ASSERT_TRUE(std::filesystem::exists(src / "main.cpp")) << src;
    const std::vector<std::string> problems = includeProblems(src);
    EXPECT_TRUE(problems.empty()) << "includes against the layers:" << listed(problems);
}

} // namespace
