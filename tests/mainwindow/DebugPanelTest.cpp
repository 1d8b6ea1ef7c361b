// The debug panel of the main window and the floating debug window: port
// filters and hexadecimal lines, the extended mode, a telegram sent through a
// real UDP port with its answers ignored for 30 seconds (logged and shown),
// saving, clearing, copying, the message history, and the floating window.
#include "OperatorFixture.h"

#include "alarms/intake/AppendAlarm.h"
#include "app/MainLoop.h"
#include "app/Registry.h"
#include "app/Timers.h"
#include "foundation/Log.h"
#include "foundation/Trace.h"
#include "lists/DebugListModel.h"
#include "mainwindow/DebugBox.h"
#include "mainwindow/DebugPanel.h"
#include "platform/VbValue.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "platform/files/ReadFile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>

namespace orvane::test {
namespace {

// Settings text that gives both alarm lists a single DATE column; it is written before the main
// window is created.
const char* const Columns = "[ListView_UnAcked]\r\nColumns=DATE\r\n[ListView_Acked]\r\nColumns=DATE\r\n";

// Base of the panel tests. The port under test connects as a client to server, peer is the test's
// end of that connection, and events collects the alarm codes that decoded telegrams lead to.
// Traffic can also be put into the list directly with DebugTrace or addRow, without a port.
class DebugPanelTest : public OperatorFixture {
public:
    void SetUp() override
    {
        OperatorFixture::SetUp();
        s().Menu_Show_Debug = true;
        s().DebugShown = true;
        // The caption has to equal the PortDescription that textPort() writes, since it decides
        // whether that port's lines are listed. "Other" has no port behind it and is used with
        // DebugTrace only.
        s().DebugList->filters()[0] = {"Text lines", true};
        s().DebugList->filters()[1] = {"Other", true};
        // Matches the two filters filled in above.
        s().DebugPortCount = 2;
        // The length of "Text lines", the longer of the two captions.
        s().LongestPortNameLength = 10;
        // Port 0 lets the system choose a free one; textPort() reads the number back and writes it
        // into the port's settings.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // An entry in events means that a telegram was decoded as far as an alarm, which is how
        // the tests tell "listed" from "decoded".
        SetAppendAlarmHookForTests([this](const AppendAlarmArgs& a) { events.push_back(a.DefaultAlarmCode); });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it has to be taken away before the fixture
        // goes.
        SetAppendAlarmHookForTests({});
        // The ports are closed while they are still held by the collection, and the controls they
        // read are released after them.
        for (auto& p : s().PortCollection)
            p->ClosePort();
        s().PortCollection.clear();
        s().PortControlArrays.reset();
        OperatorFixture::TearDown();
    }

    // A text-line port, a TCP client of the test's peer.
    cPort* textPort()
    {
        // Nothing is wrapped around the message, so the peer receives just the bytes that the
        // typed text stands for.
        dir.write("Settings/PortText.ini", "[General]\r\nPortType=TCPC\r\nPortSetting=127.0.0.1\r\nPortNumber=" +
                                               std::to_string(server.serverPort()) +
                                               "\r\nMessageFormat=2\r\nWrapWithSTXETX=0\r\nPortDescription=Text lines\r\n");
        auto port = std::make_shared<cPort>();
        if (!port->InitializePort("PortText"))
            return nullptr;
        s().PortCollection.push_back(port);
        // OpenPort is called again on each turn until it reports an open port. The server must
        // have the connection waiting as well, because nextPendingConnection gives null otherwise.
        const bool open = pumpUntil([&] { return port->OpenPort() && server.hasPendingConnections(); });
        EXPECT_TRUE(open) << systemLogText(dir.path());
        if (!open)
            return nullptr;
        peer.reset(server.nextPendingConnection());
        return port.get();
    }

    // The settings are written before the window is asked for, so that a window created by this
    // call starts with them. The debug tab is then brought to the front.
    MainBox& panelShown()
    {
        settings(Columns);
        MainBox& w = window();
        w.SSTab->setCurrentIndex(MainBox::TabDebug);
        return w;
    }

