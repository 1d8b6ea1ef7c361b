#pragma once
// What the station's core asks of the windows once the main window is
// shown: the detail windows open as before (DetailWindowServices); raising
// the main window, the toolbar and the title go to the main window
// (WindowServices); the alarm lists' visibility and repaint to its lists
// (AlarmViews); a client's login, reconnect and message windows
// (ClientWindows).
#include "lists/AlarmListViews.h"
#include "network/StationClient.h"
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
    void ClearAlarmInfoText() override;
    // The node selected again after a reload is clicked through the window,
    // so the data-code widths and the toolbar follow as after a click.
    void TranslationNodeClick(const std::string& fullPath) override;

private:
    QPointer<MainBox> m_box;
};

// A client station's windows: the login window, the reconnect window, the
// standard message box and the main window's user-level commands.
class WidgetClientWindows : public ClientWindows {
public:
    explicit WidgetClientWindows(MainBox* box) : m_box(box) {}
    void SetEditButtonsByUserLevel() override;
    void OpenLoginBox() override;
    void CalcVisibility() override;
    void ShowMessage(const std::string& Text, int Icon) override;
    void ShowReconnectWindow() override;

private:
    QPointer<MainBox> m_box;
};

} // namespace orvane
