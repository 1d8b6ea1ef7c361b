#pragma once
// The source files under a source folder read line by line, for the checks
// that hold the sources to a rule (the layers, where the environment is
// read), and the places they find listed for a failure's message.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// Calls problemOf(file, line) for every line of every .cpp and .h file
// under src (file relative to src, with "/"), and returns each problem it
// names as "src/<file>:<line number>: <problem>".
inline std::vector<std::string> sourceLineProblems(
    const std::filesystem::path& src,
    const std::function<std::optional<std::string>(const std::string& file, const std::string& line)>& problemOf)
{
    namespace fs = std::filesystem;
    std::vector<std::string> problems;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        const std::string file = entry.path().lexically_relative(src).generic_string();
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (const std::optional<std::string> problem = problemOf(file, line))
                problems.push_back("src/" + file + ":" + std::to_string(number) + ": " + *problem);
    }
    return problems;
}

// The places, one an indented line.
inline std::string listed(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems)
        text += "\n  " + p;
    return text;
}

} // namespace orvane::test