    // Aims at the middle of the tab, which therefore has to be visible. The modifiers can be
    // replaced, so a test can also try combinations that must have no effect.
    void ctrlDoubleClickTab(MainBox& w, int tab, Qt::KeyboardModifiers m = Qt::ControlModifier)
    {
        QTabBar* bar = w.SSTab->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, m, bar->tabRect(tab).center());
        QTest::mouseDClick(bar, Qt::LeftButton, m, bar->tabRect(tab).center());
    }

    // Gives copies of the rows, so a result stays as it was while more traffic is listed.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> rows;
        // s() cannot be called on a const object, hence the cast; the list is only read.
        const DebugListModel& list = *const_cast<DebugPanelTest*>(this)->s().DebugList;
        for (int r = 0; r < list.count(); ++r)
            rows.push_back(list.row(r));
        return rows;
    }

    // Collects until size bytes have come or the time is up. On a time-out it returns what there
    // is, so missing bytes show in the caller's comparison. With a short time it serves to show
    // that nothing was sent.
    QByteArray received(int size, int ms = PatientMs)
    {
        QByteArray data;
        pumpUntil(
            [&] {
                // TCP may deliver one message in several pieces, so the parts are added up.
                data += peer->readAll();
                return data.size() >= size;
            },
            ms);
        return data;
    }

    QTcpServer server;
    // Declared after server and so destroyed before it. The socket is a child of the QTcpServer,
    // which would otherwise delete it first and leave this pointer to delete it a second time.
    std::unique_ptr<QTcpSocket> peer;
    std::vector<std::string> events;
};

TEST_F(DebugPanelTest, ListsOnlyTickedPortsAndShowsBytesInHexOnRequest)
{
    MainBox& w = panelShown();
    // Byte 2 cannot be printed, so it is listed as its number in angle brackets: "ab" followed by
    // byte 2 becomes "ab<2>".
    DebugTrace("ab\x02", DirectionReceived, "Text lines");
    DebugTrace("zz", DirectionSent, "Other");
    ASSERT_EQ(listed().size(), 2u);
    EXPECT_NE(listed()[0].find(" <- ab<2>"), std::string::npos) << listed()[0];
    EXPECT_NE(listed()[1].find(" -> zz"), std::string::npos) << listed()[1];

    // Both filters start ticked, so one click switches this one off.
    QTest::mouseClick(w.Check_Debug_Port[1], Qt::LeftButton);
    ASSERT_FALSE(w.Check_Debug_Port[1]->isChecked());
    DebugTrace("yy", DirectionSent, "Other");
    EXPECT_EQ(listed().size(), 2u) << "an unticked port is not listed";

    QTest::mouseClick(w.Check_Debug_HexCode, Qt::LeftButton);
    DebugTrace("AB", DirectionReceived, "text LINES");
    ASSERT_EQ(listed().size(), 3u) << "captions compare ignoring case";
    // In hexadecimal mode each byte becomes two digits and a space: "A" is 41 and "B" is 42.
    EXPECT_NE(listed()[2].find(" <- 41 42 "), std::string::npos) << listed()[2];
}

