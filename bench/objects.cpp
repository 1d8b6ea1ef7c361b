// The translation panel under load, on the offscreen platform with the real
// main window, translations loaded from their files through a receiver port
// as at start-up. Prints
// - the time to fill the object list with 32,767 objects by a click on their
//   translation (the lists filled and drawn), target under 500 ms;
// - the time to rewrite one object's row and the tree pictures for an
//   incoming event with 50,000 objects loaded and their translation shown
//   (what the event intake asks of the panel, the row drawn), target under
//   1 ms;
// - the time of one supervision pass in which 1,000 objects expire at once
//   with their translation shown, their alarms presented (stored, listed,
//   drawn), target under 2 s; and the same with 4,000 objects, target at
//   most 5 times the 1,000 figure.
#include "BenchSupport.h"

#include "alarms/AlarmViews.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/AliveTestSupervision.h"
#include "app/PortCreation.h"
#include "app/Station.h"
#include "app/TranslationReload.h"
#include "foundation/Language.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "lists/TranslationLists.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/MainBox.h"
#include "mainwindow/WidgetServices.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

const VbDate Start = DateSerial(2024, 3, 15) + TimeSerial(10, 0, 0);

void setNow(VbDate when)
{
    const QDateTime t = FromVbDate(when);
    SetClockForTests([t] { return t; });
}

// The window's list services, timing what the panel does for the
// supervision: the object's row and the tree pictures.
class TimedListViews : public WidgetAlarmListViews {
public:
    using WidgetAlarmListViews::WidgetAlarmListViews;
    void RefreshIDCodeListRow(const std::shared_ptr<cTranslate>& t, const std::shared_ptr<cIDCode>& o) override
    {
        const auto t0 = Clock::now();
        WidgetAlarmListViews::RefreshIDCodeListRow(t, o);
        panelMs += ms(Clock::now() - t0);
    }
    void UpdateTranslationTreeIcons() override
    {
        const auto t0 = Clock::now();
        WidgetAlarmListViews::UpdateTranslationTreeIcons();
        panelMs += ms(Clock::now() - t0);
    }
    double panelMs = 0;
};

// A station on a folder of its own whose one port names the translation
// "Big" of `objects` objects (each with a 60-minute alive test) beside a
// small one, loaded as at start-up, and the main window showing tab 4.
class PanelStation {
public:
    explicit PanelStation(int objects)
    {
        const std::string data = m_dir.path().toStdString() + "/";
        for (const char* f : {"Settings", "LogFiles", "AlarmFiles", "Data", "Data/Events", "Information"})
            MakeDir(data + f);
        WriteFileAtomic(data + "Settings/Orvane.INI",
                        "[ListView_UnAcked]\r\nColumns=NUMBER,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,ALARMCODETOSTORE\r\n"
                        "[ListView_Acked]\r\nColumns=NUMBER,DATE,TIME,ACKDATE,ACKTIME,TRPRIO,TRIDCODE\r\n");
        WriteFileAtomic(data + "Settings/PortBench.ini",
                        "[General]\r\nPortType=UDP\r\nPortNumber=0\r\nMessageFormat=2\r\nPortDescription=Bench\r\n"
                        "[Translate]\r\nText=Big, Small\r\n");
        std::string ids = "FORMAT=1,6,0,0,7,3\r\n";
        ids.reserve(size_t(objects) * 60);
        for (int i = 1; i <= objects; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "%06d;Object %d, Long Street %d;60;;;;Customer %d;0;0;;\r\n", i, i,
                          i % 300, i % 97);
            ids += line;
        }
        WriteFileAtomic(data + "Settings/Big.IDCode", ids);
        WriteFileAtomic(data + "Settings/Big.TypeCode", "999;2;Alive test missing;\r\n001;1;Burglary;\r\n");
        WriteFileAtomic(data + "Settings/Small.IDCode", "000001;One;;;;;;0;0;;\r\n");

        m_station = std::make_unique<ScopedStation>(data, buildFolder());
        Station& st = m_station->get();
        loadBuildLanguage(st);
        st.AlarmDateFormat = "DD.MM.YYYY";
        st.AlarmTimeFormat = "HH:NN:SS";
        st.AliveTestType = 999;
        // Every alarm of a pass stays in the lists: the figures are those of
        // presenting, not of trimming full lists.
        st.SetMaxAlarms(20000, 20000);
        st.ViewAliveTestStatusInTree = true;
        st.Menu_Show_IdCodes = true;
        InstallAlarmListViews(st);
        SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
        SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");
        setNow(Start);
        CreateReceiverPorts();
        RebuildTranslationTree(true);

