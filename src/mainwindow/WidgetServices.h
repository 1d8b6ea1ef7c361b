#pragma once
// What the station's core asks of the windows once the main window is
// shown: the detail windows open as before (DetailWindowServices); raising
// the main window, the toolbar and the title go to the main window
// (WindowServices); the alarm lists' visibility and repaint to its lists
// (AlarmViews).
#include "mainwindow/models/AlarmListViews.h"
#include "windows/DetailWindows.h"

#include <QPointer>

namespace orvane {

class MainBox;

class WidgetWindowServices : public DetailWindowServices {
public:
    explicit WidgetWindowServices(MainBox* box) : m_box(box) {}
    void RaiseMainWindow() override;
    void CalcToolBar() override;
    void UpdateMainCaption() override;

private:
    QPointer<MainBox> m_box;
};

class WidgetAlarmListViews : public AlarmListViews {
public:
    explicit WidgetAlarmListViews(MainBox* box) : m_box(box) {}
    // A hidden list (a bulk load) does not paint until it is shown again.
    void SetListVisible(AlarmList list, bool visible) override;
    void RepaintMainWindow() override;

private:
    QPointer<MainBox> m_box;
};

} // namespace orvane
