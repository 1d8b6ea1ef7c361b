#pragma once
// The main window with the station's own message boxes, alarms stored as
// files in the temporary data folder, and the operator's answers given by
// clicking the buttons of the box that asks.
#include "MainWindowFixture.h"

#include "alarms/AlarmFiles.h"
#include "mainwindow/MessageBoxWindow.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"

#include <QPushButton>
#include <QLineEdit>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class OperatorFixture : public MainWindowFixture {
public:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        MakeDir(dir.path() + "Data");
        MakeDir(dir.path() + "Data/Events");
        s().MessageBoxWindow = presenter;
    }
    void TearDown() override
    {
        s().MessageBoxWindow.reset();
        presenter.reset();
        MainWindowFixture::TearDown();
    }

    // An alarm as the intake leaves it: in the collection, in its list and
    // stored in its file.
    std::shared_ptr<cAlarm> stored(int32_t filePointer, VbDate when, const std::string& prio = "1",
                                   int16_t status = New)
    {
        auto a = alarm(filePointer, when, prio, status);
        a->m_ArrivedTime = when;
        a->UpdateToDisk(OLDEVENT);
        return a;
    }

    // The alarm as its file holds it now; none when the file is gone.
    std::unique_ptr<cAlarm> fromFile(int32_t filePointer) const
    {
        std::string bytes;
        if (!ReadWholeFile(EventFilePath(filePointer), bytes))
            return nullptr;
        auto a = std::make_unique<cAlarm>();
        if (a->ReadFromDisk(bytes, 1) == 0)
            return nullptr;
        return a;
    }

    // The next question the station asks is answered with this button
    // (AnswerYes or AnswerNo) as soon as its box is on the screen; its text
    // is kept in asked. The window that asks is disabled meanwhile, which
    // disabledWhileAsked records.
    void answerNext(int32_t answer)
    {
        repeatUntilDone(scripted, 5, [this, answer] {
            for (const auto& [n, b] : presenter->boxes()) {
                if (!b->isVisible())
                    continue;
                asked.push_back(toCp1252(b->Text_MsgBox->text()));
                disabledWhileAsked.push_back(box && !box->isEnabled());
                (answer == AnswerYes ? b->Command_OkYes : b->Command_No)->click();
                return true;
            }
            return false;
        });
    }

    // The rows' keys of a list, top to bottom, joined by ",".
    static std::string keys(const AlarmListModel& list)
    {
        std::string out;
        for (int r = 0; r < list.rows(); ++r)
            out += (r ? "," : "") + list.key(r);
        return out;
    }

    // Selects exactly these rows of a list view, as a Ctrl+click each would.
    static void select(AlarmListView* view, const std::vector<std::string>& rowKeys)
    {
        view->clearSelection();
        for (const std::string& k : rowKeys) {
            const int row = view->alarmModel()->findRow(k);
            view->selectionModel()->select(view->alarmModel()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    std::shared_ptr<WidgetMessageBoxPresenter> presenter = std::make_shared<WidgetMessageBoxPresenter>();
    std::vector<std::string> asked;
    std::vector<bool> disabledWhileAsked;
};

} // namespace orvane::test
