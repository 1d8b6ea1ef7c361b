// The operator's bulk commands on the main window, on the offscreen platform
// with every alarm stored as a file in a temporary data folder, the columns
// and colours of the example station, and the question answered Yes at once.
// Prints, for 2,500 and for 5,000 alarms:
// - close all: every unacknowledged alarm closed (F9), each file rewritten,
//   each alarm given a row in the acknowledged list (target under 2 s for
//   2,500);
// - archive: every row of the acknowledged list selected and archived, each
//   archive line written and each file handed to the deleting thread (target
//   under 2 s for 2,500);
// - the deletes: from the archiving command until the deleting thread has
//   removed the last of the files (the command does not wait for it);
// and how much longer 5,000 take than 2,500 (target at most 2.5 times).
// Each figure is the best of three runs.
#include "BenchSupport.h"

#include "alarms/AlarmFiles.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/AlarmViews.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/MessageBox.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/AlarmListView.h"
#include "mainwindow/MainBox.h"
#include "mainwindow/WidgetServices.h"
#include "platform/files/DeleteWorker.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

using namespace orvane;
using namespace orvane::bench;

namespace {

// The operator who answers every question Yes at once.
class YesPresenter : public MessageBoxPresenter {
public:
    int open(const std::string&, int32_t, std::function<void(int32_t)> answer) override
    {
        answer(AnswerYes);
        return 0;
    }
    void close(int) override {}
};

struct Figures {
    double closeAll = 0;
    double archive = 0;
    double deletes = 0;
    bool complete = false;
};

Figures run(int count)
{
    QTemporaryDir tmp;
    const std::string data = tmp.path().toStdString() + "/";
    for (const char* f : {"Settings", "LogFiles", "Data", "Data/Events"})
        MakeDir(data + f);
    WriteFileAtomic(data + "Settings/Orvane.INI",
                    "[ListView_UnAcked]\r\nColumns=NUMBER,DATE,TIME,TRPRIO,TRIDCODE,TRTYPECODE,ALARMCODETOSTORE,"
                    "PROTOCOLTYPE,PORTDESCRIPTION\r\n"
                    "[ListView_Acked]\r\nColumns=NUMBER,DATE,TIME,ACKDATE,ACKTIME,TRPRIO,TRIDCODE,TRTYPECODE,"
                    "ALARMCODETOSTORE\r\n");
    ScopedStation scoped(data, buildFolder());
    Station& st = scoped.get();
    loadBuildLanguage(st);
    st.AlarmDateFormat = "YYYY-MM-DD";
    st.AlarmTimeFormat = "HH:NN:SS";
    st.AlarmColorBehaviour = 2;
    st.MessageBoxWindow = std::make_shared<YesPresenter>();
    InstallAlarmListViews(st);
    SetupAlarmListColumns(*st.ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*st.ListView_Acked, "ListView_Acked");

    const VbDate start = DateSerial(2024, 3, 1);
    for (int i = 1; i <= count; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = i;
        a->m_TimeStamp = start + double(i) / 86400.0;
        a->m_ArrivedTime = a->m_TimeStamp;
        a->m_TranslatedPrio = std::to_string(1 + i % 3);
        a->m_TranslatedIDCode = "Object " + std::to_string(i);
        a->m_TranslatedTypeCode = "Burglary";
        a->m_AlarmCodeToStore = "181234E13001015";
        a->m_ProtocolType = "Contact ID";
        a->m_PortDescription = "Sur-Gard receiver";
        // The files as the store leaves them, written straight: the store's
        // own path lookups for thousands of new names in one burst are not
        // what is measured here.
        std::string bytes;
        a->WriteToDisk(bytes, 0);
        QFile file(QString::fromStdString(EventFilePath(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            std::fprintf(stderr, "could not write %s\n", EventFilePath(i).c_str());
        st.AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, false, false);
    }

    Figures f;
    {
        MainBox box;
        st.AlarmListViews = std::make_shared<WidgetAlarmListViews>(&box);
        box.InstallServices();
        box.FinishStartup(false, false, false);
        box.resize(1280, 1024);
        QApplication::processEvents();

        auto t0 = Clock::now();
        box.Menu_AckAll_Click();
        QApplication::processEvents();
        f.closeAll = ms(Clock::now() - t0);
        const bool allClosed = st.ListView_Unacked->rows() == 0 && st.ListView_Acked->rows() == count;

        box.SSTab->setCurrentIndex(MainBox::TabAcked);
        QApplication::processEvents();
        box.ListView_Acked->selectAll();
        t0 = Clock::now();
        box.Menu_Popup_Acked_Archive_Click();
        QApplication::processEvents();
        f.archive = ms(Clock::now() - t0);
        const bool archived = st.ListView_Acked->rows() == 0 && st.AlarmCollection.empty();
        // The files go on the deleting thread; what it has done is handed
        // back on the event loop. A minute is far more than it ever takes.
        const QDir events(QString::fromStdString(data + "Data/Events"));
        while (!events.isEmpty() && Clock::now() - t0 < std::chrono::minutes(1)) {
            ArchivedFilesDeleter().WaitUntilAtMost(0);
            QApplication::processEvents();
        }
        f.deletes = ms(Clock::now() - t0);
        f.complete = allClosed && archived && events.isEmpty();
        st.AlarmListViews.reset();
    }
    st.MessageBoxWindow.reset();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    OffscreenDesktop desktop;
    QApplication app(argc, argv);

    // Each figure is the best of three runs on a fresh station: the machine
    // and its disk are shared, and a run that waited for them says nothing
    // about the commands.
    auto best = [](int count) {
        Figures f = run(count);
        for (int i = 1; i < 3; ++i) {
            const Figures again = run(count);
            f.closeAll = std::min(f.closeAll, again.closeAll);
            f.archive = std::min(f.archive, again.archive);
            f.deletes = std::min(f.deletes, again.deletes);
            f.complete = f.complete && again.complete;
        }
        return f;
    };
    const Figures small = best(2500);
    const Figures large = best(5000);
    if (!small.complete || !large.complete)
        std::fprintf(stderr, "a command left alarms, rows or files behind\n");

    std::printf("operator commands, offscreen main window, alarms stored as files, best of 3 runs\n");
    std::printf("close all of 2,500 unacknowledged alarms:   %8.1f ms (target < 2000 ms)\n", small.closeAll);
    std::printf("archive 2,500 selected acknowledged alarms: %8.1f ms (target < 2000 ms)\n", small.archive);
    std::printf("  their 2,500 files deleted by the thread:  %8.1f ms after the command began\n", small.deletes);
    std::printf("close all of 5,000 unacknowledged alarms:   %8.1f ms (%.2f x the 2,500 figure, target <= 2.5 x)\n",
                large.closeAll, large.closeAll / small.closeAll);
    std::printf("archive 5,000 selected acknowledged alarms: %8.1f ms (%.2f x the 2,500 figure, target <= 2.5 x)\n",
                large.archive, large.archive / small.archive);
    std::printf("  their 5,000 files deleted by the thread:  %8.1f ms after the command began\n", large.deletes);
    return small.complete && large.complete ? 0 : 1;
}
