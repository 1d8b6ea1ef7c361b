#pragma once
// The full-disk tests' disk: a small file system of its own (8 MB by
// default) mounted at dir/disk for each test of a fixture, which the test
// fills up and frees again; the example station's data folder goes onto it
// when the test copies it there. Where no such disk can be mounted (the
// tests need to run as root) the test is skipped. Every full-disk test of
// the real program takes its disk from here.
#include "ExampleStation.h"

#include <optional>
#include <string>
#include <unistd.h>

namespace orvane::test {

// Base: a fixture with the example station on dir (ExampleStationTest or
// one derived from it).
template <class Base>
class OnASmallDisk : public Base {
protected:
    // A derived SetUp goes on only when !IsSkipped() && !HasFatalFailure().
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped())
            return;
        disk.emplace(this->dir.path() + "disk", diskSize, diskFiles);
        if (!disk->mounted())
            GTEST_SKIP() << "a small file system for the data folder cannot be mounted here (" << disk->error()
                         << "); the test needs to run as root";
    }

    // The example station, with the settings set so far, copied onto the
    // disk (into full).
    void copyStationToTheDisk() { CopyFolder(this->data, full); }
    // Fills the disk up to its last block (the filler file), and frees it.
    bool fillTheDisk() const { return disk->fill(filler); }
    bool freeTheDisk() const { return ::unlink(filler.c_str()) == 0; }

    // The disk's size and the files and folders it takes at most (0: as
    // many as its size allows); a fixture may set others in its constructor.
    std::string diskSize = "8m";
    int diskFiles = 0;
    std::optional<SmallFileSystem> disk;
    // The station's data folder on the disk.
    const std::string full = this->dir.path() + "disk/station/";
    const std::string filler = this->dir.path() + "disk/filler";
};

// The example station on a disk of 8 MB and 4096 files.
class SmallDiskStationTest : public OnASmallDisk<ExampleStationTest> {
protected:
    SmallDiskStationTest() { diskFiles = 4096; }
};

} // namespace orvane::test
