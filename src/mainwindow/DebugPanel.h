#pragma once
// The commands of the debug panel, which exists twice with the same
// controls: on tab 3 of the main window and as the floating window DebugBox.
// One of the two is in use during a run (FloatingDebugWindow): its filter
// boxes and display boxes decide what the traffic trace lists, and its send
// controls are what the ports read when they decide to ignore their answers.
//
// The panel clears and saves its list, copies lines, sends a typed telegram
// through a chosen port and keeps that port from decoding what comes back for
// 30 seconds. The sending controls show only in the extended mode, which ends
// by itself ten minutes after the last use. Every send and every start and
// end of a period in which a port's answers are ignored is written to the
// system log, and the panel shows a plain banner for as long as it lasts.
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QListView;
class QPushButton;
class QWidget;

namespace orvane {

// The panel's controls under the names of the window's design. Both windows
// that show the panel carry them: MainBox on tab 3 and DebugBox.
struct DebugPanelControls {
    QListView* List_Debug = nullptr;
    std::array<QCheckBox*, 20> Check_Debug_Port{};
    QPushButton* Command_Debug_Clear = nullptr;
    QPushButton* Command_Debug_Save = nullptr;
    QCheckBox* Check_Debug_HexCode = nullptr;
    QCheckBox* Check_Debug_ShowLastRow = nullptr;
    QComboBox* Combo_Debug_Ports = nullptr;
    QComboBox* Combo_Debug_Message = nullptr;
    QPushButton* Command_Debug_Send = nullptr;
    QCheckBox* Check_Debug_IgnoreResponse = nullptr;
    // The banner shown while the chosen port's answers are ignored.
    QLabel* Label_Debug_Ignoring = nullptr;
};

// The captions that differ between the two windows: the floating window's
// are fixed texts, tab 3's come from the language file.
struct DebugPanelCaptions {
    QString clear;
    QString save;
    QString hexCode;
    QString showLastRow;
};

// Makes the panel's controls as children of parent: the debug list viewing
// the station's trace in a fixed-width font, the port boxes hidden until the
// trace names their ports, the message box editable. Each window places
// them itself.
DebugPanelControls MakeDebugPanelControls(QWidget* parent, const DebugPanelCaptions& captions);

// Where one window puts the controls under its debug list (twips): left and
// width of each control of the button row, and the heights.
struct DebugPanelGeometry {
    struct Place {
        double left, width;
    };
    Place clear, save, hex, lastRow, ports, message, send, ignore;
    double portBoxHeight, buttonHeight, checkHeight, comboHeight;
};

// Extended mode and the two countdowns (ms) of one window.
struct DebugPanelTimes {
    bool* extendedMode = nullptr;
    int32_t* panelTimeout = nullptr;
    int32_t* ignoreResponseTime = nullptr;
};

class DebugPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t ExtendedModeTimeoutMs = 600000;
    static constexpr int32_t IgnoreResponseTimeMs = 30000;
    static constexpr int MessageHistorySize = 20;

    // window: the window that shows the controls, disabled while a question
    // of the panel is open. mainWindow: the main window's panel, which also
    // keeps a message history (Enter sends) and copies lines with Ctrl+C /
    // Ctrl+Insert. recompute runs the window's CalcVisibility.
    DebugPanel(QWidget* window, const DebugPanelControls& controls, const DebugPanelTimes& times, bool mainWindow,
               std::function<void()> recompute, QObject* parent = nullptr);

    const DebugPanelControls& controls() const { return m_c; }

    // Makes this panel the one in use: its boxes take the filters' captions
    // and ticks and the display boxes' states, its port list the ports.
    void TakeOverTrace();
    bool inUse() const { return m_inUse; }

    void Command_Debug_Send_Click();
    void Command_Debug_Clear_Click();
    void Command_Debug_Save_Click();
    void Check_Debug_IgnoreResponse_Click();
    // Ctrl (alone) and a double click: the extended mode on or off.
    void ToggleExtendedMode(int shift);
    // Keys of the main window's message box and list; true when consumed.
    bool Combo_Debug_Message_KeyDown(int keyCode);
    bool List_Debug_KeyDown(int keyCode, int shift);
    // One tick of the window's countdowns (the floating window's own timer;
    // the main window's run in the station's fast timer).
    void CountDown(int32_t intervalMs);

    // The ignore box follows the ports' view of it, which the station's fast
    // timer unticks when the main window's countdowns end.
    void FollowPortControls();
    // After any change of the ignore box, the extended mode or the chosen
    // port and message: the ports' view, the banner and the log follow.
    void SyncIgnoreState();
    // The window has laid the list out anew over its whole place; the banner
    // takes its share of it again.
    void ListLaidOut();
    // With the list placed by the window: one row of port boxes under it,
    // each wide enough for the longest port name unless the row would not
    // fit, the button row under the boxes (check boxes centred on it), and
    // then ListLaidOut. With ownsRowLength the trace's rows are cut to the
    // characters across the list.
    void LayOutBelowList(const DebugPanelGeometry& g, bool ownsRowLength);
    // Extended mode as the controls show it.
    bool extendedMode() const { return *m_t.extendedMode; }
    bool ignoring() const { return m_ignoring; }

private:
    void mirrorToPorts();
    void armPanelTimeout();

    QWidget* m_window;
    DebugPanelControls m_c;
    DebugPanelTimes m_t;
    bool m_mainWindow;
    std::function<void()> m_recompute;
    bool m_inUse = false;
    bool m_ignoring = false;
    std::string m_ignoredPort;
    int m_bannerSpace = 0;  // pixels of the list's place the banner takes
};

} // namespace orvane
