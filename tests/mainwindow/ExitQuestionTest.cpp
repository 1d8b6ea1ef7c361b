// Closing the main window: the exit question in the desktop's standard
// message box, answered by the operator; No keeps the station running with
// its ports open, Yes ends it in order. Who is not asked: the system's own
// shut-down, a client, a service, a station whose network link failed, and a
// start that was aborted.
#include "MainWindowFixture.h"

#include "app/Shutdown.h"
#include "app/StartupWindows.h"
#include "editors/CodeEntryForm.h"
#include "editors/Openers.h"
#include "editors/TranslationTableEditor.h"
#include "foundation/Settings.h"
#include "mainwindow/StartupDialogs.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <ostream>

namespace orvane::test {
namespace {

const char* const Columns = "[ListView_UnAcked]\r\nColumns=DATE\r\n[ListView_Acked]\r\nColumns=DATE\r\n";

class ExitQuestion : public MainWindowFixture {
public:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        windows = CreateWidgetStartupWindows();
        SetShutdownWindows(windows.get());
    }
    void TearDown() override
    {
        SetShutdownWindows(nullptr);
        for (auto& p : s().PortCollection)
            p->ClosePort();
        s().PortCollection.clear();
        s().PortControlArrays.reset();
        box.reset();
        windows.reset();
        MainWindowFixture::TearDown();
        // An end told the application to quit outside its own loop; until
        // that loop has run once more every later modal window of this test
        // program would close at once, unseen.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    // A receiver port listening on loopback.
    SocketControl* listeningPort()
    {
        const int32_t number = FreeTcpPort();
        dir.write("Settings/PortListen.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\n"
                                             "PortNumber=" + std::to_string(number) + "\r\nMessageFormat=2\r\n");
        auto port = std::make_shared<cPort>();
        if (!port->InitializePort("PortListen"))
            return nullptr;
        s().PortCollection.push_back(port);
        port->OpenPort();
        SocketControl* listener = portControls().listener(port->m_CommObjectIndex);
        return listener && listener->State() == SocketControl::sckListening ? listener : nullptr;
    }

    // The next question of the standard message box is answered with this
    // button; its text is kept. Optionally something else happens first.
    void answerQuestion(QMessageBox::StandardButton answer, std::function<void()> meanwhile = {})
    {
        repeatUntilDone(scripted, 5, [this, answer, meanwhile] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* question = qobject_cast<QMessageBox*>(w);
                if (!question || !question->isVisible())
                    continue;
                asked.push_back(question->text().toStdString());
                if (meanwhile)
                    meanwhile();
                else
                    question->button(answer)->click();
                return true;
            }
            return false;
        });
    }

    std::string log() const { return systemLogText(dir.path()); }

    std::unique_ptr<StartupWindows> windows;
    std::vector<std::string> asked;
};

TEST_F(ExitQuestion, NoKeepsTheStationRunningAndYesEndsItInOrder)
{
    settings(Columns);
    SocketControl* listener = listeningPort();
    ASSERT_NE(listener, nullptr);
    MainBox& w = window();
    w.OnClose = [] { EndStation(UnloadByOperator, true); };

    answerQuestion(QMessageBox::No);
    w.Menu_Exit->trigger();
    ASSERT_EQ(asked, std::vector<std::string>{"End Orvane? Alarms are no longer received while it is not running."});
    EXPECT_FALSE(s().ShuttingDown);
    EXPECT_EQ(listener->State(), SocketControl::sckListening) << "the ports stay open";
    EXPECT_EQ(log().find("Orvane stopped"), std::string::npos) << "nothing is logged";
    EXPECT_TRUE(w.isVisible());

    answerQuestion(QMessageBox::Yes);
    w.close();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(s().ShuttingDown);
    EXPECT_EQ(listener->State(), SocketControl::sckClosed);
    const std::string text = log();
    const size_t stopped = text.find(";Orvane stopped\r\n");
    ASSERT_NE(stopped, std::string::npos) << text;
    EXPECT_NE(text.find(std::string(60, '-'), stopped), std::string::npos) << "then the separator";
    // The unload followed: the view settings are written back.
    EXPECT_EQ(ReadIniString("General", "ShowSysLog", "unset", ""), "0");
}

