#pragma once
// A station on a temporary data folder with both alarm lists, the English
// language file, a clock the test sets, the desktop's window services and an
// own message box that answers as the test tells it. Windows opened by a test
// are closed and deleted at its end.
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "alarms/presentation/WindowServices.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "foundation/MessageBox.h"
#include "lists/AlarmListModel.h"
#include "lists/AlarmListViews.h"
#include "network/StationFiles.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "windows/DetailWindows.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

// The own message box: records each question and answers it at once.
class AnsweringMessageBox : public MessageBoxPresenter {
public:
    int open(const std::string& text, int32_t buttons, std::function<void(int32_t)> answer) override
    {
        Asked.push_back(text);
        answer(Answer);
        return int(Asked.size()) - 1;
    }
    void close(int) override {}
    int32_t Answer = AnswerYes;
    std::vector<std::string> Asked;
};

// Run on a desktop (xvfb-run, QT_QPA_PLATFORM=xcb) with ORVANE_SCREENSHOTS
// naming a folder, a test leaves there a picture of the screen showing the
// window it works with.
inline void screenshotIfAsked(QWidget& window, const char* name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    window.show();
    window.raise();
    pumpUntil([] { return false; }, 500);
    if (QScreen* screen = window.screen())
        screen->grabWindow(0).save(folder + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
}

class WindowsFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        // Regional dates year-month-day, times with seconds.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        MakeDir(dir.path() + "Data/Events");
        MakeDir(dir.path() + "Settings");
        MakeDir(dir.path() + "LogFiles");
        st = std::make_unique<ScopedStation>(dir.path(), sourceDir() + "resources/");
        s().Language->loadFile(sourceDir() + "resources/OX_Lang.001");
        InstallAlarmListViews(s());
        services = std::make_shared<DetailWindowServices>();
        SetWindowServices(services);
        SetStationFiles(nullptr);
        messageBox = std::make_shared<AnsweringMessageBox>();
        s().MessageBoxWindow = messageBox;
        setNow(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 2)));
    }
    void TearDown() override
    {
        qDeleteAll(scripted.children());
        UnloadAllDetailWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetWindowServices(nullptr);
        SetStationFiles(nullptr);
        st.reset();
        ClearClockForTests();
        QLocale::setDefault(QLocale::c());
    }

    Station& s() { return st->get(); }

    void setNow(const QDateTime& t)
    {
        now = t;
        SetClockForTests([this] { return now; });
    }

    // An alarm of object <translation>/<idCode>, shown in its list and held
    // by the station like a received one.
    std::shared_ptr<cAlarm> alarm(int32_t filePointer, const std::string& idCode = "1234", int16_t status = New,
                                  const std::string& translation = "Central")
    {
        auto a = std::make_shared<cAlarm>();
        a->m_FilePointer = filePointer;
        a->m_TimeStamp = DateSerial(2024, 3, 1) + TimeSerial(10, 14, 55);
        a->m_ArrivedTime = a->m_TimeStamp;
        a->m_AlarmCode = "E130";
        a->m_AlarmCodeToStore = "E130";
        a->m_ProtocolType = "Contact ID";
        a->m_TranslatedPrio = "3";
        a->m_TypeCode = "17";
        a->m_TranslatedTypeCode = "Fire alarm";
        a->m_IdCode = idCode;
        a->m_TranslatedIDCode = "Warehouse " + idCode;
        a->m_TranslationFile = translation;
        a->m_TranslatedMapName = "plan.png/120/45";
        a->m_Status = status;
        s().AlarmCollection.push_back(a);
        alarmViews().ShowAlarmInList("", a, false, false);
        return a;
    }

    // The parameter block for an alarm row, then the comment window.
    CommentBox* openAlarmWindow(const std::shared_ptr<cAlarm>& a)
    {
        services->SetBlockForAlarm(a, a->m_Status == Closed ? 1 : 0, a->m_ListItem);
        OpenCommentBox(true);
        return lastCommentBox();
    }
    CommentBox* lastCommentBox()
    {
        const auto all = OpenCommentBoxes().windows();
        return all.empty() ? nullptr : all.back();
    }

    // Answers the next standard message box (a modal QMessageBox) with the
    // button; the text it showed lands in *shown.
    void answerNextStandardQuestion(QMessageBox::StandardButton button, std::string* shown = nullptr)
    {
        repeatUntilDone(scripted, 10, [button, shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return false;
            if (shown)
                *shown = box->text().toStdString();
            box->button(button)->click();
            return true;
        });
    }

    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    std::shared_ptr<DetailWindowServices> services;
    std::shared_ptr<AnsweringMessageBox> messageBox;
    QDateTime now;
    // Owns what the test scripted to happen later (repeatUntilDone).
    QObject scripted;
};

} // namespace orvane::test
