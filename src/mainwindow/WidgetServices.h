#pragma once
// What the station's core asks of the windows, answered by the main window:
// raising it, the toolbar, the beep and the title (WindowServices), and the
// alarm lists' visibility and repaint (AlarmViews). The detail windows
// (comment, map, alarm picture) are still recorded until they exist, as on a
// station without windows.
#include "alarms/WindowServices.h"
#include "mainwindow/models/AlarmListViews.h"

#include <QPointer>

namespace orvane {

class MainBox;

class WidgetWindowServices : public RecordingWindowServices {
public:
    explicit WidgetWindowServices(MainBox* box) : m_box(box) {}
    void RaiseMainWindow() override;
    void CalcToolBar() override;
    void Beep() override;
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
