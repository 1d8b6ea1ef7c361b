// The reserve for a full disk keeps its key and its folder, watched from
// outside the real program as a local user would try it: a user (nobody)
// who opens the reserve over and over while a station makes it never gets it
// open; a reserve left readable by others is written anew under a new key,
// so that what such a user opened before never shows the key in use; and a
// record with a good keyed checksum that names a file outside the data
// folder writes nothing there.
#include "LineAlarms.h"
#include "common/ReserveBytes.h"

#include "platform/files/ReadFile.h"
#include "platform/RecordCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr uid_t Nobody = 65534;
constexpr size_t KeyAt = 16;

// A local user other than the station's (nobody), in a process of its own,
// who opens a file over and over until told to stop, or opens it once and
// holds it open to read it again later.
class OtherUser {
public:
    ~OtherUser()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    struct Tries {
        uint64_t tries = 0;
        uint64_t opened = 0;
        bool ran = false;
    };
    // Opens Path over and over (as a reader would, following a link) until
    // Stop.
    bool StartOpening(const std::string& Path) { return fork(Path, false); }
    // Opens Path once now and keeps it open; Read reads it again through
    // that descriptor.
    bool OpenAndHold(const std::string& Path) { return fork(Path, true); }
    Tries Stop()
    {
        Tries t;
        ::close(m_ask[1]);
        uint64_t got[2] = {0, 0};
        t.ran = readAll(m_answer[0], got, sizeof got);
        t.tries = got[0];
        t.opened = got[1];
        finish();
        return t;
    }
    // What the held descriptor reads now: the bytes at Offset.
    std::string Read(size_t Offset, size_t Length)
    {
        const uint64_t ask[2] = {Offset, Length};
        if (::write(m_ask[1], ask, sizeof ask) != ssize_t(sizeof ask))
            return {};
        uint64_t length = 0;
        if (!readAll(m_answer[0], &length, sizeof length))
            return {};
        std::string bytes(length, '\0');
        return readAll(m_answer[0], bytes.data(), bytes.size()) ? bytes : std::string();
    }

private:
    static bool readAll(int fd, void* to, size_t n)
    {
        auto* p = static_cast<char*>(to);
        while (n > 0) {
            const ssize_t got = ::read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    bool fork(const std::string& Path, bool hold)
    {
        // Close-on-exec: the station started later must hold no end of them.
        if (::pipe2(m_ask, O_CLOEXEC) != 0 || ::pipe2(m_answer, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0)
            child(Path, hold);
        ::close(m_ask[0]);
        ::close(m_answer[1]);
        if (!hold)
            return true;
        char opened = 0;
        return readAll(m_answer[0], &opened, 1) && opened == 1;
    }
    // Only calls a forked child of a threaded process may make.
    [[noreturn]] void child(const std::string& Path, bool hold)
    {
        ::close(m_ask[1]);
        ::close(m_answer[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(3);
        const char* path = Path.c_str();
        if (hold) {
            const int fd = ::open(path, O_RDONLY);
            const char opened = fd >= 0 ? 1 : 0;
            if (::write(m_answer[1], &opened, 1) != 1 || fd < 0)
                ::_exit(4);
            uint64_t ask[2];
            while (readAll(m_ask[0], ask, sizeof ask)) {
                char bytes[64] = {};
                const ssize_t got = ::pread(fd, bytes, ask[1] < sizeof bytes ? ask[1] : sizeof bytes, off_t(ask[0]));
                const uint64_t length = got > 0 ? uint64_t(got) : 0;
                if (::write(m_answer[1], &length, sizeof length) != ssize_t(sizeof length) ||
                    ::write(m_answer[1], bytes, length) != ssize_t(length))
                    ::_exit(5);
            }
            ::_exit(0);
        }
        ::fcntl(m_ask[0], F_SETFL, O_NONBLOCK);
        uint64_t counts[2] = {0, 0};
        for (;;) {
            const int fd = ::open(path, O_RDONLY);
            ++counts[0];
            if (fd >= 0) {
                ++counts[1];
                ::close(fd);
            }
            char c = 0;
            if (::read(m_ask[0], &c, 1) == 0)
                break;
        }
        (void)!::write(m_answer[1], counts, sizeof counts);
        ::_exit(0);
    }
    void finish()
    {
        ::close(m_answer[0]);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_ask[2] = {-1, -1};
    int m_answer[2] = {-1, -1};
};

// A station of a text line port on the test's own data folder.
class ReserveStation : public HeadlessStationTest {
protected:
    void SetUp() override { ASSERT_NE(PrepareTextLineStation(data), 0); }
    std::string reserve() const { return data + "Data/FullDisk.reserve"; }
};

class FullDiskReserveKey : public ReserveStation {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a local user (nobody) beside the station needs the test to run as root";
        // The way to the data folder open to every user, as an installation
        // may leave it: only the files' own modes keep them.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ReserveStation::SetUp();
    }
    std::string keyOf() const
    {
        std::string bytes;
        EXPECT_TRUE(ReadFilePiece(reserve(), KeyAt, 8, bytes));
        return bytes;
    }
};

TEST_F(FullDiskReserveKey, AUserOpeningItOverAndOverWhileAStationMakesItNeverGetsIt)
{
    OtherUser user;
    ASSERT_TRUE(user.StartOpening(reserve()));
    auto station = start();
    ASSERT_TRUE(station);
    const OtherUser::Tries t = user.Stop();
    ASSERT_TRUE(t.ran);
    EXPECT_GT(t.tries, 0u);
    EXPECT_EQ(t.opened, 0u) << "the user got the reserve open " << t.opened << " times in " << t.tries;
    struct stat st {};
    ASSERT_EQ(::stat(reserve().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(FullDiskReserveKey, AReserveLeftReadableIsWrittenAnewUnderANewKeyThatItsReaderNeverSees)
{
    auto station = start();
    ASSERT_TRUE(station);
    ASSERT_EQ(station->stop(), 0);
    const std::string before = keyOf();
    // As builds of the last days left it: readable by all, and a user who
    // opened it then holds it open still.
    ASSERT_EQ(::chmod(reserve().c_str(), 0644), 0);
    OtherUser user;
    ASSERT_TRUE(user.OpenAndHold(reserve()));
    ASSERT_EQ(user.Read(KeyAt, 8), before);

    station = start();
    ASSERT_TRUE(station);
    const std::string now = keyOf();
    EXPECT_NE(now, before) << "a new key";
    struct stat st {};
    ASSERT_EQ(::stat(reserve().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    EXPECT_NE(user.Read(KeyAt, 8), now) << "the user's descriptor shows the key in use";
    EXPECT_NE(SystemLogText(data).find("written anew under a new key"), std::string::npos) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    user.Stop();
}

// ---- a record that names a file outside the data folder ----------------------

// The reserve as a local user who knew its key could make it: a record of
// an alarm's lines, with good keyed checksums, whose object log line names a
// file outside the data folder, beside a day line of its own.
enum class Layout { Now, Before };

struct OutsideCase {
    const char* name;
    Layout layout;
    // The object log's file as the record names it, given the data folder
    // and the outside folder.
    std::string (*named)(const std::string& data, const std::string& outside);
    // What is made in the data folder beforehand (a link on the way).
    void (*prepare)(const std::string& data, const std::string& outside) = nullptr;
};
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

std::string keyedReserve(Layout layout, int32_t number, const std::string& payload)
{
    const uint64_t key = 0x5eed5eed12345678ULL;
    // The lines of an alarm whose file is written (kind 2), in the form of
    // the layout's payloads.
    const uint8_t form = layout == Layout::Now ? 1 : 0;
    return KeyedReserveFile(layout == Layout::Now ? "ORVANE RESERVE3\n" : "ORVANE RESERVE2\n", key, 64 * 1024,
                            {{512, KeyedReserveRecord(key, 1, 2, number, 0, form, payload)}});
}

// The lines: a day line of its own, and an object log line into Named.
std::string linesPayload(Layout layout, const std::string& day, const std::string& named)
{
    std::string bytes;
    RecordWriter out(bytes);
    out.Put8(2 | 16);
    if (layout == Layout::Now) {
        const auto line = [&](const std::string& name, const std::string& text) {
            out.PutText32(name);
            out.PutText32(text);
            out.Put64(0);
        };
        line(day, "5;26-01-01;00:00:00 ;The record's own day line\r\n");
        line("", "");
        line("", "");
        line(named, "A line from outside\r\n");
        return bytes;
    }
    for (const std::string& t :
         {std::string("The record's own day line"), std::string(), std::string(), std::string(), named,
          std::string("A line from outside\r\n")})
        out.PutText32(t);
    return bytes;
}

class RecordNamingOutside : public ReserveStation, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(RecordNamingOutside, WritesNothingThere)
{
    const OutsideCase& c = GetParam();
    TempFolder elsewhere;
    const std::string outside = elsewhere.path();
    elsewhere.write("X.LOG", "Root's own file\r\n");
    ASSERT_EQ(::chmod((outside + "X.LOG").c_str(), 0600), 0);
    if (c.prepare)
        c.prepare(data, outside);
    ASSERT_TRUE(MakeDir(data + "Data"));
    const std::string day = "AlarmFiles/2026-01-01.ALM";
    elsewhere.write("reserve", keyedReserve(c.layout, 4711, linesPayload(c.layout, c.layout == Layout::Now ? day : "",
                                                                          c.named(data, outside))));
    ASSERT_EQ(::rename((outside + "reserve").c_str(), reserve().c_str()), 0);
    ASSERT_EQ(::chmod(reserve().c_str(), 0600), 0);

    auto station = start();
    ASSERT_TRUE(station);
    // The record was taken: its own day line is written, once the pass
    // over what waits comes.
    const auto dayLines = [&] {
        std::string all, text;
        for (const std::string& f : ListFiles(data + "AlarmFiles", "*.ALM"))
            if (ReadWholeFile(data + "AlarmFiles/" + f, text))
                all += text;
        return Occurrences(all, "The record's own day line");
    };
    ASSERT_TRUE(WaitFor([&] { return dayLines() == 1; }, PatientMs)) << SystemLogText(data);
    EXPECT_EQ(station->stop(), 0);
    EXPECT_EQ(elsewhere.read("X.LOG"), "Root's own file\r\n") << "the file outside is byte for byte as it was";
    EXPECT_EQ(ListFiles(outside, "*").size(), 1u) << "nothing made outside";
    if (!c.prepare) {
        EXPECT_NE(SystemLogText(data).find("which is not a file inside the data folder: the line is not written"),
                  std::string::npos)
            << SystemLogText(data);
    }
    EXPECT_EQ(dayLines(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, RecordNamingOutside,
    ::testing::Values(
        OutsideCase{"UpTheTree", Layout::Now,
                    [](const std::string& data, const std::string& outside) {
                        std::string up;
                        for (size_t i = 0; i < size_t(std::count(data.begin(), data.end(), '/')); ++i)
                            up += "../";
                        return "LogFiles/" + up + outside.substr(1) + "X.LOG";
                    }},
        OutsideCase{"AWholePath", Layout::Now,
                    [](const std::string&, const std::string& outside) { return outside + "X.LOG"; }},
        OutsideCase{"ThroughALinkOnTheWay", Layout::Now,
                    [](const std::string&, const std::string&) { return std::string("LogFiles/Objects/X.LOG"); },
                    [](const std::string& data, const std::string& outside) {
                        ASSERT_TRUE(MakeDir(data + "LogFiles"));
                        ASSERT_EQ(::symlink(outside.c_str(), (data + "LogFiles/Objects").c_str()), 0);
                    }},
        OutsideCase{"LayoutBeforeAWholePathElsewhere", Layout::Before,
                    [](const std::string&, const std::string& outside) { return outside + "X.LOG"; }},
        OutsideCase{"LayoutBeforeAPathThatLeavesTheFolder", Layout::Before,
                    [](const std::string& data, const std::string& outside) {
                        std::string up;
                        for (size_t i = 0; i < size_t(std::count(data.begin(), data.end(), '/')); ++i)
                            up += "../";
                        return data + "LogFiles/" + up + outside.substr(1) + "X.LOG";
                    }}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });

} // namespace
