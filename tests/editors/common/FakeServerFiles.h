#pragma once
// The server's files as a network client's editors reach them, kept in
// memory: what the client asks and sends is recorded, and a test can make
// the server stop answering or refuse what is sent.
#include "network/StationFiles.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::test {

class FakeServerFiles : public StationFiles {
public:
    // Files by their name as the client asks for it ("Settings\\A.IdCode").
    std::map<std::string, std::string> files;
    std::map<std::string, double> times;
    // Answers of SCANFORFILES by pattern: names each followed by "|".
    std::map<std::string, std::string> scans;
    bool answers = true;  // false: every request goes unanswered
    std::set<std::string> unanswered;  // the files whose reads and times go unanswered
    bool acceptsWrites = true;
    std::vector<std::string> requests;  // "READ name", "WRITE name", "TIME name", "SCAN pattern"
    std::map<std::string, std::string> written;  // the text of each write as sent

    std::string ReadTextFile(const std::string& path) override { return FetchTextFile(path).value_or(""); }
    std::optional<std::string> FetchTextFile(const std::string& path) override
    {
        requests.push_back("READ " + path);
        if (!answers || unanswered.count(path))
            return std::nullopt;
        auto f = files.find(path);
        return f == files.end() ? std::string() : TextWithCrLfLines(f->second);
    }
    bool WriteTextFile(const std::string& path, std::string_view text) override
    {
        requests.push_back("WRITE " + path);
        if (!answers || !acceptsWrites)
            return false;
        written[path] = std::string(text);
        // The server writes the text followed by one line end.
        files[path] = std::string(text) + "\r\n";
        times[path] += 1;
        return true;
    }
    VbDate FileTime(const std::string& path) override
    {
        requests.push_back("TIME " + path);
        auto t = times.find(path);
        return t == times.end() ? (files.count(path) ? 1.0 : 0.0) : t->second;
    }
    std::optional<VbDate> FetchFileTime(const std::string& path) override
    {
        if (!answers || unanswered.count(path)) {
            requests.push_back("TIME " + path);
            return std::nullopt;
        }
        return FileTime(path);
    }
    bool ChangedSince(const std::string& path, VbDate stamp) override { return FileTime(path) != stamp; }
    std::string ReadBinaryFile(const std::string& path) override { return files.count(path) ? files[path] : ""; }
    void MakeDir(const std::string&) override {}
    std::string ScanForFiles(const std::string& pattern) override
    {
        requests.push_back("SCAN " + pattern);
        auto f = scans.find(pattern);
        return answers && f != scans.end() ? f->second : std::string();
    }
    bool SendToNimbus(std::string_view) override { return false; }
    bool IsRemote() const override { return true; }

    size_t count(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& r : requests)
            n += r.rfind(prefix, 0) == 0;
        return n;
    }
};

// Installs the fake for one test and goes back to the station's own files.
class ScopedStationFiles {
public:
    explicit ScopedStationFiles(std::shared_ptr<StationFiles> files) { SetStationFiles(std::move(files)); }
    ~ScopedStationFiles() { SetStationFiles(nullptr); }
};

} // namespace orvane::test
