// The real program's stop writes each settings file it changes once: the
// view settings of the main settings file and the debug filter boxes of the
// station's own store, however many keys change, each file replaced (and
// flushed) one time, holding every key it must.
#include "StationProcess.h"

#include "platform/files/ReadFile.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// The names put in place in a folder (a file written whole and renamed
// over the old one, or linked in under its name), by how often.
class Replacements {
public:
    explicit Replacements(const std::vector<std::string>& folders)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const std::string& f : folders)
            m_watches[inotify_add_watch(m_fd, f.c_str(), IN_MOVED_TO | IN_CREATE)] = f;
    }
    ~Replacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_fd >= 0 && m_watches.count(-1) == 0; }
    // Everything reported so far, by "folder/name".
    std::map<std::string, int> take()
    {
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0)
                    ++m_seen[m_watches[e->wd] + "/" + e->name];
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return m_seen;
    }

private:
    int m_fd = -1;
    std::map<int, std::string> m_watches;
    std::map<std::string, int> m_seen;
};

class StopWrites : public HeadlessStationTest {};

TEST_F(StopWrites, EachSettingsFileIsWrittenOnceAndHoldsEveryKey)
{
    PrepareExampleServer(data);
    // Every view key read as set in a form the stop writes back otherwise:
    // each changes the main settings file.
    const std::vector<std::string> viewKeys{"ShowSysLog",          "ShowDebug",
                                            "ShowIdCodes",         "ShowTypes",
                                            "ShowDataCodes",       "ShowTabAutomatic",
                                            "Check_Debug_HexCode", "Check_Debug_ShowLastRow",
                                            "AlwaysShowLastAlarm"};
    for (const std::string& key : viewKeys)
        setKey("Orvane.INI", "General", key.c_str(), "22");
    // The store holds the boxes of an earlier run: it is replaced.
    dir.write("Registry.ini", "[Settings]\nCheck_Debug_Port_Gone=1\n");
    auto station = start();
    ASSERT_TRUE(station->running());
    const std::map<std::string, std::string> dump = station->dump();
    ASSERT_GE(std::stoi(dump.at("DebugPortCount")), 2) << "a box for each of several ports";

    Replacements replaced({data.substr(0, data.size() - 1), data + "Settings"});
    ASSERT_TRUE(replaced.watching());
    ASSERT_EQ(station->stop(), 0) << station->standardError();
    const std::map<std::string, int> seen = replaced.take();
    std::string all;
    for (const auto& [file, times] : seen)
        all += file + " " + std::to_string(times) + "\n";

    const std::string settingsFile = data + "Settings/Orvane.INI";
    const std::string store = data.substr(0, data.size() - 1) + "/Registry.ini";
    ASSERT_EQ(seen.count(settingsFile), 1u) << "the view settings changed";
    ASSERT_EQ(seen.count(store), 1u) << "the boxes' states are written\n" << all;
    EXPECT_EQ(seen.at(settingsFile), 1) << all;
    EXPECT_EQ(seen.at(store), 1) << all;

    std::string text;
    ASSERT_TRUE(ReadWholeFile(settingsFile, text));
    for (const std::string& key : viewKeys) {
        const size_t at = text.find("\r\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key << "\n" << text;
        const std::string value = text.substr(at + key.size() + 3, 1);
        EXPECT_TRUE(value == "0" || value == "1") << key << "\n" << text;
        EXPECT_NE(text.find("\r\n", at + 2), std::string::npos);
        EXPECT_EQ(text.compare(at + key.size() + 4, 2, "\r\n"), 0) << key << "\n" << text;
    }
    const QSettings boxes(QString::fromStdString(store), QSettings::IniFormat);
    for (int i = 0; i < std::stoi(dump.at("DebugPortCount")); ++i) {
        const std::string box = dump.at("Check_Debug_Port(" + std::to_string(i) + ")");
        const std::string caption = box.substr(0, box.find('|'));
        EXPECT_EQ(boxes.value(QString::fromStdString("Settings/Check_Debug_Port_" + caption)).toString().toStdString(),
                  box.substr(box.find('|') + 1))
            << caption;
    }
    EXPECT_EQ(boxes.value("Settings/Check_Debug_Port_Gone").toString(), "1") << "what was there stays";
}

} // namespace
