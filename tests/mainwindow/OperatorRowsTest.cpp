// An operator copies rows, opens an alarm's link and its comment window,
// and uses the row menus, through the real window.
#include "OperatorActionsFixture.h"

namespace orvane::test {
namespace {

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

struct CopyCase {
    const char* name;
    // The character code of the separator, for example 9 for a tab and 59 for a semicolon.
    int32_t delimiter;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure, not
// the raw bytes of the struct.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class Copying : public OperatorActions, public ::testing::WithParamInterface<CopyCase> {};

// K2 lies between the two selected rows and must not appear in the copy. Each copied row starts
// with the delimiter, puts it between the columns and ends with CR LF, so with a tab K1 becomes
// "\t2024-01-01\tID1\r\n".
TEST_P(Copying, SelectedRowsGoToTheClipboardJoinedByTheDelimiter)
{
    s().AlarmCopyDelimiter = GetParam().delimiter;
    // The order of Columns is the order of the fields expected in a copied line: date first, then
    // the ID code.
    settings("[ListView_UnAcked]\r\nColumns=DATE,IDCODE\r\n[ListView_Acked]\r\nColumns=DATE\r\n");
    MainBox& w = window();
    for (int fp : {1, 2, 3})
        stored(fp, DateSerial(2024, 1, fp))->m_IdCode = "ID" + std::to_string(fp);
    // The ID codes are set only after stored() has returned, so the two rows to be copied are
    // shown again with their codes.
    alarmViews().ShowAlarmInList("", GetAlarmByKey("K1"), false, true);
    alarmViews().ShowAlarmInList("", GetAlarmByKey("K3"), false, true);
    select(w.ListView_Unacked, {"K1", "K3"});
    w.Menu_Popup_Unacked_Copy->trigger();
    EXPECT_EQ(toCp1252(QApplication::clipboard()->text()), GetParam().expected);
}

// The lambda makes the case name the last part of the test name, so names must be unique here and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(MainWindow, Copying,
                         ::testing::Values(CopyCase{"TabByDefault", 9, "\t2024-01-01\tID1\r\n\t2024-01-03\tID3\r\n"},
                                           CopyCase{"Semicolon", 59, ";2024-01-01;ID1\r\n;2024-01-03;ID3\r\n"}),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Links and the comment window
// ---------------------------------------------------------------------------

// Takes the place of the desktop's browser and file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened; empty means that none reached the handler.
    std::vector<QString> opened;
public slots:
    // QDesktopServices calls this by its name "open", so it has to stay a slot that takes one
    // QUrl. The moc include at the end of the file provides the meta-object for it.
    void open(const QUrl& url) { opened.push_back(url.toString()); }
};

struct LinkCase {
    const char* name;
    const char* url;
    // True when the link has to reach the desktop unchanged; false when it has to be refused with
    // a warning in the log.
    bool opens;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// URL handlers belong to the whole process, not to one test, so this fixture installs them before
// each case and removes them after it.
class Links : public OperatorActions, public ::testing::WithParamInterface<LinkCase> {
public:
    void SetUp() override
    {
        OperatorActions::SetUp();
        // The file and mailto schemes are caught as well, so a link that should be refused but
        // gets through lands in the catcher and fails the test instead of starting a program.
        for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "javascript"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    void TearDown() override
    {
        // The same schemes as in SetUp(). The handlers point to the catcher, which dies with the
        // fixture, so one left registered would outlive its receiver.
        for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "javascript"})
            QDesktopServices::unsetUrlHandler(scheme);
        OperatorActions::TearDown();
    }
    UrlCatcher catcher;
};

// Sends a real double click with Shift to the row of K2 and checks both outcomes: the address is
// handed on exactly once, or nothing is opened and a warning names the alarm.
TEST_P(Links, ShiftDoubleClickOpensOnlyWebAddresses)
{
    const LinkCase& c = GetParam();
    // The link needs no user level, even on a logged-out client.
    s().IsNetworkClient = true;
    s().UserLevel = 0;
    // With IsNetworkClient set, the test reads the log from this folder, so the folder is made
    // before the alarms are loaded.
    MakeDir(dir.path() + "LogFiles_Client");
    MainBox& w = stationWithAlarms();
    GetAlarmByKey("K2")->m_URL = c.url;
    QTest::mouseDClick(w.ListView_Unacked->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                       rowCentre(w.ListView_Unacked, "K2"));
    if (c.opens) {
        // Comparing the whole vector also catches a link opened twice or altered on the way, such
        // as a lost "&x=1".
        EXPECT_EQ(catcher.opened, std::vector<QString>{QString::fromLatin1(c.url)});
    } else {
        EXPECT_TRUE(catcher.opened.empty());
        const std::string log = systemLogText(dir.path(), "LogFiles_Client");
        const std::string line = "The link of the alarm K2 ('Object 2' / 'Burglary') was not opened";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        // Finds the start of the log line that holds the message and compares its first two
        // characters. If the message is on the first line, rfind() gives npos, and npos + 1 wraps
        // to 0, the start of the text.
        EXPECT_EQ(log.substr(log.rfind('\n', at) + 1, 2), "3;") << "a warning";
    }
    // Holds for both outcomes: with Shift the double click does not open the comment window as
    // well.
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
}

// The refused cases cover other schemes, text with no scheme at all, and "http:relative", which
// has a web scheme but names no host.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, Links,
    ::testing::Values(LinkCase{"Https", "https://maps.example.org/object?id=7&x=1", true},
                      LinkCase{"Http", "http://10.1.2.3:8080/cam/4", true},
                      LinkCase{"FileRefused", "file:///etc/passwd", false},
                      LinkCase{"PathRefused", "/usr/bin/xterm", false},
                      LinkCase{"ProgramWithArgumentsRefused", "xterm -e sh", false},
                      LinkCase{"MailRefused", "mailto:guard@example.org", false},
                      LinkCase{"WebSchemeWithoutHostRefused", "http:relative", false}),
    [](const ::testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

// A missing link is not treated as a refused one: the log gets no "was not opened" line, and the
// gesture does not fall back to the comment window.
TEST_F(OperatorActions, ShiftDoubleClickOnAnAlarmWithoutLinkDoesNothing)
{
    MainBox& w = stationWithAlarms();
    QTest::mouseDClick(w.ListView_Unacked->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                       rowCentre(w.ListView_Unacked, "K1"));
    EXPECT_EQ(systemLogText(dir.path()).find("was not opened"), std::string::npos);
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
}

// Goes through the gestures in turn on one window. Each comment window is unloaded before the next
// step, so a count of 1 always belongs to the gesture just made.
TEST_F(OperatorActions, DoubleClickAndEnterOpenTheCommentWindowOfOneSelectedRow)
{
    MainBox& w = stationWithAlarms();
    for (int fp : {1, 2}) {
        GetAlarmByKey("K" + std::to_string(fp))->m_TranslationFile = "Alarmpanels";
        GetAlarmByKey("K" + std::to_string(fp))->m_IdCode = "100" + std::to_string(fp);
    }
    // Below the rows: nothing, even with a row selected.
    select(w.ListView_Unacked, {"K1"});
    // Five pixels above the lower edge of the viewport, in the empty area under the few rows.
    QTest::mouseDClick(w.ListView_Unacked->viewport(), Qt::LeftButton, {},
                       QPoint(20, w.ListView_Unacked->viewport()->height() - 5));
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    // Two rows selected: Enter opens nothing, and is swallowed.
    select(w.ListView_Unacked, {"K1", "K2"});
    // List 0 is the list of open alarms and 13 is the code of the Enter key; the result true means
    // the key was handled.
    EXPECT_TRUE(w.ListView_KeyPress(0, 13));
    EXPECT_EQ(OpenCommentBoxes().count(), 0);
    // Ctrl+Shift and a double click is not the link's gesture.
    GetAlarmByKey("K2")->m_URL = "https://example.org";
    select(w.ListView_Unacked, {"K2"});
    // Calls the handlers in the order of a real double click. Only the mouse-down call carries the
    // modifiers, here 3 for Ctrl and Shift together, so it has to come first. K2 has a link by
    // now, yet the comment window must open.
    w.ListView_MouseDown(0, 1, 3);
    w.ListView_ItemClick(0, "K2");
    w.ListView_DblClick(0);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey("K2"));
    EXPECT_EQ(windowServices().CurrentListItem, "K2");
    EXPECT_EQ(s().CurrentTranslationName, "Alarmpanels");
    UnloadAllDetailWindows();
    // Enter on one row.
    select(w.ListView_Unacked, {"K1"});
    w.ListView_Unacked->setFocus();
    // Unlike the direct call above, this sends a real key event, so it also covers the way from
    // the list widget to the handler.
    QTest::keyClick(w.ListView_Unacked, Qt::Key_Return);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey("K1"));
    UnloadAllDetailWindows();
}

// The keyboard alone: the list has the focus with no row current; End takes
// the newest alarm (the last row) and Enter opens its comment window.
TEST_F(OperatorActions, EndTakesTheNewestAlarmAndEnterOpensItsCommentWindow)
{
    MainBox& w = stationWithAlarms();
    for (int fp : {1, 2, 3})
        GetAlarmByKey("K" + std::to_string(fp))->m_TranslationFile = "Alarmpanels";
    w.show();
    w.activateWindow();
    // Qt reports a focus widget only while a window of the application is active, so the focus
    // checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.ListView_Unacked->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.ListView_Unacked);
    ASSERT_FALSE(w.ListView_Unacked->currentIndex().isValid()) << "no row is current when the list takes the focus";
    // The key goes to whichever widget has the focus, not to the list by name, as it would from a
    // real keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // Rows count from 0, so 2 is the third row, K3.
    EXPECT_EQ(w.ListView_Unacked->alarmModel()->selectedRows(), std::vector<int>{2});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    EXPECT_EQ(windowServices().CurrentAlarm, GetAlarmByKey("K3"));
    UnloadAllDetailWindows();
}

TEST_F(OperatorActions, RightClickShowsTheRowMenuUnlessACommentWindowIsOpen)
{
    MainBox& w = stationWithAlarms();
    s().AlarmSoundState = 4;
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::RightButton, {}, rowCentre(w.ListView_Unacked, "K1"));
    EXPECT_TRUE(w.Menu_Popup_Unacked->isVisible());
    EXPECT_EQ(s().AlarmSoundState, 0) << "any click in the list silences the alarm";
    EXPECT_EQ(s().LastSelectedUnackedItem, "K1");
    // Hidden by hand, so that the check for an invisible menu further down cannot be met or spoilt
    // by this first one.
    w.Menu_Popup_Unacked->hide();