TEST_F(DebugPanelTest, CtrlDoubleClickOnTheTabSwitchesTheSendingControls)
{
    MainBox& w = panelShown();
    // isVisibleTo tells whether the control would show if the window did, so the answer does not
    // depend on the window being on the screen.
    ASSERT_FALSE(w.Command_Debug_Send->isVisibleTo(&w));
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    EXPECT_TRUE(w.Command_Debug_Send->isVisibleTo(&w));
    EXPECT_TRUE(w.Combo_Debug_Ports->isVisibleTo(&w));
    EXPECT_TRUE(w.Combo_Debug_Message->isVisibleTo(&w));
    EXPECT_TRUE(w.Check_Debug_IgnoreResponse->isVisibleTo(&w));
    // In milliseconds: 600000 is ten minutes. Switching the mode off puts it back to 0.
    EXPECT_EQ(mainLoop().DebugPanelTimeout, 600000);
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    EXPECT_FALSE(w.Command_Debug_Send->isVisibleTo(&w));
    EXPECT_EQ(mainLoop().DebugPanelTimeout, 0);
    // Shift with Ctrl, or Ctrl on another tab, changes nothing.
    ctrlDoubleClickTab(w, MainBox::TabDebug, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(mainLoop().DebugExtendedMode);
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    ctrlDoubleClickTab(w, MainBox::TabUnacked);
    EXPECT_FALSE(mainLoop().DebugExtendedMode);
}

TEST_F(DebugPanelTest, SentTelegramsAnswersAreShownButNotDecodedForThirtySeconds)
{
    cPort* port = textPort();
    ASSERT_NE(port, nullptr);
    MainBox& w = panelShown();
    s().StartupComplete = true;
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    // The box offers the ports of the collection, not the filters: there are two filters but one
    // port.
    ASSERT_EQ(w.Combo_Debug_Ports->count(), 1);
    EXPECT_EQ(w.Combo_Debug_Ports->currentText(), "") << "no port is chosen at first";
    w.Combo_Debug_Ports->setCurrentIndex(0);
    // The entry is made of the port's number, the name of its settings and its description.
    EXPECT_EQ(w.Combo_Debug_Ports->currentText(), "1/PortText/Text lines");
    // Control bytes can be typed as a number in square brackets or as a name in angle brackets.
    // The text stands for five bytes: 02, "A", "B", "C" and 03.
    w.Combo_Debug_Message->setEditText("[2]ABC<ETX>");
    EXPECT_FALSE(w.Label_Debug_Ignoring->isVisible());
    QTest::mouseClick(w.Check_Debug_IgnoreResponse, Qt::LeftButton);
    ASSERT_TRUE(w.Check_Debug_IgnoreResponse->isChecked());
    EXPECT_TRUE(w.Label_Debug_Ignoring->isVisible()) << "the panel shows plainly that answers are ignored";
    EXPECT_TRUE(w.Label_Debug_Ignoring->text().contains("Text lines"));

    QTest::mouseClick(w.Command_Debug_Send, Qt::LeftButton);
    // The literal is written in two parts because A, B and C are hexadecimal digits and would
    // otherwise be read as part of the \x02 escape.
    EXPECT_EQ(received(5), QByteArray("\x02" "ABC\x03"));
    EXPECT_EQ(mainLoop().DebugIgnoreResponseTime, 30000);

    // The answer is listed, but no alarm comes of it.
    peer->write("4711001 Door forced\r\n");
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& r : listed())
            if (r.find("4711001") != std::string::npos)
                return true;
        return false;
    }));
    // The condition is never true, so this simply runs the event loop for 50 ms and gives an alarm
    // that comes late the chance to show up.
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(events.empty());

    // Thirty seconds of the fast timer end the ignoring.
    for (int i = 0; i < 300; ++i)
        Timer_Timer_Timer();
    // 300 calls used up the 30000 ms, so a call stands for 100 ms. The ten minutes of the extended
    // mode run on separately.
    EXPECT_FALSE(w.Check_Debug_IgnoreResponse->isChecked());
    EXPECT_FALSE(w.Label_Debug_Ignoring->isVisible());
    EXPECT_TRUE(mainLoop().DebugExtendedMode) << "the extended mode lasts ten minutes";
    // A telegram of the same kind as before. It now has to lead to an alarm, which shows that the
    // first one was held back by the ignoring and not by its form.
    peer->write("4711002 Door closed\r\n");
    EXPECT_TRUE(pumpUntil([&] { return !events.empty(); }));

    const std::string log = systemLogText(dir.path());
    // Three lines are expected: ignoring switched on, the telegram sent, and decoding resumed. The
    // telegram is logged as it was typed, while the count is of the bytes sent.
    EXPECT_EQ(findLogLine(log, "Debug panel: the answers of the port 'Text lines' are ignored (shown, not decoded)")
                  .category,
              3)
        << log;
    EXPECT_EQ(findLogLine(log, "Debug panel: 5 bytes sent through the port 'Text lines': [2]ABC<ETX>; its answers "
                               "are ignored for 30 s")
                  .category,
              3)
        << log;
    EXPECT_EQ(findLogLine(log, "Debug panel: the port 'Text lines' decodes its answers again").category, 3) << log;
}

