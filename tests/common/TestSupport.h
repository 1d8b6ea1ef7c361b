#pragma once
#include <QTemporaryDir>
#include <functional>
#include <string>

namespace orvane::test {

// A fresh, empty data folder that is removed at the end of the test.
// path() ends in "/" like the station's DataPath.
class TempFolder {
public:
    TempFolder();
    std::string path() const;
    // Writes a file below the folder (creating sub-folders), bytes as given.
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;

private:
    QTemporaryDir m_dir;
};

// Runs the event loop until done() holds or ms milliseconds have passed;
// true when done() held.
bool pumpUntil(const std::function<bool()>& done, int ms = 3000);

// Every line of the system-log day files (*.LOG) of a data folder.
std::string systemLogText(const std::string& dataFolder, const std::string& logFolder = "LogFiles");

// Folder of the source tree and the build tree, each ending in "/".
std::string sourceDir();
std::string binaryDir();

} // namespace orvane::test
