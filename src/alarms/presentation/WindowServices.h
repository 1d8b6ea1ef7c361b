#pragma once
// What the alarm processing asks of the windows when a new alarm arrives:
// bring the main window forward, open the comment and map windows, show the
// alarm picture window, refresh the toolbar after a sound request, beep.
//
// The widget layer implements this interface and installs it with
// SetWindowServices. Without one (headless service mode, tests) the default
// records every request instead of showing anything, so the requests can be
// checked.
//
// The parameter block of the detail windows lives here too: an opener fills
// it just before it asks for a window, and the window reads it once, at the
// start of its load. The translation name of the block is the station's
// CurrentTranslationName (the main window's selection shares it).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class cAlarm;

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // A minimized main window goes back to its normal state; then the window
    // is shown, given the focus and brought in front of all other windows
    // without staying on top. Failures are ignored.
    virtual void RaiseMainWindow() = 0;
    // Opens the comment window of CurrentAlarm, or brings an open one for
    // the same object back; Mode True opens it with a new-comment box.
    virtual void OpenCommentBox(bool Mode) = 0;
    // Opens the map window of CurrentMapName, or brings an open one back;
    // nothing when CurrentMapName is empty.
    virtual void OpenMapBox() = 0;
    // Shows the one alarm picture window without blocking (its pictures are
    // chosen by CurrentAlarmFollowedBySpeech when it loads), gives it this
    // caption and keeps it top-most. Failures are ignored.
    virtual void ShowAlarmPicture(const std::string& Caption) = 0;
    // Recomputes the enabled state of the toolbar buttons (among them the
    // sound-stop button after a change of AlarmSoundState).
    virtual void CalcToolBar() = 0;
    // One system beep.
    virtual void Beep() = 0;
    // Rebuilds the main window's title (the station network's state shows
    // in it); nothing while there is no main window.
    virtual void UpdateMainCaption() {}

    // Parameter block of the detail windows.
    std::shared_ptr<cAlarm> CurrentAlarm;   // none for an object window
    std::string CurrentIDCode;
    std::string CurrentCommentKey;          // translation name "/" ID code
    std::string CurrentTypeCode;
    std::string CurrentMapName;             // map file "/" X "/" Y
    std::string CurrentCommentTitle;        // caption of a map window
    int16_t CurrentListView = -1;           // AlarmList the window came from, -1 none
    std::string CurrentListItem;            // key of that list's row, "" none
    bool CurrentAlarmFollowedBySpeech = false;

    // Fills the block for an alarm shown from an alarm list (list 0 the
    // unacknowledged, 1 the acknowledged alarms) with its row key, and sets
    // the station's CurrentTranslationName to the alarm's translation. The
    // type code is taken only when ViewTypeCodeInfo is set.
    void SetBlockForAlarm(const std::shared_ptr<cAlarm>& alarm, int16_t listView, const std::string& listItem);
    // Fills the block for an object of a translation (no alarm, no list).
    void SetBlockForObject(const std::string& translationName, const std::string& idCode,
                           const std::string& mapName);
};

// Headless: every request becomes one entry, with the parameter block as it
// stood when the request came (the most recent requests are kept).
class RecordingWindowServices : public WindowServices {
public:
    struct Request {
        std::string What;      // "RaiseMainWindow", "OpenCommentBox", "OpenMapBox",
                               // "ShowAlarmPicture", "CalcToolBar", "Beep",
                               // "UpdateMainCaption"
        std::string Argument;  // Mode as "-1"/"0", the picture caption, else ""
        std::shared_ptr<cAlarm> Alarm;
        std::string MapName;
        bool FollowedBySpeech = false;
    };

    void RaiseMainWindow() override { record("RaiseMainWindow", {}); }
    void OpenCommentBox(bool Mode) override { record("OpenCommentBox", Mode ? "-1" : "0"); }
    void OpenMapBox() override { record("OpenMapBox", {}); }
    void ShowAlarmPicture(const std::string& Caption) override { record("ShowAlarmPicture", Caption); }
    void CalcToolBar() override { record("CalcToolBar", {}); }
    void Beep() override { record("Beep", {}); }
    void UpdateMainCaption() override { record("UpdateMainCaption", {}); }

    // The names of the requests in order, e.g. {"RaiseMainWindow", "Beep"}.
    std::vector<std::string> Names() const;
    void Clear() { Requests.clear(); }

    std::vector<Request> Requests;

private:
    void record(const char* what, std::string argument);
};

// The installed window services; a process-wide recording instance when none
// is installed.
WindowServices& windowServices();
// Installs the widget layer's implementation; nullptr goes back to a fresh
// recording instance.
void SetWindowServices(std::shared_ptr<WindowServices> services);
// The recording instance in use, or nullptr when the widget layer's is.
RecordingWindowServices* recordedWindowRequests();

} // namespace orvane