// The row under the list in extended mode: each button and box as wide as
// its caption needs ("Always show the last row" whole), in the row's order
// and none over another.
TEST_F(DebugPanelTest, TheControlsUnderTheListShowTheirCaptionsWhole)
{
    MainBox& w = panelShown();
    w.resize(1300, 600);
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    // The controls get their places when the layout's events are handled, so their sizes are not
    // read before that.
    QApplication::processEvents();
    const std::vector<QWidget*> row{w.Command_Debug_Clear, w.Command_Debug_Save,    w.Check_Debug_HexCode,
                                    w.Check_Debug_ShowLastRow, w.Combo_Debug_Ports, w.Combo_Debug_Message,
                                    w.Command_Debug_Send,  w.Check_Debug_IgnoreResponse};
    // Starts below zero so that the first control may stand at the very left edge.
    int right = -1;
    for (QWidget* c : row) {
        ASSERT_TRUE(c->isVisibleTo(&w)) << c->objectName().toStdString();
        // The combo boxes are left out of the width check, which is about captions, but they take
        // part in the check of the order.
        if (!qobject_cast<QComboBox*>(c)) {
            EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString() << " cuts its caption";
        }
        // right() is the last pixel inside a control, so neighbours that touch still pass: one at
        // 0 with width 50 ends at 49, and the next may start at 50.
        EXPECT_GT(c->x(), right) << c->objectName().toStdString() << " stands over the control before it";
        right = c->geometry().right();
    }
    EXPECT_EQ(w.Check_Debug_ShowLastRow->text(), "Always show the last row");
}

// The operator's keys go to the message box that has the focus (the combo
// box, not its line edit): typed and Enter, the message goes out through the
// chosen port and into the history.
TEST_F(DebugPanelTest, EnterTypedIntoTheMessageBoxSendsIt)
{
    cPort* port = textPort();
    ASSERT_NE(port, nullptr);
    MainBox& w = panelShown();
    w.show();
    w.activateWindow();
    // No widget holds the focus before the window is active, so the check of focusWidget below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    w.Combo_Debug_Ports->setCurrentIndex(0);
    w.Combo_Debug_Message->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.Combo_Debug_Message);
    QTest::keyClicks(QApplication::focusWidget(), "PING[13]");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // "[13]" stands for one byte, a carriage return, which makes five bytes with "PING". The
    // history below keeps the text as typed.
    EXPECT_EQ(received(5), QByteArray("PING\r"));
    ASSERT_EQ(w.Combo_Debug_Message->count(), 1);
    EXPECT_EQ(w.Combo_Debug_Message->itemText(0), "PING[13]");
    EXPECT_EQ(findLogLine(systemLogText(dir.path()), "Debug panel: 5 bytes sent through the port 'Text lines': PING[13]")
                  .category,
              3);
}

