// The objects' state kept through a kill (SIGKILL) of the real program when
// a reload of the translation takes objects out or changes them: an object
// that leaves, or whose state a reload ends, must not get its old state
// back at the next start when its ID code is in the translation again.
#include "StationProcess.h"

#include "foundation/Helpers.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace orvane;
using namespace orvane::test;

namespace {

class ObjectStateReload : public HeadlessStationTest {
protected:
    void SetUp() override
    {
        // A text port on loopback names the translation of the objects.
        ASSERT_NE(PrepareTextPortStation(data, "Objects"), 0);
        // The translation files are looked at every five seconds.
        write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nWidthForNumber=9\r\nAutoReloadTranslations=5\r\n");
    }
    void write(const std::string& relative, const std::string& text)
    {
        ASSERT_TRUE(WriteFileAtomic(data + relative, text)) << relative;
    }
    std::string mode(const std::string& idCode) const
    {
        const std::string line = KeptObjectLine(data, "Objects", idCode);
        return line.empty() ? "none kept" : GetField(line, 4, ";");
    }
};

// What each object goes through: the one in service mode the reload takes
// out; the one heard while its alive test ran, whose alive test the reload
// switches off (nothing of it is worth keeping any more); the one in
// service mode the reload leaves alone.
TEST_F(ObjectStateReload, ObjectsTheReloadTookOutOrChangedComeBackWithoutTheirOldStateAfterAKill)
{
    struct Row {
        const char* idCode;
        const char* before;  // its .IDCode line before the reload ("" none)
        const char* during;  // its .IDCode line the reload reads ("" none)
        const char* kept;    // its last-events line at the start
        const char* keptAfter;  // what a start after the kill keeps of it
    };
    const Row rows[] = {
        {"10001", "10001;Door;\r\n", "", "10001;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n",
         "none kept"},
        {"10002", "10002;Gate;60\r\n", "10002;Gate;\r\n",
         "10002;20240101120000;20990101000000;0;0;18991230000000;18991230000000;18991230000000;0\r\n", "none kept"},
        {"10003", "10003;Window;\r\n", "10003;Window;\r\n",
         "10003;18991230000000;18991230000000;0;3;18991230000000;18991230000000;18991230000000;0\r\n", "3"},
    };
    std::string before = "FORMAT=1,5\r\n", during = "FORMAT=1,5\r\n", kept;
    for (const Row& r : rows) {
        before += r.before;
        during += r.during;
        kept += r.kept;
    }
    write("Settings/Objects.IDCode", before);
    write("Settings/Objects.TypeCode", "");
    write("Data/Objects.LastEvents", kept);

    auto station = start();
    ASSERT_EQ(mode("10001"), "3");
    ASSERT_EQ(mode("10002"), "0");
    write("Settings/Objects.IDCode", during);
    const std::string reloaded = LanguageText(1048);
    ASSERT_TRUE(WaitWhileWorking(station->pid(), [&] { return SystemLogText(data).find(reloaded) != std::string::npos; }))
        << "the translation was not reloaded";
    // The journal takes the changes within a second.
    WaitWhileWorking(station->pid(), [&] { return mode("10001") == "none kept" && mode("10002") == "none kept"; });
    ::kill(pid_t(station->pid()), SIGKILL);
    station->waitForExit();

    // The objects are in the translation again before the next start.
    write("Settings/Objects.IDCode", before);
    station = start();
    EXPECT_EQ(station->stop(), 0);
    for (const Row& r : rows)
        EXPECT_EQ(mode(r.idCode), r.keptAfter) << r.idCode;
}

} // namespace
