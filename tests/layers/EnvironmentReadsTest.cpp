// The switches the tests set in the program's environment are read in one
// file, foundation/TestSwitches.cpp, once, so that no other part of the
// station can be steered by them unseen. The other variables of the
// station's own (ORVANE_...) that it reads are an operator's, each read in
// the one file its feature lives in. This check reads every source file
// under src/ as the include check does, and names each read that stands
// outside those places.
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

constexpr std::string_view kSwitchesFile = "foundation/TestSwitches.cpp";

// The station's own variables that an operator sets, and the one file that
// reads each. The hold watch lies in platform, below the test switches, and
// is a diagnostic an operator turns on (README); the folder of the service
// unit is an operator's choice at installation.
struct OperatorVariable {
    std::string_view name;
    std::string_view file;
};
constexpr OperatorVariable kOperatorVariables[] = {
    {"ORVANE_HOLD_WATCH", "platform/HoldWatch.cpp"},
    {"ORVANE_HOLD_WATCH_DETAIL", "platform/HoldWatch.cpp"},
    {"ORVANE_HOLD_WATCH_LOG", "platform/HoldWatch.cpp"},
    {"ORVANE_UNIT_DIR", "app/ServiceInstall.cpp"},
};

// The line without its comment ("//" outside a string literal).
std::string codeOf(const std::string& line)
{
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString && c == '\\') {
            ++i;
        } else if (c == '"') {
            inString = !inString;
        } else if (!inString && c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            return line.substr(0, i);
        }
    }
    return line;
}