        box = std::make_unique<MainBox>();
        box->InstallServices();
        box->FinishStartup(false, false, false);
        views = std::make_shared<TimedListViews>(box.get());
        st.AlarmListViews = views;
        box->resize(1280, 1024);
        box->move(0, 0);
        box->SSTab->setCurrentIndex(MainBox::TabIDCodes);
        box->TreeView_Translations->expandAll();
        QApplication::processEvents();
    }
    ~PanelStation()
    {
        box.reset();
        m_station.reset();
        ClearClockForTests();
    }

    Station& st() { return m_station->get(); }
    QModelIndex node(const std::string& text)
    {
        TranslationTreeModel& tree = TranslationTree(st());
        for (int i = 0; i < tree.nodeCount(); ++i)
            if (tree.nodeAt(i)->text == text)
                return tree.indexOf(tree.nodeAt(i));
        return {};
    }
    // A click on a translation's node, the lists drawn.
    void show(const std::string& text)
    {
        box->LastMouseButton = 1;
        box->TreeView_Translations_NodeClick(node(text));
        QApplication::processEvents();
    }
    std::shared_ptr<cTranslate> translation(const std::string& name)
    {
        for (const auto& t : st().TranslationCollection)
            if (t->m_FileName == name)
                return t;
        return nullptr;
    }

    std::unique_ptr<MainBox> box;
    std::shared_ptr<TimedListViews> views;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedStation> m_station;
};

} // namespace

int main(int argc, char** argv)
{
    OffscreenDesktop desktop;
    QApplication app(argc, argv);

    // A supervision pass in which every object of the translation shown
    // expires at once.
    struct Pass {
        double total = 0;  // ms
        double panel = 0;  // ms of it in the object's row and the tree pictures
    };
    auto expiry = [](int objects) {
        PanelStation p(objects);
        p.show("Big");
        setNow(Start + 61.0 / 1440.0);
        p.views->panelMs = 0;
        const auto t0 = Clock::now();
        SuperviseAliveTestsAndServicePeriods(Now());
        QApplication::processEvents();
        const Pass pass{ms(Clock::now() - t0), p.views->panelMs};
        int expired = 0;
        for (int r = 0; r < TranslationLists(p.st()).IDCodes.rows(); ++r)
            expired += TranslationLists(p.st()).IDCodes.row(r).icon == 5 ? 1 : 0;
        const int alarms = int(p.st().AlarmCollection.size());
        if (alarms != objects || expired != objects)
            std::fprintf(stderr, "%d objects: %d alarms, %d rows marked expired\n", objects, alarms, expired);
        return pass;
    };
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            std::printf("expiry %s: %.0f ms\n", argv[i], expiry(std::atoi(argv[i])).total);
        return 0;
    }
    // Filling the object list with 32,767 objects, the small translation
    // clicked in between so that each click fills again.
    std::vector<double> fill;
    int listed = 0;
    {
        PanelStation p(32767);
        for (int i = 0; i < 5; ++i) {
            p.show("Small");
            const auto t0 = Clock::now();
            p.show("Big");
            fill.push_back(ms(Clock::now() - t0));
            listed = TranslationLists(p.st()).IDCodes.rows();
        }
    }

    // One incoming event of a listed object among 50,000: the row and the
    // tree pictures, as the event intake asks for them after recording the
    // event, and the list drawn.
    std::vector<double> refresh;
    {
        PanelStation p(50000);
        p.show("Big");
        const auto big = p.translation("Big");
        std::mt19937 random(11);
        for (int i = 0; i < 2000; ++i) {
            const auto obj = big->m_IdCodes[random() % big->m_IdCodes.size()];
            obj->m_LastIncomingEvent = Start + double(i) / 86400.0;
            const auto t0 = Clock::now();
            alarmViews().RefreshIDCodeListRow(big, obj);
            alarmViews().UpdateTranslationTreeIcons();
            QApplication::processEvents();
            refresh.push_back(ms(Clock::now() - t0));
        }
    }

    const Pass expire1000 = expiry(1000);
    const Pass expire4000 = expiry(4000);

    std::printf("translation panel, offscreen 1280 x 1024, translations loaded from their files\n");
    std::printf("fill the object list, %d objects:      median %.1f ms, max %.1f ms (target < 500 ms)\n", listed,
                percentile(fill, 0.5), percentile(fill, 1.0));
    std::printf("row and tree refresh, 50000 objects:    median %.3f ms, p99 %.3f ms, max %.3f ms (target < 1 ms)\n",
                percentile(refresh, 0.5), percentile(refresh, 0.99), percentile(refresh, 1.0));
    std::printf("supervision pass, 1000 objects expire:  %.0f ms (target < 2000 ms), of it rows and tree %.1f ms\n",
                expire1000.total, expire1000.panel);
    std::printf("supervision pass, 4000 objects expire:  %.0f ms, %.2f times the 1000 figure (target at most 5), of it "
                "rows and tree %.1f ms\n",
                expire4000.total, expire4000.total / expire1000.total, expire4000.panel);
    return 0;
}