// A receiver port that listens with no sender connected sends nothing: the
// log says so instead of counting bytes that never left.
TEST_F(DebugPanelTest, ASendWithoutAConnectionIsLoggedAsNotSent)
{
    // This port listens itself, so its number has to be known before its settings are written.
    const int32_t number = FreeTcpPort();
    dir.write("Settings/PortSurGard.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\n"
                                          "PortNumber=" + std::to_string(number) +
                                              "\r\nMessageFormat=2\r\nPortDescription=Sur-Gard receiver\r\n");
    auto port = std::make_shared<cPort>();
    ASSERT_TRUE(port->InitializePort("PortSurGard"));
    s().PortCollection.push_back(port);
    // The port is opened but no sender ever connects to it, which is the state under test.
    port->OpenPort();
    MainBox& w = panelShown();
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    ASSERT_EQ(w.Combo_Debug_Ports->count(), 1);
    w.Combo_Debug_Ports->setCurrentIndex(0);
    w.Combo_Debug_Message->setEditText("PING!");
    w.debugPanel().Command_Debug_Send_Click();

    const std::string log = systemLogText(dir.path());
    EXPECT_EQ(log.find("bytes sent"), std::string::npos) << log;
    EXPECT_EQ(findLogLine(log, "Debug panel: not sent: no connection on the port 'Sur-Gard receiver': PING!").category,
              3)
        << log;
    // The list is checked as well as the log, because a line with a sending arrow would also claim
    // that the message went out.
    for (const std::string& r : listed())
        EXPECT_EQ(r.find("PING!"), std::string::npos) << "nothing is traced as sent: " << r;
}

TEST_F(DebugPanelTest, NothingIsSentWithoutAPortOrAMessage)
{
    cPort* port = textPort();
    ASSERT_NE(port, nullptr);
    MainBox& w = panelShown();
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    // An arbitrary value that a restart of the ten minutes would overwrite, so it shows whether
    // either attempt counted as a use of the panel.
    mainLoop().DebugPanelTimeout = 1234;
    w.Combo_Debug_Message->setEditText("hello");
    w.debugPanel().Command_Debug_Send_Click();
    // The two halves of the test: first a message without a chosen port, now a port with an empty
    // message.
    w.Combo_Debug_Ports->setCurrentIndex(0);
    w.Combo_Debug_Message->setEditText("");
    w.debugPanel().Command_Debug_Send_Click();
    EXPECT_EQ(received(1, 100), QByteArray());
    EXPECT_EQ(mainLoop().DebugPanelTimeout, 1234) << "neither time changes";
}

TEST_F(DebugPanelTest, SaveAppendsABlockCutToTheArrowsWhenAnsweredNo)
{
    panelShown();
    s().DebugList->addRow("0001 10:00:00  Text lines -> hello");
    s().DebugList->addRow("0002 10:00:01  Text lines <- 06");
    s().DebugList->addRow("a line without an arrow");
    MainBox& w = window();

    // Two answers are queued because saving asks twice: whether to write whole lines, and then the
    // notice. No cuts each line down to its arrow and what follows; a line without an arrow is
    // written whole.
    answerNext(AnswerNo);
    answerNext(AnswerYes);  // the notice's OK
    QTest::mouseClick(w.Command_Debug_Save, Qt::LeftButton);
    // The notice that the list was saved holds nothing up: it is shown once
    // the question was answered, and answered on a later turn.
    ASSERT_TRUE(pumpUntil([this] { return asked.size() == 2u; })) << asked.size();
    EXPECT_EQ(asked[1], "The list was saved to '" + dir.path() + "Data/Debug.TXT'");
    EXPECT_TRUE(w.isEnabled());
    std::string file;
    ASSERT_TRUE(ReadWholeFile(dir.path() + "Data/Debug.TXT", file));
    const std::string rule(70, '-');
    // The rule of 70 dashes and its line end make 72 characters and the title line with its line
    // end makes 38. The title is split into two literals because 7 is a hexadecimal digit and
    // would be read as part of the \xDF escape.
    ASSERT_EQ(file.substr(0, 72 + 38), rule + "\r\nOrvane Debug File, version 3.5.04 \xDF" "7\r\n");
    EXPECT_NE(file.find("\r\n" + rule + "\r\n-> hello\r\n<- 06\r\na line without an arrow\r\n"), std::string::npos)
        << file;

    answerNext(AnswerYes);
    answerNext(AnswerYes);
    QTest::mouseClick(w.Command_Debug_Save, Qt::LeftButton);
    // Each save asks twice, so the second one is finished at four.
    ASSERT_TRUE(pumpUntil([this] { return asked.size() == 4u; })) << asked.size();
    ASSERT_TRUE(ReadWholeFile(dir.path() + "Data/Debug.TXT", file));
    EXPECT_NE(file.find("-> hello\r\n"), std::string::npos) << "the first block stays";
    EXPECT_NE(file.find("\r\n0001 10:00:00  Text lines -> hello\r\n"), std::string::npos) << "then whole lines";
    EXPECT_EQ(listed().size(), 3u) << "saving keeps the list";
}

