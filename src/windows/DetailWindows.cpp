/*
 * Opens the detail windows and keeps track of those that are open. The comment, map and
 * object-information openers first search their collection for a window on the same subject and
 * bring it back; otherwise they create one, load it, show it, give it a running number and add it
 * under that number. Collections, counters and the period hand-over are function-level statics, so
 * callers share one instance of each. The remaining functions start an outside program, report
 * file trouble and bring the main window forward.
 */
#include "windows/DetailWindows.h"

#include "alarms/cAlarm.h"
#include "alarms/translation/ObjectTexts.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "foundation/Station.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "windows/AlarmPicture.h"
#include "windows/CommentBox.h"
#include "windows/DynamicForm.h"
#include "windows/LoggingPeriod.h"
#include "windows/MapBox.h"
#include "widgetsupport/FormPosition.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

namespace orvane {

namespace {

// A QPointer turns null when its window is deleted, so a closed and deleted picture window is seen
// as absent and the next request builds a new one.
QPointer<AlarmPicture>& alarmPicture()
{
    static QPointer<AlarmPicture> window;
    return window;
}

} // namespace

OpenWindows<CommentBox>& OpenCommentBoxes()
{
    static OpenWindows<CommentBox> windows;
    return windows;
}

OpenWindows<MapBox>& OpenMapBoxes()
{
    static OpenWindows<MapBox> windows;
    return windows;
}

OpenWindows<DynamicForm>& OpenDynamicForms()
{
    static OpenWindows<DynamicForm> windows;
    return windows;
}

int32_t& OpenWindowCounter()
{
    static int32_t counter = 0;
    return counter;
}

int32_t& DynamicFormCounter()
{
    static int32_t counter = 0;
    return counter;
}

AlarmPicture* OpenAlarmPicture()
{
    return alarmPicture().data();
}

ServicePeriodHandOver& servicePeriodHandOver()
{
    static ServicePeriodHandOver handOver;
    return handOver;
}

void OpenCommentBox(bool AlarmMode)
{
    const Station& s = station();
    if (s.CurrentTranslationName.empty())
        return;
    const WindowServices& block = windowServices();
    // The alarm takes precedence: its translation file and ID code form the key as "file/ID". The
    // block's own comment key counts only when no alarm is set.
    const std::string key = block.CurrentAlarm
                                ? block.CurrentAlarm->m_TranslationFile + "/" + block.CurrentAlarm->m_IdCode
                                : block.CurrentCommentKey;
    for (CommentBox* box : OpenCommentBoxes().windows()) {
        if (!equalsNoCase(box->m_TranslationPointer, key) || !equalsNoCase(box->m_MapName, block.CurrentMapName))
            continue;
        // With type code information in view, windows for the same object but different type codes
        // are separate windows; without it the type code is ignored and the open box is reused.
        if (s.ViewTypeCodeInfo && box->m_TypeCode != block.CurrentTypeCode)
            continue;
        // Clears only the minimised bit, so a maximised window stays maximised. AlarmMode has no
        // effect on a box that is already open.
        box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
        box->show();
        return;
    }
    auto* box = new CommentBox;
    // The box joins the collection only after a successful load, so one that fails is never found
    // by a later search. It was never shown, so it is deleted here instead of through closing.
    if (!box->Load(AlarmMode)) {
        box->deleteLater();
        return;
    }
    box->show();
    // Comment boxes and map windows draw from the same counter, so the numbers within one
    // collection ascend but can have gaps.
    box->m_Index = OpenWindowCounter();
    OpenCommentBoxes().add(box->m_Index, box);
    ++OpenWindowCounter();
}

void OpenMapBox()
{
    const WindowServices& block = windowServices();
    if (block.CurrentMapName.empty())
        return;
    // The translation name is part of the identity, because maps of the same name can belong to
    // different translations.
    const std::string identity = station().CurrentTranslationName + "\\" + block.CurrentMapName;
    MapBox* window = nullptr;
    for (MapBox* box : OpenMapBoxes().windows()) {
        if (equalsNoCase(box->m_CompleteMapName, identity)) {
            window = box;
            break;
        }
    }
    if (!window) {
        window = new MapBox;
        window->Load();
        window->show();
        window->m_Index = OpenWindowCounter();
        OpenMapBoxes().add(window->m_Index, window);
        ++OpenWindowCounter();
    }
    ShowInFront(window);
}

void ShowAlarmPicture(const std::string& Caption)
{
    QPointer<AlarmPicture>& window = alarmPicture();
    if (!window) {
        window = new AlarmPicture;
        window->Load();
    }
    window->setWindowTitle(fromCp1252(Caption));
    // The pictures only show: the keyboard stays with the list (or window)
    // the operator works in.
    ShowInFrontKeepingKeyboard(window, true);
}

void OpenDynamicForm(const std::string& DataFile, const std::string& LayoutName)
{
    (void)LayoutName;  // the layout is always [ObjectInfoEditform]
    if (DataFile.empty())
        return;
    DynamicForm* form = nullptr;
    for (DynamicForm* f : OpenDynamicForms().windows()) {
        if (equalsNoCase(f->m_FileName, DataFile)) {
            form = f;
            break;
        }
    }
    if (!form) {
        form = new DynamicForm;
        // Load counts the open forms to choose the position, so the new form must not be in the
        // collection yet. Adding it first would make a lone form count itself as already open.
        if (!form->Load(DataFile)) {
            form->deleteLater();
            return;
        }
        form->show();
        // The number must be set before the form is added, since closeEvent removes the entry by
        // m_Index.
        form->m_Index = DynamicFormCounter();
        OpenDynamicForms().add(form->m_Index, form);
        ++DynamicFormCounter();
    }
    ShowInFront(form);
}

void OpenObjectInformationForm(const std::string& TranslationName, const std::string& IdCode)
{
    const auto names = ObjectFilesOf(TranslationName, IdCode);
    if (!names)
        return;
    StationFiles& files = stationFiles();
    if (files.IsRemote())
        files.MakeDir(names->InformationFolder);
    OpenDynamicForm(names->Information, "ObjectInfoEditform");
}

bool StartOutsideEditor(const std::string& Program, const std::string& File, std::string_view Afterwards)
{
    qint64 pid = 0;
    QProcess process;
    process.setProgram(fromCp1252(Program));
    process.setArguments({fromCp1252(File)});
    // Detached means the program runs on independently of the station. True tells only that it
    // started, not that the file was opened or edited.
    if (process.startDetached(&pid))
        return true;
    WriteLog(GetLanguageText(1020) + " '" + Program + "' (" + toCp1252(process.errorString()) + ")" +
                 std::string(Afterwards),
             LogWarning, LogKind::Station);
    return false;
}

bool ShowLoggingPeriod()
{
    // Cleared before the dialog runs, so closing it by Cancel, Esc or time-out leaves false. Only
    // onOk sets it.
    servicePeriodHandOver().Ok = false;
    LoggingPeriod dialog;
    dialog.exec();
    return servicePeriodHandOver().Ok;
}

void UnloadAllDetailWindows()
{
    // windows() returns a fresh list, so a window that removes itself from the collection while
    // closing does not disturb the loop.
    for (CommentBox* w : OpenCommentBoxes().windows())
        w->close();
    for (MapBox* w : OpenMapBoxes().windows())
        w->close();
    for (DynamicForm* w : OpenDynamicForms().windows())
        w->close();
    if (AlarmPicture* w = alarmPicture().data())
        w->close();
}

bool AskOverwriteChangedFile(QWidget* Parent)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Orvane"), fromCp1252(GetLanguageText(1080)),
                    QMessageBox::Yes | QMessageBox::No, Parent);
    box.setObjectName(QStringLiteral("FileChangedQuestion"));
    return ExecInFront(box) == QMessageBox::Yes;
}

namespace {

// Picks the remote text on a client and the local one otherwise, then gives the same sentence to
// the log and the message box. The log entry is written first, so it does not wait for the
// operator to answer the box.
void reportFile(int32_t remoteText, int32_t localText, const std::string& path)
{
    const std::string text =
        GetLanguageText(stationFiles().IsRemote() ? remoteText : localText) + " '" + LogSafe(NativePath(path)) + "'";
    WriteLog(text, LogWarning, LogKind::Station);
    ShowMessageBox(text, MessageBoxInformationIcon);
}

} // namespace

void ReportFileNotRead(const std::string& Path) { reportFile(1441, 1442, Path); }

void ReportFileNotWritten(const std::string& Path) { reportFile(1443, 1440, Path); }

void DetailWindowServices::RaiseMainWindow()
{
    // Restores a minimised window before raising and activating it; without a main window the
    // request does nothing.
    if (QWidget* w = MainWindowWidget()) {
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->raise();
        w->activateWindow();
    }
}

void DetailWindowServices::Beep()
{
    QApplication::beep();
}

} // namespace orvane