TEST_F(ExitQuestion, AStopWhileTheQuestionIsOpenEndsTheStationAnyway)
{
    settings(Columns);
    MainBox& w = window();
    w.OnClose = [] { EndStation(UnloadByOperator, true); };
    // A service stop or a signal arrives while the operator still reads.
    answerQuestion(QMessageBox::No, [] { EndStation(UnloadByProgram); });
    w.close();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(s().ShuttingDown);
    EXPECT_NE(log().find(";Orvane stopped\r\n"), std::string::npos);
}

// A service stop while the operator has a table editor's entry form open:
// the form goes as Cancel would, then the station ends in order. Before, the
// end took the editor away while its form still waited, which freed the
// form twice.
TEST_F(ExitQuestion, AStopWhileAnEntryFormIsOpenSendsItAwayAndEndsInOrder)
{
    settings(Columns);
    dir.write("Settings/Bank.IDCode", "FORMAT=1,4,5,1,6,2\r\n1234;Bank branch;15;;;;C7;1;0;;;\r\n");
    window();
    OpenTranslationTableEditor("Bank", 0);
    ASSERT_EQ(OpenTranslationEditors().size(), 1u);
    QPointer<TranslationTableEditor> editor = OpenTranslationEditors().front();
    editor->selectRow(0);

    // The main event loop; the entry form waits in a loop of its own, and
    // the stop arrives while it does.
    QEventLoop mainLoop;
    bool formWasOpen = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            formWasOpen = qobject_cast<CodeEntryForm*>(QApplication::activeModalWidget()) != nullptr;
            EndStation(UnloadByProgram);
        });
        editor->Command_Edit_Click();
    });
    QTimer::singleShot(PatientMs, &mainLoop, [&] { mainLoop.exit(-1); });
    EXPECT_EQ(mainLoop.exec(), 0) << "the end told the event loop to end";

    EXPECT_TRUE(formWasOpen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(s().ShuttingDown);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull()) << "the editor closed with the end";
    EXPECT_NE(log().find(";Orvane stopped\r\n"), std::string::npos);
}

struct SilentCase {
    const char* name;
    int16_t mode;
    bool client, service, disconnected, aborted;
    const char* logged;  // "" when nothing is logged
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class ClosingWithoutQuestion : public ExitQuestion, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(ClosingWithoutQuestion, EndsWithoutAsking)
{
    const SilentCase& c = GetParam();
    s().IsNetworkClient = c.client;
    s().RunningAsService = c.service;
    s().NetworkDisconnected = c.disconnected;
    s().StartupAborted = c.aborted;
    MakeDir(dir.path() + "LogFiles_Client");
    settings(Columns);
    window();
    answerQuestion(QMessageBox::No);
    EndStation(c.mode, true);
    pumpUntil([] { return false; }, 30);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(s().ShuttingDown, !c.aborted);
    const std::string text = systemLogText(dir.path(), c.client ? "LogFiles_Client" : "LogFiles");
    if (*c.logged)
        EXPECT_NE(text.find(std::string(";") + c.logged + "\r\n"), std::string::npos) << text;
    else
        EXPECT_EQ(text.find("Orvane stopped"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ClosingWithoutQuestion,
    ::testing::Values(
        SilentCase{"SystemShutsDown", UnloadBySystem, false, false, false, false,
                   "Orvane stopped because the system is shutting down"},
        SilentCase{"NetworkClient", UnloadByOperator, true, false, false, false, "Orvane stopped"},
        SilentCase{"Service", UnloadByProgram, false, true, false, false, "Orvane stopped"},
        SilentCase{"NetworkLinkFailed", UnloadByOperator, false, false, true, false, "Orvane stopped"},
        SilentCase{"AbortedStart", UnloadByOperator, false, false, false, true, ""}),
    [](const ::testing::TestParamInfo<SilentCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
