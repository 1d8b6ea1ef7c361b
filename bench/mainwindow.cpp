// The main window under load, on the offscreen platform at 1280 x 1024:
// 5,000 unacknowledged and 5,000 acknowledged alarms, both lists sorted by
// DATE, rows coloured by priority. Prints
// - the time to present one new alarm into the visible list (its row made,
//   placed by its moment at the top of the list sorted newest first, and the
//   list painted): median and 99th percentile, target p99 under 5 ms;
// - the time to repaint the whole window once (grab()), target under 16 ms;
// - the time to sort the 5,000 unacknowledged rows by a header click, target
//   under 50 ms.
#include "BenchSupport.h"

#include "alarms/AlarmViews.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/MainBox.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::bench;

namespace {

int kRows = 5000;
int kPresented = 1000;

} // namespace

int main(int argc, char** argv)
{
    OffscreenDesktop desktop;
    QApplication app(argc, argv);
    // Optional sizes for a quick run: rows per list, alarms presented.
    if (argc > 1)
        kRows = std::max(10, std::atoi(argv[1]));
    if (argc > 2)
        kPresented = std::max(10, std::atoi(argv[2]));

    QTemporaryDir tmp;
    const std::string data = tmp.path().toStdString() + "/";
    for (const char* f : {"Settings", "LogFiles"})
        MakeDir(data + f);
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[ListView_UnAcked]\r\nColumns=NUMBER,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,ALARMCODETOSTORE,"
                    "PROTOCOLTYPE,PORTDESCRIPTION\r\n"
                    "[ListView_Acked]\r\nColumns=NUMBER,DATE,TIME,ACKDATE,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE\r\n");
    ScopedStation scoped(data, buildFolder());
    Station& st = scoped.get();
    loadBuildLanguage(st);
    st.AlarmDateFormat = "DD.MM.YYYY";
    st.AlarmTimeFormat = "HH:NN:SS";
    st.AlarmColorBehaviour = 2;
    for (int n = 0; n < 10; ++n) {
        st.ColorStateForeColors[size_t(n)] = 0x000000;
        st.ColorStateBackColors[size_t(n)] = 0xFF0000u - uint32_t(n) * 0x100000u;
    }
    InstallAlarmListViews(st);
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");

    std::mt19937 random(7);
    const VbDate start = DateSerial(2024, 3, 1);
    int32_t filePointer = 0;
    auto makeAlarm = [&](int16_t status) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = ++filePointer;
        a->m_Status = status;
        a->m_TimeStamp = start + double(random() % (30 * 86400)) / 86400.0;
        if (status == Closed)
            a->m_AckedTime = a->m_TimeStamp + 0.01;
        a->m_TranslatedPrio = std::to_string(1 + random() % 3);
        a->m_TranslatedIDCode = "Object " + std::to_string(random() % 100000);
        a->m_TranslatedTypeCode = "Burglary";
        a->m_AlarmCodeToStore = "181234E13001015";
        a->m_ProtocolType = "Contact ID";
        a->m_PortDescription = "Sur-Gard receiver";
        st.AlarmCollection.push_back(a);
        return a;
    };
    for (int i = 0; i < kRows; ++i) {
        alarmViews().ShowAlarmInList("", makeAlarm(New), false, false);
        alarmViews().ShowAlarmInList("", makeAlarm(Closed), false, false);
    }

    MainBox box;
    box.InstallServices();
    box.FinishStartup(false, false, false);
    box.resize(1280, 1024);
    box.move(0, 0);
    QApplication::processEvents();
    // Both lists sorted by DATE (header section 2: the first column, NUMBER,
    // then DATE).
    box.ListView_Acked->ColumnClick(2);
    box.ListView_Unacked->ColumnClick(2);
    QApplication::processEvents();

    // Repainting the whole window.
    std::vector<double> repaint;
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Clock::now();
        const QPixmap shot = box.grab();
        repaint.push_back(ms(Clock::now() - t0));
        if (shot.width() != 1280)
            std::fprintf(stderr, "window is %d x %d\n", shot.width(), shot.height());
    }

    // Sorting by a header click: each click on TIME sorts the other way, a
    // third would unsort, so the clicks alternate between TIME and DATE.
    std::vector<double> sort;
    for (int i = 0; i < 20; ++i) {
        const int section = i % 2 == 0 ? 3 : 2;
        const auto t0 = Clock::now();
        box.ListView_Unacked->ColumnClick(section);
        QApplication::processEvents();
        box.ListView_Unacked->viewport()->repaint();
        sort.push_back(ms(Clock::now() - t0));
    }

    // Presenting new alarms into the visible list, sorted by DATE with the
    // newest on top as an operator keeps it: each new alarm is the newest,
    // so its row comes first and every row shown moves down.
    while (st.ListView_Unacked->sortColumn() != 2 ||
           st.ListView_Unacked->sortOrder() != AlarmListModel::SortOrder::Descending)
        box.ListView_Unacked->ColumnClick(2);
    QApplication::processEvents();
    std::vector<double> present;
    present.reserve(size_t(kPresented));
    for (int i = 0; i < kPresented; ++i) {
        auto a = makeAlarm(New);
        a->m_TimeStamp = start + 31 + double(i) / 86400.0;
        const auto t0 = Clock::now();
        alarmViews().ShowAlarmInList("", a, true, false);
        alarmViews().RenumberAlarmLists();
        // The row is laid out and the list painted.
        QApplication::processEvents();
        present.push_back(ms(Clock::now() - t0));
        if (st.ListView_Unacked->findRow(AlarmRowKey(*a)) != 0)
            std::fprintf(stderr, "the new alarm is not the first row\n");
    }

    std::printf("main window, offscreen 1280 x 1024, %d + %d rows sorted by DATE, colours by priority\n", kRows,
                kRows);
    std::printf("present one new alarm:   median %.3f ms, p99 %.3f ms (target p99 < 5 ms)\n",
                percentile(present, 0.5), percentile(present, 0.99));
    std::printf("repaint whole window:    median %.3f ms, max %.3f ms (target < 16 ms)\n", percentile(repaint, 0.5),
                percentile(repaint, 1.0));
    std::printf("sort %d rows by header:  median %.3f ms, max %.3f ms (target < 50 ms)\n", kRows,
                percentile(sort, 0.5), percentile(sort, 1.0));
    return 0;
}
