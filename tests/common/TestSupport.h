#pragma once
#include <QObject>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test {

// A fresh, empty data folder that is removed at the end of the test.
// path() ends in "/" like the station's DataPath.
class TempFolder {
public:
    TempFolder();
    std::string path() const;
    // Writes a file below the folder (creating sub-folders), bytes as given.
    // A file that cannot be written fails the test at the line that wrote
    // it, so a broken fixture is not mistaken for a fault of the station.
    void write(const std::string& relative, const std::string& bytes,
               std::source_location where = std::source_location::current()) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Sets the modification time of a file or folder below the folder to
    // long ago, as of files an older installation left: a folder's kept
    // listing is then trusted from its first look.
    void backDate(const std::string& relative, std::source_location where = std::source_location::current()) const;

private:
    QTemporaryDir m_dir;
};

// The limit of a wait for something that is bound to come. It is long: a
// busy machine may take many times as long as an idle one, and a wait ends
// as soon as its condition holds, so the limit costs nothing when all is well.
constexpr int PatientMs = 30000;

// Runs the event loop until done() holds or ms milliseconds have passed;
// true when done() held.
bool pumpUntil(const std::function<bool()>& done, int ms = PatientMs);

// Runs the event loop until done holds, for as long as the process pid
// works towards it: false once it has stood still (used less than a
// hundredth of a processor) for a span of stillMs without done holding, or
// is gone without it.
bool WaitWhileWorking(int64_t pid, const std::function<bool()>& done, int stillMs = PatientMs);

// While it lives, watches a named pipe that the test's own thread hands to
// the code under test, which must never wait on it: an open of the pipe
// that waits for its other end is let go (the watch opens the other end for
// a moment) as soon as the thread is seen waiting so, or after PatientMs at
// the latest, so that the test fails by its own check instead of hanging
// until ctest's time-out. A write into the let-go pipe fails rather than
// ending the test program (SIGPIPE is ignored meanwhile).
class PipeWaitWatch {
public:
    explicit PipeWaitWatch(std::string Path);
    ~PipeWaitWatch();
    PipeWaitWatch(const PipeWaitWatch&) = delete;
    PipeWaitWatch& operator=(const PipeWaitWatch&) = delete;
    // Whether the thread waited on the pipe and had to be let go.
    bool LetGo() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Runs step on the event loop every intervalMs until it returns true (the
// repetition pauses while step runs, so a step that opens a modal window is
// not called again inside it). The repetition is a child of owner and ends
// with it at the latest: a step whose moment never came neither outlives
// its test nor acts in the next one.
void repeatUntilDone(QObject& owner, int intervalMs, std::function<bool()> step);

// Every line of the system-log day files (*.LOG) of a data folder.
std::string systemLogText(const std::string& dataFolder, const std::string& logFolder = "LogFiles");

// One line of system-log text: "category;YY-MM-DD;HH:NN:SS ;message".
struct SystemLogLine {
    int category = -1;                  // -1 when no line was found (or its category is no number)
    size_t offset = std::string::npos;  // where the line starts in the text
};
// The first line whose message is exactly `message`.
// Its category is read from the start of that line: a search for "3;"
// alone would also find the date of the 3rd, 13th or 23rd of a month.
SystemLogLine findLogLine(const std::string& log, const std::string& message);

// A loopback port to give to a station or a peer that binds it later, which
// no other process takes in between: the ports come from a block below the
// kernel's range for outgoing connections (so no connection of this machine
// is given one), and each block belongs to one test process at a time
// through a lock file held until it ends. Each call hands out a port this
// process has not handed out before and that nothing listens on or has bound
// now; TCP and UDP share the blocks. 0 when no block could be had.
// Every test starts with no line of the one before held against its own
// (foundation/OutsideLines.h); the test programs' mains install it.
void ForgetOutsideLinesBeforeEachTest();

int32_t FreeTcpPort();
int32_t FreeUdpPort();

// The blocks FreeTcpPort and FreeUdpPort take ports from, by their first
// port, in the order they are tried: every port of each lies outside the
// kernel's range for outgoing connections [Low, High] (a connection of any
// program takes its port from there), from 12000 up first, and below 1024
// only when Privileged (root may bind there).
constexpr int TestPortBlockSize = 40;
std::vector<int> TestPortBlocks(int Low, int High, bool Privileged);

// Opens the current station's paging link on a port of FreeTcpPort().
// The port, or 0 when it could not be opened.
int32_t openPagingLinkOnAFreePort();

// Control characters and other bytes outside printable ASCII (and "<") as
// <xx>, for a failure message that shows what a text holds.
std::string Visible(std::string_view bytes);

// Folder of the source tree and the build tree, each ending in "/".
std::string sourceDir();
std::string binaryDir();

} // namespace orvane::test
