#pragma once
// The real window with three open alarms and one closed, all stored, as
// the operator finds them.
#include "OperatorFixture.h"

#include "alarms/intake/ResetMatching.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmTrimming.h"
#include "platform/files/DeleteWorker.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "lists/AlarmListViews.h"
#include "mainwindow/WidgetServices.h"
#include "windows/DetailWindows.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <ostream>

namespace orvane::test {

const char* const Columns = "[ListView_UnAcked]\r\nColumns=DATE,TIME,TRIDCODE\r\n"
                            "[ListView_Acked]\r\nColumns=DATE,TIME,TRIDCODE\r\n";

class OperatorActions : public OperatorFixture {
public:
    // Three open alarms (new, waiting for its reset, reset) and one closed
    // alarm, all stored; the status text shows the row clicked.
    MainBox& stationWithAlarms()
    {
        s().ViewAlarmStatusBar = true;
        s().UnackedStatusBarHeight = 600;
        s().UnackedStatusBarFormat = "[TrIDCode]";
        settings(Columns);
        MainBox& w = window();
        stored(1, DateSerial(2024, 1, 1), "1", New);
        stored(2, DateSerial(2024, 1, 2), "1", WaitingForReset);
        stored(3, DateSerial(2024, 1, 3), "1", Reset);
        stored(9, DateSerial(2024, 1, 9), "1", Closed);
        return w;
    }

    QPoint rowCentre(AlarmListView* view, const std::string& key) const
    {
        return view->visualRect(view->alarmModel()->index(view->alarmModel()->findRow(key), 1)).center();
    }

    static int16_t fileStatus(const std::unique_ptr<cAlarm>& a) { return a ? a->m_Status : int16_t(-99); }
};

} // namespace orvane::test