// What is wrong with one line of code of `file` (a path under src/), or
// nothing.
std::optional<std::string> environmentProblem(const std::string& file, const std::string& line)
{
    if (file == kSwitchesFile)
        return std::nullopt;
    if (line.find("ORVANE_TEST_") == std::string::npos && line.find("getenv") == std::string::npos &&
        line.find("qEnvironmentVariable") == std::string::npos)
        return std::nullopt;
    const std::string code = codeOf(line);
    static const std::regex switchName(R"re("[^"]*ORVANE_TEST_[^"]*")re");
    if (std::smatch m; std::regex_search(code, m, switchName))
        return "names the test switch " + m[0].str() + " outside " + std::string(kSwitchesFile);
    static const std::regex read(
        R"re(\b(getenv|secure_getenv|qgetenv|qEnvironmentVariable\w*)\s*\(\s*("([^"]*)")?)re");
    std::smatch m;
    if (!std::regex_search(code, m, read))
        return std::nullopt;
    if (!m[2].matched)
        return m[1].str() + " of a variable it does not name: only " + std::string(kSwitchesFile) +
               " reads variables by a name it is given";
    const std::string name = m[3].str();
    if (name.rfind("ORVANE_", 0) != 0)
        return std::nullopt;
    for (const OperatorVariable& v : kOperatorVariables)
        if (v.name == name && v.file == file)
            return std::nullopt;
    return "reads " + name + ", which is neither an operator's variable read here nor read in " +
           std::string(kSwitchesFile);
}

struct ReadCase {
    const char* name;
    const char* file;
    const char* line;
    bool allowed;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kReadCases[] = {
    {"SwitchesReadInTheirFile", "foundation/TestSwitches.cpp", R"(s.holdLoad = textOf("ORVANE_TEST_HOLD_LOAD");)",
     true},
    {"SwitchesReadByNameInTheirFile", "foundation/TestSwitches.cpp", "const char* value = std::getenv(name);", true},
    {"SwitchReadElsewhere", "alarms/store/EventStore.cpp", R"(if (std::getenv("ORVANE_TEST_HOLD_LOAD")))", false},
    {"SwitchReadWithoutStd", "ports/cPort.cpp", R"(const char* v = getenv("ORVANE_TEST_SLOW_PORT");)", false},
    {"SwitchReadThroughQt", "network/StationServer.cpp", R"(qEnvironmentVariableIsSet("ORVANE_TEST_X"))", false},
    {"SwitchReadThroughQtBytes", "app/Startup.cpp", R"(const QByteArray v = qgetenv("ORVANE_TEST_HOLD_START");)",
     false},
    {"SwitchNamedInAConstant", "app/Shutdown.cpp", R"(constexpr const char* kHold = "ORVANE_TEST_HOLD_STOP";)", false},
    {"ReadOfAVariableNotNamed", "app/Startup.cpp", "const char* v = std::getenv(kHold);", false},
    {"AStationVariableReadElsewhere", "app/Startup.cpp", R"(std::getenv("ORVANE_DUMP_SETTINGS"))", false},
    {"AnOperatorsVariableInItsFile", "platform/HoldWatch.cpp", R"(std::getenv("ORVANE_HOLD_WATCH_LOG"))", true},
    {"AnOperatorsVariableInAnotherFile", "app/Startup.cpp", R"(std::getenv("ORVANE_HOLD_WATCH"))", false},
    {"TheSystemsVariables", "app/Startup.cpp", R"(const char* x = std::getenv("DISPLAY");)", true},
    {"ASwitchInAComment", "foundation/SlicedJob.h", R"(// held by "ORVANE_TEST_HOLD_LOAD" (see TestSwitches.h))",
     true},
    {"ASwitchAfterCode", "foundation/SlicedJob.h", R"(int n = 0; // getenv("ORVANE_TEST_HOLD_LOAD"))", true},
    {"ASwitchBeforeAComment", "ports/cPort.cpp", R"(auto v = getenv("ORVANE_TEST_X"); // "a // b")", false},
};

class EnvironmentRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(EnvironmentRead, StandsOnlyWhereItsVariableIsRead)
{
    const ReadCase& c = GetParam();
    const std::optional<std::string> problem = environmentProblem(c.file, c.line);
    EXPECT_EQ(!problem.has_value(), c.allowed) << c.file << ": " << c.line << ": " << problem.value_or("allowed");
}

INSTANTIATE_TEST_SUITE_P(Reads, EnvironmentRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Every read under the source folder src that stands outside its place, as
// "src/<file>:<line>: <problem>".
std::vector<std::string> readProblems(const std::filesystem::path& src)
{
    return orvane::test::sourceLineProblems(src, environmentProblem);
}

using orvane::test::listed;

TEST(EnvironmentReads, EachOneOutOfPlaceIsNamedByFileAndLine)
{
    orvane::test::TempFolder src;
    src.write("foundation/TestSwitches.cpp", "s.holdLoad = textOf(\"ORVANE_TEST_HOLD_LOAD\");\n");
    src.write("alarms/store/EventStore.cpp", "#include \"alarms/store/EventStore.h\"\n\n"
                                             "// ORVANE_TEST_HOLD_LOAD is read in TestSwitches.cpp\n"
                                             "    if (std::getenv(\"ORVANE_TEST_HOLD_LOAD\"))\n");
    src.write("platform/HoldWatch.cpp", "const char* bound = std::getenv(\"ORVANE_HOLD_WATCH\");\n");
    src.write("ports/notes.txt", "getenv(\"ORVANE_TEST_HOLD_LOAD\")\n");
    src.write("app/Startup.h", "inline bool held() { return qgetenv(\"ORVANE_TEST_HOLD_START\").size() > 0; }\n");
    std::vector<std::string> problems = readProblems(src.path());
    std::sort(problems.begin(), problems.end());
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "src/alarms/store/EventStore.cpp:4: names the test switch \"ORVANE_TEST_HOLD_LOAD\" outside "
                  "foundation/TestSwitches.cpp",
                  "src/app/Startup.h:1: names the test switch \"ORVANE_TEST_HOLD_START\" outside "
                  "foundation/TestSwitches.cpp",
              }))
        << listed(problems);
}

TEST(EnvironmentReads, NoSourceFileReadsAVariableOfTheStationOutsideItsPlace)
{
    const std::filesystem::path src = std::filesystem::path(orvane::test::sourceDir()) / "src";
    ASSERT_TRUE(std::filesystem::exists(src / kSwitchesFile)) << src;
    const std::vector<std::string> problems = readProblems(src);
    EXPECT_TRUE(problems.empty()) << "environment reads out of place:" << listed(problems);
}

} // namespace
