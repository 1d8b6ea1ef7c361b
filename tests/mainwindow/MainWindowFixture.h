#pragma once
// A station on a temporary data folder with the shipped language texts, both
// alarm lists installed and their columns set up from a settings file, and
// the real main window over its models on the offscreen platform.
#include "alarms/AlarmViews.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/MainBox.h"
#include "platform/files/ReadFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QHeaderView>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane::test {

class MainWindowFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        MakeDir(dir.path() + "Settings");
        MakeDir(dir.path() + "LogFiles");
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        std::string language;
        ReadWholeFile(sourceDir() + "resources/OX_Lang.001", language);
        s().Language->parse(language);
        s().AlarmDateFormat = "YYYY-MM-DD";
        s().AlarmTimeFormat = "HH:NN:SS";
        InstallAlarmListViews(s());
    }
    void TearDown() override
    {
        qDeleteAll(scripted.children());
        box.reset();
        st.reset();
    }

    Station& s() { return st->get(); }

    // Writes the settings file and sets both lists' columns up from it.
    void settings(const std::string& ini)
    {
        dir.write("Settings/Orvane.INI", ini);
        SetupAlarmListColumns(*s().ListView_Unacked, "ListView_UnAcked");
        SetupAlarmListColumns(*s().ListView_Acked, "ListView_Acked");
    }

    // The main window as the end of the start leaves it (shown, tab 0).
    MainBox& window()
    {
        if (!box) {
            box = std::make_unique<MainBox>();
            box->InstallServices();
            box->FinishStartup(false, false, false);
            QApplication::processEvents();
        }
        return *box;
    }

    std::shared_ptr<cAlarm> alarm(int32_t filePointer, VbDate when, const std::string& prio = "1",
                                  int16_t status = New)
    {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = filePointer;
        a->m_Status = status;
        a->m_TimeStamp = when;
        a->m_TranslatedPrio = prio;
        a->m_TranslatedIDCode = "Object " + std::to_string(filePointer);
        a->m_TranslatedTypeCode = "Burglary";
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, true, false);
        return a;
    }

    // The texts of one column of a list, top to bottom, joined by "|".
    static std::string column(const AlarmListModel& list, int configured)
    {
        std::string out;
        for (int r = 0; r < list.rows(); ++r)
            out += (r ? "|" : "") + list.cell(r, configured);
        return out;
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    std::unique_ptr<MainBox> box;
    // Owns what the test scripted to happen later (repeatUntilDone).
    QObject scripted;
};

} // namespace orvane::test
