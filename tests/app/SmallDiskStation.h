#pragma once
// The example station with its data folder on a small disk of its own (a
// file system of 8 MB and 4096 files) that a test fills up and frees again:
// the end-to-end tests of a full disk. Where no such disk can be mounted
// (the tests need to run as root) the test is skipped.
#include "ExampleStation.h"

#include <optional>
#include <string>
#include <unistd.h>

namespace orvane::test {

class SmallDiskStationTest : public ExampleStationTest {
protected:
    // A derived SetUp goes on only when !IsSkipped() && !HasFatalFailure().
    void SetUp() override
    {
        ExampleStationTest::SetUp();
        if (HasFatalFailure())
            return;
        if (const std::string why = MountSmallDisk(disk, dir.path() + "disk", "8m", 4096); !why.empty())
            GTEST_SKIP() << why;
    }

    // The example station, with the settings set so far, copied onto the
    // disk (into full).
    void copyStationToTheDisk() { CopyFolder(data, full); }
    // Fills the disk up to its last block (the filler file), and frees it.
    bool fillTheDisk() const { return disk->fill(filler); }
    bool freeTheDisk() const { return ::unlink(filler.c_str()) == 0; }

    std::optional<SmallFileSystem> disk;
    // The station's data folder on the disk.
    const std::string full = dir.path() + "disk/station/";
    const std::string filler = dir.path() + "disk/filler";
};

} // namespace orvane::test