    GetAlarmByKey("K1")->m_TranslationFile = "Alarmpanels";
    w.LaunchCommentOrMap(0);
    ASSERT_EQ(OpenCommentBoxes().count(), 1);
    s().AlarmSoundState = 4;
    QTest::mouseClick(w.ListView_Unacked->viewport(), Qt::RightButton, {}, rowCentre(w.ListView_Unacked, "K2"));
    // The open comment window holds back only the menu; the click still silences the sound.
    EXPECT_FALSE(w.Menu_Popup_Unacked->isVisible());
    EXPECT_EQ(s().AlarmSoundState, 0);
    UnloadAllDetailWindows();

    // The acknowledged list keeps the sound.
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    s().AlarmSoundState = 4;
    QTest::mouseClick(w.ListView_Acked->viewport(), Qt::RightButton, {}, rowCentre(w.ListView_Acked, "K9"));
    EXPECT_TRUE(w.Menu_Popup_Acked->isVisible());
    EXPECT_EQ(s().AlarmSoundState, 4);
    w.Menu_Popup_Acked->hide();
}

// The click first fills the status text and the last selected row, and the ASSERTs prove it.
// Without them the checks after Esc would pass on a window where nothing had been selected.
TEST_F(OperatorActions, EscClearsTheSelectionTheLastClickedRowAndTheStatusText)
{
    s().AckedStatusBarHeight = 600;
    // The part in brackets is replaced by the alarm's object, so K9 gives "Object 9 closed".
    s().AckedStatusBarFormat = "[TrIDCode] closed";
    MainBox& w = stationWithAlarms();
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    QTest::mouseClick(w.ListView_Acked->viewport(), Qt::LeftButton, {}, rowCentre(w.ListView_Acked, "K9"));
    ASSERT_EQ(w.Text_AlarmInfo->toPlainText(), "Object 9 closed");
    ASSERT_EQ(s().LastSelectedAckedItem, "K9");
    QTest::keyClick(w.ListView_Acked, Qt::Key_Escape);
    EXPECT_EQ(s().ListView_Acked->selectedCount(), 0);
    EXPECT_TRUE(s().LastSelectedAckedItem.empty());
    EXPECT_EQ(w.Text_AlarmInfo->toPlainText(), "");
}

} // namespace
} // namespace orvane::test

#include "OperatorRowsTest.moc"
#include "platform/files/ReadFile.h"
