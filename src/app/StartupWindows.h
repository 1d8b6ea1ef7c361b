#pragma once
// What the start and the end of the station ask of windows: the standard
// message box and Yes/No question, the language chooser, the start-up
// progress window, the main window's first state and the tray icon. The
// widget layer implements it for a desktop (mainwindow/StartupDialogs.h); a
// headless station (service, no display) uses HeadlessStartupWindows, where
// every message becomes a log line and nothing waits for an answer.
#include "app/ServiceLog.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane {

// Icons of ShowMessage.
constexpr int MessageIconNone = 0;
constexpr int MessageIconCritical = 16;
constexpr int MessageIconExclamation = 48;

// The syslog priority of a message shown with the icon.
constexpr ServiceLogLevel ServiceLogLevelOfIcon(int Icon)
{
    return Icon == MessageIconCritical      ? ServiceLogLevel::Error
           : Icon == MessageIconExclamation ? ServiceLogLevel::Warning
                                            : ServiceLogLevel::Information;
}

class StartupWindows {
public:
    virtual ~StartupWindows() = default;

    // True when an operator can answer questions.
    virtual bool Interactive() const = 0;
    // The standard message box with an OK button; returns once it is closed.
    virtual void ShowMessage(const std::string& Text, int Icon) = 0;
    // Yes/No with the question icon; true for Yes. Other events are handled
    // while it waits.
    virtual bool AskYesNo(const std::string& Text) = 0;
    // Takes an open AskYesNo question away (answered No).
    virtual void DismissQuestion() {}
    // Sends away every window that waits for an answer in an event loop of
    // its own (a modal dialog, a message box, an open menu), as Cancel would;
    // true when there was one.
    virtual bool DismissWaitingWindows() { return false; }
    // The language chooser, modal: on OK with a choice it stores the
    // language number (SaveLanguageChoice); returns when it is closed.
    virtual void ChooseLanguage() = 0;

    // The start-up progress window: a non-empty Caption becomes its title
    // ("Orvane - " + Caption), a Progress of 0 or more its bar (per cent).
    virtual void ShowStartupInfo(const std::string& Caption, float Progress) = 0;
    virtual void CloseStartupInfo() = 0;
    virtual void SetBusyCursor(bool Busy) = 0;

    // The main window's first state (window switches, the Edit and
    // Simulate menus, the tray icon); shown once the start has returned.
    virtual void ApplyWindowSwitches(bool TopMost, bool Maximize, bool Minimize) = 0;
    virtual void ShowTrayIcon(const std::string& ToolTip) = 0;
    virtual void ShowMainWindow() = 0;
    virtual void HideMainWindow() = 0;
    // The floating system-log window is shown (and the floating debug
    // window made) when the settings ask for them; called once their two
    // keys are read.
    virtual void LoadFloatingWindows() {}
    // Closes every window of the program but the main window and the
    // floating windows (shut-down).
    virtual void CloseOtherWindows() = 0;
    // Shut-down: the main window's position and size go to the registry,
    // the lists' column widths to the settings file.
    virtual void SaveMainWindowPosition() {}
    virtual void SaveListColumnWidths() {}
    // Shut-down, last: the floating windows close for good (and store
    // their positions).
    virtual void CloseFloatingWindows() {}
    // The main window stops taking input (shut-down).
    virtual void DisableMainWindow() = 0;

    // Text measures of the main window's font, in twips.
    virtual double TextHeightTwips() const = 0;
    virtual double CharWidthTwips() const = 0;

    // The operator closed the main window: start the ordered end.
    std::function<void()> OnMainWindowClose;
    // The desktop's session ends (log-off or shut-down): the ordered end
    // for that reason, without asking.
    std::function<void()> OnSessionEnd;
};

// A station without windows. Messages go to standard error, and as a
// service to syslog; questions are answered No.
class HeadlessStartupWindows : public StartupWindows {
public:
    explicit HeadlessStartupWindows(bool Service) : m_service(Service) {}
    bool Interactive() const override { return false; }
    void ShowMessage(const std::string& Text, int Icon) override;
    bool AskYesNo(const std::string& Text) override;
    void ChooseLanguage() override {}
    void ShowStartupInfo(const std::string&, float) override {}
    void CloseStartupInfo() override {}
    void SetBusyCursor(bool) override {}
    void ApplyWindowSwitches(bool, bool, bool) override {}
    void ShowTrayIcon(const std::string&) override {}
    void ShowMainWindow() override {}
    void HideMainWindow() override {}
    void CloseOtherWindows() override {}
    void DisableMainWindow() override {}
    // One line of a 10-point font at 15 twips per pixel.
    double TextHeightTwips() const override { return 195; }
    double CharWidthTwips() const override { return 105; }

private:
    bool m_service;
};

} // namespace orvane
