#pragma once
// The openers of the detail windows and the collections of open windows.
//
// The comment and map windows read the parameter block of windowServices()
// (CurrentAlarm, CurrentCommentKey, CurrentMapName, ...) and the station's
// CurrentTranslationName; an opener fills them (WindowServices::
// SetBlockForAlarm / SetBlockForObject, or field by field) and then calls:
//
//   OpenCommentBox(AlarmMode)   comment window of the block's object, or the
//                               open one brought back (AlarmMode: with a
//                               new-comment box)
//   OpenMapBox()                map window of CurrentMapName, or the open one
//   ShowAlarmPicture(Caption)   the one alarm picture window
//   OpenDynamicForm(File, Layout)  object-information form of a data file
//   ShowLoggingPeriod()         the modal service period picker, with
//                               servicePeriodHandOver() in both directions
//   maps menu: see windows/MapsMenu.h
//
// DetailWindowServices is the WindowServices a desktop station installs: it
// serves the requests of the alarm processing with these openers.
#include "alarms/presentation/WindowServices.h"
#include "platform/OleDate.h"
#include "windows/AlarmPicture.h"
#include "windows/CommentBox.h"
#include "windows/DynamicForm.h"
#include "windows/MapBox.h"

#include <QPointer>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace orvane {

// Open windows of one kind, in the order they joined, each with its number
// (the key "K" & number of its collection).
template <class W>
class OpenWindows {
public:
    void add(int32_t index, W* window) { m_windows.emplace_back(index, window); }
    void remove(int32_t index)
    {
        std::erase_if(m_windows, [index](const auto& p) { return p.first == index; });
    }
    int count() const
    {
        int n = 0;
        for (const auto& p : m_windows)
            if (p.second)
                ++n;
        return n;
    }
    std::vector<W*> windows() const
    {
        std::vector<W*> out;
        for (const auto& p : m_windows)
            if (p.second)
                out.push_back(p.second.data());
        return out;
    }

private:
    std::vector<std::pair<int32_t, QPointer<W>>> m_windows;
};

OpenWindows<CommentBox>& OpenCommentBoxes();
OpenWindows<MapBox>& OpenMapBoxes();
OpenWindows<DynamicForm>& OpenDynamicForms();
// The running number of comment, map and text-editor windows (only grows).
int32_t& OpenWindowCounter();
// The running number of object-information forms (only grows).
int32_t& DynamicFormCounter();
// The alarm picture window while it is open.
AlarmPicture* OpenAlarmPicture();

void OpenCommentBox(bool AlarmMode);
void OpenMapBox();
void ShowAlarmPicture(const std::string& Caption);
void OpenDynamicForm(const std::string& DataFile, const std::string& LayoutName);

// The object-information form of an object: its file
// Information\<translation>\<ID code>.TXT (names checked as path
// components; a client asks its server to make the folder first). A form
// whose file could not be read does not open (the operator is told).
void OpenObjectInformationForm(const std::string& TranslationName, const std::string& IdCode);

// Starts an outside program (such as the EditApp editor) on a file. The file
// is handed over as one argument, never through a shell; a failure to start
// is logged as one line (category 3, language text 1020, the program and the
// reason, then Afterwards: what the caller does instead, if anything).
bool StartOutsideEditor(const std::string& Program, const std::string& File, std::string_view Afterwards = {});

// What the service period picker takes and gives.
struct ServicePeriodHandOver {
    VbDate BeginEdit = 0;
    VbDate EndEdit = 0;
    bool Ok = false;
};
ServicePeriodHandOver& servicePeriodHandOver();
// Shows the picker modal for BeginEdit .. EndEdit; true (and the two dates
// changed) when the operator confirmed a period with OK.
bool ShowLoggingPeriod();

// Closes every open detail window (shut-down), each through its own closing.
void UnloadAllDetailWindows();

// The language text of the Yes/No question before a file that changed since
// it was loaded is written over; true for Yes.
bool AskOverwriteChangedFile(QWidget* Parent);

// Tells the operator (the station's own message box) and the system log
// (category 3) that a window did not open because a file (relative to the
// data folder) could not be read, on a client could not be fetched from the
// server (language texts 1442, 1441).
void ReportFileNotRead(const std::string& Path);
// The same for a file that could not be written, on a client could not be
// sent to the server; the window stays open with the text (1440, 1443).
void ReportFileNotWritten(const std::string& Path);

class DetailWindowServices : public WindowServices {
public:
    void RaiseMainWindow() override;
    void OpenCommentBox(bool Mode) override { orvane::OpenCommentBox(Mode); }
    void OpenMapBox() override { orvane::OpenMapBox(); }
    void ShowAlarmPicture(const std::string& Caption) override { orvane::ShowAlarmPicture(Caption); }
    void CalcToolBar() override {}
    void Beep() override;
};

} // namespace orvane
