#pragma once
// A station on a temporary data folder with both alarm lists installed, a
// clock the test moves, translations written as files and loaded, ports made
// in memory, and helpers that feed AppendAlarm the way the decoders do and
// read back what the processing wrote.
#include "alarms/intake/AppendAlarm.h"
#include "alarms/AlarmFiles.h"
#include "alarms/store/EventStore.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "ports/cPort.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class ProcessingFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        MakeDir(dir.path() + "Data/Events");
        MakeDir(dir.path() + "Settings");
        MakeDir(dir.path() + "LogFiles");
        MakeDir(dir.path() + "AlarmFiles");
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        Station& s = st->get();
        // Fixed formats keep the tests independent of the machine's locale.
        s.AlarmDateFormat = "YYYY-MM-DD";
        s.AlarmTimeFormat = "HH:NN:SS";
        s.AlarmLogFileDateFormat = "YYYY-MM-DD";
        s.AlarmLogFileTimeFormat = "HH:NN:SS";
        s.ObjectLogFileDateFormat = "YYYY-MM-DD";
        s.ObjectLogFileTimeFormat = "HH:NN:SS";
        s.MaxAlarms = 5000;
        s.MaxTestAlarms = 5000;
        s.Randomize(12345);
        InstallAlarmListViews(s);
        setNow(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    }
    void TearDown() override
    {
        SetAppendAlarmHookForTests({});
        st.reset();
        ClearClockForTests();
    }

    Station& s() { return st->get(); }

    void setNow(const QDateTime& t)
    {
        now = t;
        SetClockForTests([this] { return now; });
    }
    void advance(int seconds) { setNow(now.addSecs(seconds)); }

    // Writes Settings/<name>.IDCode, .TypeCode (and .DataCode when given)
    // and loads the translation.
    std::shared_ptr<cTranslate> translation(const std::string& name, const std::string& idCodes,
                                            const std::string& typeCodes = {},
                                            const std::string& dataCodes = {})
    {
        dir.write("Settings/" + name + ".IDCode", idCodes);
        dir.write("Settings/" + name + ".TypeCode", typeCodes);
        if (!dataCodes.empty())
            dir.write("Settings/" + name + ".DataCode", dataCodes);
        return FindOrReloadTranslation(name, true);
    }

    // A port with one translation list for a kind.
    std::unique_ptr<cPort> port(const std::string& name, int16_t kind,
                                std::vector<std::shared_ptr<cTranslate>> translations)
    {
        auto p = std::make_unique<cPort>();
        p->m_PortName = name;
        p->m_PortDescription = name + " line";
        p->m_DefaultPrio = -1;
        p->m_Translations[static_cast<size_t>(kind)] = std::move(translations);
        return p;
    }

    static AppendAlarmArgs event(const std::string& code, cPort* p, int16_t kind)
    {
        AppendAlarmArgs a;
        a.AlarmTime = Now();
        a.ProtocolType = "Robofon";
        a.DefaultAlarmCode = code;
        a.RawAlarmCode = code;
        a.PortObject = p;
        a.TranslationNumberToUse = kind;
        return a;
    }

    // The last alarm presented.
    std::shared_ptr<cAlarm> last()
    {
        return s().AlarmCollection.empty() ? nullptr : s().AlarmCollection.back();
    }

    // The alarm as its file holds it.
    cAlarm stored(const cAlarm& a)
    {
        std::string bytes;
        cAlarm back;
        EXPECT_TRUE(ReadWholeFile(EventFilePath(a.m_FilePointer), bytes)) << a.m_FilePointer;
        back.ReadFromDisk(bytes, 1);
        return back;
    }

    // Lines of today's alarm day file.
    std::vector<std::string> dayLines()
    {
        std::string text;
        ReadWholeFile(s().AlarmFilesFolder() + FormatVbDate(Now(), "YYYY-MM-DD") + ".ALM", text);
        return SplitLines(text);
    }

    std::string logText() { return test::systemLogText(dir.path()); }

    AlarmListModel& unacked() { return *s().ListView_Unacked; }
    AlarmListModel& acked() { return *s().ListView_Acked; }

    // Sets the configured columns of both lists by field names.
    void columns(const std::string& names)
    {
        WritePrivateColumns("ListView_UnAcked", names);
        WritePrivateColumns("ListView_Acked", names);
        SetupAlarmListColumns(unacked(), "ListView_UnAcked");
        SetupAlarmListColumns(acked(), "ListView_Acked");
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    QDateTime now;

private:
    void WritePrivateColumns(const std::string& section, const std::string& names)
    {
        std::string ini;
        ReadWholeFile(dir.path() + "Settings/Orvane.INI", ini);
        ini += "[" + section + "]\r\nColumns=" + names + "\r\n";
        dir.write("Settings/Orvane.INI", ini);
    }
};

inline std::string lang(int id) { return GetLanguageText(id); }

} // namespace orvane::test
