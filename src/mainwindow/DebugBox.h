#pragma once
// The floating debug window: the debug panel in a window of its own, used
// instead of the main window's tab 3 when FloatingDebugWindow is set. It
// carries the panel's controls (DebugPanelControls) with fixed captions, lays
// them out to its own design, and has its own extended mode
// and countdowns, counted by its one-second timer. It keeps no message
// history, and Enter and Ctrl+C do nothing special in it. Closing it only
// hides it while the station runs; at shut-down it closes for good and stores
// its position.
#include "mainwindow/DebugPanel.h"

#include <QWidget>

class QTimer;

namespace orvane {

class DebugBox : public QWidget, public DebugPanelControls {
    Q_OBJECT
public:
    explicit DebugBox(QWidget* parent = nullptr);
    ~DebugBox() override;

    QTimer* Timer_Debug;

    DebugPanel& panel() { return *m_panel; }

    bool DebugExtendedMode = false;
    int32_t DebugPanelTimeout = 0;
    int32_t DebugIgnoreResponseTime = 0;
    // Shift state (1 Shift, 2 Ctrl, 4 Alt) of the last mouse press on the
    // window's own area.
    int LastFormMouseShift = 0;

    void CalcVisibility();
    void Form_Resize();
    void Form_DblClick();
    void Timer_Debug_Timer();
    // Closes the window for good (shut-down), storing its position.
    void unload();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    DebugPanel* m_panel;
    bool m_unloading = false;
};

} // namespace orvane