TEST_F(DebugPanelTest, ClearEmptiesTheListOnlyOnYes)
{
    MainBox& w = panelShown();
    s().DebugList->addRow("0001 line");
    answerNext(AnswerNo);
    QTest::mouseClick(w.Command_Debug_Clear, Qt::LeftButton);
    EXPECT_EQ(asked.back(), "Clear the list?");
    EXPECT_EQ(listed().size(), 1u);
    answerNext(AnswerYes);
    QTest::mouseClick(w.Command_Debug_Clear, Qt::LeftButton);
    // The window is disabled while the question is open, so the list cannot be changed from it in
    // the meantime.
    EXPECT_TRUE(disabledWhileAsked.back());
    EXPECT_TRUE(listed().empty());
}

TEST_F(DebugPanelTest, CtrlCCopiesTheSelectedLines)
{
    MainBox& w = panelShown();
    for (const char* l : {"one", "two", "three", "four"})
        s().DebugList->addRow(l);
    auto selectRows = [&](std::initializer_list<int> rows) {
        w.List_Debug->clearSelection();
        for (int r : rows)
            w.List_Debug->selectionModel()->select(s().DebugList->index(r), QItemSelectionModel::Select);
    };
    selectRows({0, 1, 3});
    QTest::keyClick(w.List_Debug, Qt::Key_C, Qt::ControlModifier);
    // With several lines each one ends in CR LF, the last included, and they come in the order of
    // the list. A single line is copied without a line end, as the next check shows.
    EXPECT_EQ(QApplication::clipboard()->text(), "one\r\ntwo\r\nfour\r\n");
    selectRows({2});
    QTest::keyClick(w.List_Debug, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "three");
    // A known text on the clipboard shows that neither Ctrl+Shift+C nor C alone copies anything.
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(w.List_Debug, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w.List_Debug, Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST_F(DebugPanelTest, EnterKeepsTheLastTwentyMessagesNewestFirst)
{
    MainBox& w = panelShown();
    ctrlDoubleClickTab(w, MainBox::TabDebug);
    QLineEdit* edit = w.Combo_Debug_Message->lineEdit();
    // One message more than the history holds, so "message 1" drops out. No port is chosen here: a
    // message is kept whether or not it can be sent.
    for (int i = 1; i <= 21; ++i) {
        w.Combo_Debug_Message->setEditText(QString("message %1").arg(i));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    ASSERT_EQ(w.Combo_Debug_Message->count(), 20);
    EXPECT_EQ(w.Combo_Debug_Message->itemText(0), "message 21");
    EXPECT_EQ(w.Combo_Debug_Message->itemText(19), "message 2");
    w.Combo_Debug_Message->setEditText("message 5");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(w.Combo_Debug_Message->itemText(0), "message 21") << "a message already kept stays where it is";
    // Typing keeps the extended mode alive.
    mainLoop().DebugPanelTimeout = 10;
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(mainLoop().DebugPanelTimeout, 600000);
}

TEST_F(DebugPanelTest, FloatingWindowTakesTheTrafficAndHidesWhenClosed)
{
    s().FloatingDebugWindow = true;
    settings(Columns);
    auto early = std::make_unique<MainBox>();
    early->LoadFloatingWindows();
    ASSERT_TRUE(early->DebugBox);
    // From here on the fixture owns the window, so it is closed down in the same way as the one
    // made by window().
    box = std::move(early);
    box->InstallServices();
    box->FinishStartup(false, false, false);
    DebugBox& floating = *box->DebugBox;
    EXPECT_TRUE(floating.isVisible());
    EXPECT_EQ(floating.windowTitle(), "Port traffic");
    // The traffic goes to the floating window, so the tab inside the main window is not offered.
    EXPECT_FALSE(box->SSTab->isTabVisible(MainBox::TabDebug));
    EXPECT_EQ(floating.Check_Debug_Port[0]->text(), "Text lines");
    EXPECT_EQ(floating.Check_Debug_HexCode->text(), "Visa i hexkod");
    // Its designed size, as far as the screen takes it.
    EXPECT_EQ(floating.width(), std::min(TwipsToPixelsX(17760, &floating),
                                         QGuiApplication::primaryScreen()->availableGeometry().width()));
    DebugTrace("hello", DirectionReceived, "Text lines");
    EXPECT_EQ(floating.List_Debug->model()->rowCount(), 1);
    // Its boxes are the filters in use.
    QTest::mouseClick(floating.Check_Debug_Port[0], Qt::LeftButton);
    EXPECT_FALSE(s().DebugList->isPortShown("Text lines"));

    // Its own Ctrl+double click and its own ten minutes.
    floating.LastFormMouseShift = 2;
    // The handler goes by the modifier keys noted with the last mouse event, which the line above
    // sets to Ctrl. No mouse is needed.
    floating.Form_DblClick();
    EXPECT_TRUE(floating.Command_Debug_Send->isVisibleTo(&floating));
    QTest::mouseClick(floating.Check_Debug_IgnoreResponse, Qt::LeftButton);
    EXPECT_TRUE(portControls().Check_Debug_IgnoreResponse) << "the ports read the window in use";
    // Ticking the box is enough to start the 30 seconds here; nothing has been sent.
    EXPECT_EQ(floating.DebugIgnoreResponseTime, 30000);
    // This window's timer stands for one second a call: 30 calls use up the 30000 ms. With the 570
    // calls further down that makes 600 seconds, the ten minutes of the extended mode.
    for (int i = 0; i < 30; ++i)
        floating.Timer_Debug_Timer();
    EXPECT_FALSE(floating.Check_Debug_IgnoreResponse->isChecked());
    EXPECT_TRUE(floating.DebugExtendedMode);
    for (int i = 0; i < 570; ++i)
        floating.Timer_Debug_Timer();
    EXPECT_FALSE(floating.DebugExtendedMode);
    EXPECT_FALSE(floating.Command_Debug_Send->isVisibleTo(&floating));

    // No history and no copying in this window.
    floating.Combo_Debug_Message->setEditText("kept?");
    QTest::keyClick(floating.Combo_Debug_Message->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(floating.Combo_Debug_Message->count(), 0);
    floating.List_Debug->selectAll();
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(floating.List_Debug, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");

    // Its close box hides it; the View menu brings the same list back.
    floating.close();
    EXPECT_FALSE(floating.isVisible());
    ASSERT_TRUE(box->DebugBox);
    // Triggering an action from code does not open its menu, so the signal that opening would give
    // is emitted by hand.
    box->Menu_Show->aboutToShow();
    box->Menu_Show_Debug->trigger();
    EXPECT_TRUE(floating.isVisible());
    // The list keeps its row while the window is hidden, as closing neither destroys the window
    // nor empties its model.
    EXPECT_EQ(floating.List_Debug->model()->rowCount(), 1);

    // The shut-down closes it for good and keeps its place.
    floating.move(60, 70);
    // With this flag set first, closing ends the window's use instead of hiding it for a later
    // call from the menu.
    s().ShuttingDown = true;
    box->CloseFloatingWindows();
    EXPECT_FALSE(floating.isVisible());
    // The position is stored in twips as text, so 60 pixels are multiplied by the twips per pixel;
    // with 15 twips to a pixel that gives 900.
    EXPECT_EQ(Val(ReadRegistrySetting("Settings", "DebugBox_Left", "")), 60 * TwipsPerPixelX(&floating));
}

} // namespace
} // namespace orvane::test
