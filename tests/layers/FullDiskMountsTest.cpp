// The end-to-end tests of the real program on a full disk take their small
// disk from one fixture (tests/app/SmallDiskStation.h), which mounts it and
// skips a test where it cannot: a copy of the mount elsewhere would drift
// from it (its size, its files, its skip). This check reads every source
// file of tests/app and names each small file system made outside it, but
// for the few tests whose disk is something else than the full disk of the
// example station.
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Where a small file system may be made, and why.
const std::set<std::string> kMountsAllowed = {
    // The class itself, and the fixture every full-disk test takes.
    "ExampleStation.h",
    "SmallDiskStation.h",
    // Data/Events on a file system of its own, made read-only while the
    // station runs: a disk that refuses, not one that is full.
    "RefusedRemovalsEndToEndTest.cpp",
    // Its disk must be there before its fixture makes the station on it,
    // and its system log lies on a second one.
    "StoreStopAndFloodEndToEndTest.cpp",
    // A /dev of its own for a program whose syslog a test catches: no disk.
    "StationProcess.cpp",
};

TEST(FullDiskMounts, OnlyTheSharedFixtureMountsASmallDisk)
{
    namespace fs = std::filesystem;
    static const std::regex made(
        R"re(\bSmallFileSystem\s+\w+\s*[({]|(make_unique|make_shared|optional)\s*<\s*SmallFileSystem\s*>|::mount\s*\(\s*"tmpfs")re");
    const fs::path app = fs::path(orvane::test::sourceDir()) / "tests" / "app";
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(app)) {
        const std::string ext = entry.path().extension().string();
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h") || kMountsAllowed.count(name))
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if ((line.find("SmallFileSystem") != std::string::npos || line.find("mount") != std::string::npos) &&
                std::regex_search(line, made))
                found.push_back("tests/app/" + entry.path().lexically_relative(app).generic_string() + ":" +
                                std::to_string(number) + ": " + line);
    }
    std::string listed;
    for (const std::string& f : found)
        listed += "\n  " + f;
    EXPECT_TRUE(found.empty()) << "a small disk made outside tests/app/SmallDiskStation.h (derive the fixture from "
                                  "OnASmallDisk instead):"
                               << listed;
}

} // namespace
