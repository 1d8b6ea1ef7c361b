/*
 * Computes a frame check value and keeps the running marks in a small state file. The CRC stands
 * alone and uses a table built at compile time. The marks share a folder and a failure text, both
 * globals, so SetRunningAppsFolder has to be called before marks are read or set. Reading and
 * setting both start in readMarks, and setting then writes the whole file again or deletes it.
 */
#include "platform/Companion.h"

#include "platform/files/OwnPlainFile.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// Entry i is the CRC register after the byte i alone has passed through its eight shifts. For i =
// 1, 0x0100 reaches 0x8000 after seven shifts, and the eighth drops that bit and gives 0x1021.
constexpr std::array<uint16_t, 256> makeXmodemTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto kXmodemTable = makeXmodemTable();

} // namespace

int32_t CRC16(std::string_view Data, int32_t Length)
{
    size_t count = Length > 0 ? static_cast<size_t>(Length) : 0;
    if (count > Data.size())
        count = Data.size();
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(Data[i]);
        // The register's high byte and the data byte pick the entry, and the low byte moves up.
        // The cast drops the bits shifted beyond 16.
        crc = static_cast<uint16_t>((crc << 8) ^ kXmodemTable[((crc >> 8) ^ byte) & 0xFF]);
    }
    return crc;
}

namespace {

std::string g_runningAppsFolder;
std::string g_marksFailure;

std::string runningAppsFile() { return g_runningAppsFolder + "Orvane.running"; }

// The marks of the state file, "<application>=<process id>" per line.
bool readMarks(std::vector<std::string>& lines)
{
    lines.clear();
    // Cleared on each read, so a later failure to write leaves the text empty.
    g_marksFailure.clear();
    if (g_runningAppsFolder.empty() || !DirExists(g_runningAppsFolder)) {
        g_marksFailure = "its folder '" + g_runningAppsFolder + "' is not there";
        return false;
    }
    const std::string path = runningAppsFile();
    std::string text;
    // The file layer sets aside whatever is no plain file at the name: no
    // marks then, as when there is no file.
    if (!ReadWholeFile(path, text, MostRunningMarksBytes)) {
        // Kept at once, since the calls below may change errno.
        const int error = errno;
        if (error == ENOENT || WhatNameHolds(path) == NameHolds::Nothing)
            return true;
        // Larger than marks ever are: damaged, set aside, and begun anew.
        if (error == EFBIG) {
            if (const std::string aside = SetNameAside(path, ".aside"); !aside.empty()) {
                SayFileNotice("aside " + path, "The damaged running marks '" + path + "' are set aside as '" + aside +
                                                   "' and begun anew");
                return true;
            }
        }
        g_marksFailure = "'" + path + "' cannot be read (" + std::strerror(error) + ")";
        return false;
    }
    for (auto& line : SplitLines(text))
        if (!line.empty())
            lines.push_back(line);
    return true;
}

bool isMarkOf(const std::string& line, int32_t appNumber)
{
    // The "=" belongs to the prefix, so application 1 does not match "12=345".
    const std::string prefix = std::to_string(appNumber) + "=";
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string RunningMarksFailure() { return g_marksFailure; }

void SetRunningAppsFolder(const std::string& folder)
{
    g_runningAppsFolder = folder;
    // An empty folder stays empty: a slash here would get past the empty check in readMarks and
    // name the root folder.
    if (!g_runningAppsFolder.empty() && g_runningAppsFolder.back() != '/')
        g_runningAppsFolder += '/';
}

bool GetRunningApps(int32_t AppNumber, int32_t& Result)
{
    // Set before the read, so a failed call leaves 0 too and only the return value tells the two
    // apart.
    Result = 0;
    std::vector<std::string> lines;
    if (!readMarks(lines))
        return false;
    for (const auto& line : lines)
        if (isMarkOf(line, AppNumber))
            Result = -1;
    return true;
}

bool SetRunningApps(int32_t AppNumber, bool Running)
{
    std::vector<std::string> lines;
    if (!readMarks(lines))
        return false;
    std::string text;
    // The application's old marks are dropped first, so setting it twice leaves one line with the
    // newest process id.
    for (const auto& line : lines)
        if (!isMarkOf(line, AppNumber))
            text += line + "\r\n";
    if (Running)
        text += std::to_string(AppNumber) + "=" + std::to_string(::getpid()) + "\r\n";
    // A file that was never there counts as success, as no mark is left either way.
    if (text.empty())
        return DeleteFile(runningAppsFile()) || !FileExists(runningAppsFile());
    return WriteFileAtomic(runningAppsFile(), text);
}

} // namespace orvane

