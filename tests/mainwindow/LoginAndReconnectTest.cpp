// The login and reconnect windows of a client station on the offscreen
// platform, with a wire-level server on loopback: what keys do in the login
// window and what it sends; how the reconnect window blinks, when it tries
// again, what a successful attempt fetches, and how it ends the station.
#include "network/ClientFixture.h"

#include "app/NetworkStart.h"
#include "mainwindow/LoginBox.h"
#include "mainwindow/NetworkReconnect.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace orvane::test {
namespace {

using wire::Frame;

// Each test starts with a client that has joined the server and a login window that is open and
// active. The window may close or be destroyed while a test runs, so checks made after a closing
// key or click accept either a null pointer or a hidden window.
class LoginWindowTest : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        ASSERT_TRUE(join());
        box = new LoginBox;
        box->show();
        box->activateWindow();
        // Focus checks and QApplication::focusWidget() depend on the window being active, so no
        // key is sent before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    }
    void TearDown() override
    {
        // The QPointer is null if the window has already been destroyed, and deleting null does
        // nothing. The window goes before the base fixture takes down the client it was opened on.
        delete box.data();
        ClientFixture::TearDown();
    }
    // Sends the key straight to the given widget, whether or not it has the focus.
    void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }
    // The condition is never true, so the pump runs its full 50 and gives a login sent by mistake
    // time to reach the server. This makes an empty result meaningful; tests that expect a login
    // use server.waitFor instead.
    std::vector<Frame> logins()
    {
        pumpUntil([] { return false; }, 50);
        return server.of(wire::LOGIN);
    }

    QPointer<LoginBox> box;
};

TEST_F(LoginWindowTest, CaptionsAndAnOkThatWaitsForBothFields)
{
    EXPECT_EQ(box->windowTitle().toStdString(), lang(1087));
    EXPECT_EQ(box->Label[0]->text().toStdString(), lang(1088) + ":");
    EXPECT_EQ(box->Label[1]->text().toStdString(), lang(1089) + ":");
    EXPECT_EQ(box->Command_Ok->text().toStdString(), lang(1058));
    EXPECT_EQ(box->Command_Cancel->text().toStdString(), lang(1400));
    EXPECT_TRUE(box->Label[0]->alignment() & Qt::AlignRight);
    EXPECT_FALSE(box->Command_Ok->isEnabled());

    // Typing a, b, Backspace, c must leave "ac": the edit acts on the real text while the display
    // shows only marks.
    QTest::keyClicks(box->Text_Password, "ab");
    key(box->Text_Password, Qt::Key_Backspace);
    QTest::keyClicks(box->Text_Password, "c");
    EXPECT_EQ(box->Text_Password->text(), "ac");
    EXPECT_EQ(box->Text_Password->displayText().size(), 2) << "one mark per character";
    EXPECT_NE(box->Text_Password->displayText(), "ac");
    EXPECT_FALSE(box->Command_Ok->isEnabled()) << "no user name yet";
    QTest::keyClicks(box->Text_UserName, "anna");
    EXPECT_TRUE(box->Command_Ok->isEnabled());
    box->Text_UserName->clear();
    EXPECT_FALSE(box->Command_Ok->isEnabled());
}

TEST_F(LoginWindowTest, EnterMovesOnAndNeverSends)
{
    // The password is filled in first, with the user name still empty, to reach the case where
    // Enter must not move the focus on.
    box->Text_Password->setFocus();
    QTest::keyClicks(box->Text_Password, "secret");
    key(box->Text_Password, Qt::Key_Return);
    EXPECT_TRUE(box->Text_Password->hasFocus()) << "no user name: the key is swallowed";
    EXPECT_FALSE(box->Command_Ok->isEnabled());

    box->Text_UserName->setFocus();
    QTest::keyClicks(box->Text_UserName, "anna");
    key(box->Text_UserName, Qt::Key_Return);
    EXPECT_TRUE(box->Text_Password->hasFocus());
    key(box->Text_Password, Qt::Key_Enter);
    EXPECT_TRUE(box->Command_Ok->hasFocus());
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(logins().empty());
    // The tab order runs name, password, Cancel, OK.
    box->Text_Password->setFocus();
    // Cancel comes before OK in the tab order, so Tab and then Enter from the password cancels the
    // login. The TabToCancelThenEnter case below relies on this.
    key(box->Text_Password, Qt::Key_Tab);
    EXPECT_TRUE(box->Command_Cancel->hasFocus());
    key(box->Command_Cancel, Qt::Key_Tab);
    EXPECT_TRUE(box->Command_Ok->hasFocus());
}

// Keys go where the operator's keys go: to the widget that has the focus.
struct KeyboardLoginCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::vector<Qt::Key> afterPassword;  // the keys after the password is typed
    // True if the keys must end in a LOGIN frame, false if they must close the window with nothing
    // sent.
    bool sends;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const KeyboardLoginCase& c, std::ostream* os) { *os << c.name; }

class KeyboardLogin : public LoginWindowTest, public ::testing::WithParamInterface<KeyboardLoginCase> {};

TEST_P(KeyboardLogin, TheKeyboardAloneLogsInOrCancels)
{
    // Both helpers look up the focus widget anew on each call, so the keys follow the focus as
    // Enter and Tab move it.
    auto typed = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    auto pressed = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    // The window must open with the focus in the user name. This also stops the test before a key
    // is sent to a null focus widget.
    ASSERT_EQ(QApplication::focusWidget(), box->Text_UserName);
    typed("anna");
    pressed(Qt::Key_Return);
    typed("secret");
    // With Return, Return the first key moves from the password to OK and the second presses it.
    // With Tab, Return the focus goes to Cancel, and Return there closes the window.
    for (Qt::Key k : GetParam().afterPassword)
        pressed(k);
    EXPECT_TRUE(!box || !box->isVisible()) << "the window has closed";
    if (GetParam().sends) {
        ASSERT_TRUE(server.waitFor(wire::LOGIN));
        // The payload is the user name followed by the password, each encoded by s16, with nothing
        // before, between or after them.
        EXPECT_EQ(server.of(wire::LOGIN)[0].payload, wire::s16("anna") + wire::s16("secret"));
    } else {
        EXPECT_TRUE(logins().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    LoginWindowTest, KeyboardLogin,
    ::testing::Values(KeyboardLoginCase{"EnterThenEnterOnOk", {Qt::Key_Return, Qt::Key_Return}, true},
                      KeyboardLoginCase{"EnterThenTheKeypadsEnterOnOk", {Qt::Key_Return, Qt::Key_Enter}, true},
                      KeyboardLoginCase{"EnterThenSpaceOnOk", {Qt::Key_Return, Qt::Key_Space}, true},
                      KeyboardLoginCase{"TabToCancelThenEnter", {Qt::Key_Tab, Qt::Key_Return}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginWindowTest, EscCancelsWithoutSending)
{
    QTest::keyClicks(box->Text_UserName, "anna");
    QTest::keyClicks(box->Text_Password, "secret");
    // Both fields are filled, so OK could have sent a login; the empty result therefore comes from
    // Esc and not from a missing entry.
    key(box->Text_Password, Qt::Key_Escape);
    EXPECT_TRUE(!box || !box->isVisible());
    EXPECT_TRUE(logins().empty());
}

TEST_F(LoginWindowTest, OkSendsWhatThePasswordBoxHoldsHoweverItWasEdited)
{
    QTest::keyClicks(box->Text_UserName, "anna");
    // Typed, then mended in the middle and partly pasted.
    QTest::keyClicks(box->Text_Password, "sxret");
    // With the cursor after the "s", Delete turns "sxret" into "sret", and insert() puts "ec" at
    // the cursor, which gives "secret".
    box->Text_Password->setCursorPosition(1);
    key(box->Text_Password, Qt::Key_Delete);
    box->Text_Password->insert("ec");
    ASSERT_TRUE(box->Command_Ok->isEnabled());
    QTest::mouseClick(box->Command_Ok, Qt::LeftButton);
    ASSERT_TRUE(server.waitFor(wire::LOGIN));
    EXPECT_EQ(server.of(wire::LOGIN)[0].payload, wire::s16("anna") + wire::s16("secret"));
    EXPECT_TRUE(!box || !box->isVisible());
}

TEST_F(LoginWindowTest, ALoginWithoutTheServerClosesTheWindowAllTheSame)
{
    server.closeClient();
    // The client learns of the closed connection only while events are processed, so the login
    // must wait until the loss is recorded.
    ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
    QTest::keyClicks(box->Text_UserName, "anna");
    QTest::keyClicks(box->Text_Password, "secret");
    QTest::mouseClick(box->Command_Ok, Qt::LeftButton);
    EXPECT_TRUE(!box || !box->isVisible());
    EXPECT_EQ(count(log(), lang(1062)), 1u);
    EXPECT_TRUE(client->HasLoginToRestore()) << "the login goes out once the server is back";
}

// ---- reconnect window ---------------------------------------------------------------

class ReconnectWindowTest : public ClientFixture {
protected:
    // Joins, installs the scripted answers, then drops the connection and opens the window. The
    // server goes on listening, so an attempt succeeds unless a test stops it or changes the
    // version.
    void SetUp() override
    {
        ClientFixture::SetUp();
        ASSERT_TRUE(join());
        // A server that answers a joining client as the real one does.
        server.onFrame = [this](const Frame& f) {
            switch (f.type) {
            // The version is read when the answer is sent, so a test can still change it after
            // SetUp.
            case wire::NETWORK_PROTOCOLVERSION: server.send(f.type, wire::i32(version)); break;
            case wire::INITIALDATA:
                server.send(wire::PORTTREE, wire::s16("Port (line)") + wire::s16("\\Text") + wire::s16("\\\\Central"));
                server.send(wire::TRANSLATION, wire::translation("Central", {wire::objectRecord("1234", "Office")}));
                server.send(wire::CLOSEPENDING);
                break;
            case wire::ALLEVENTS: {
                // Only the file pointer is set; the other fields keep the record's defaults, which
                // the tests see as the row "Front door:0".
                wire::AlarmRecord a;
                a.filePointer = 77;
                server.send(wire::INITIALEVENT, a.encode());
                server.send(wire::CLOSEPENDING);
                break;
            }
            // The leading 1 is the level that the automatic login test later expects in UserLevel.
            case wire::LOGIN: server.send(wire::LOGIN, wire::i32(1) + wire::s16("Anna Berg") + wire::s16("AB")); break;
            default: break;
            }
        };
        server.closeClient();
        ASSERT_TRUE(pumpUntil([&] { return s().NetworkDisconnected; }));
        window = new NetworkReconnect;
        window->show();
    }
    void TearDown() override
    {
        delete window.data();
        ClientFixture::TearDown();
    }
    QColor background() const { return window->Label->palette().color(QPalette::Window); }

    // The protocol version the server reports; 2 is the one the client accepts.
    int version = 2;
    QPointer<NetworkReconnect> window;
};

TEST_F(ReconnectWindowTest, ItBlinksEverySecondAndTriesAfterTheInterval)
{
    EXPECT_EQ(window->windowTitle().toStdString(), lang(1141));
    EXPECT_EQ(window->Label->text().toStdString(), lang(1139));
    EXPECT_EQ(window->Command_Reconnect->text().toStdString(), lang(1142));
    EXPECT_EQ(window->Command_Shutdown->text().toStdString(), lang(1143));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->Timer_Reconnect->isActive());
    EXPECT_EQ(window->Timer_Reconnect->interval(), 1000);

    // At one tick per 1000 ms, 60000 ms makes the 60th tick the first one due to connect. The
    // ticks are called directly, so the test does not wait a minute.
    s().NetworkReconnectInterval = 60000;
    const int before = server.connections;
    const QColor still = background();
    for (int tick = 1; tick <= 59; ++tick) {
        window->Timer_Reconnect_Timer();
        // Odd ticks turn the label red and even ticks restore its colour. The loop ends on tick
        // 59, an odd one, so the label is still red for the text colour check after it.
        EXPECT_EQ(window->Blinking(), tick % 2 == 1);
        EXPECT_EQ(background(), tick % 2 == 1 ? QColor(255, 0, 0) : still) << "tick " << tick;
    }
    EXPECT_EQ(window->Label->palette().color(QPalette::WindowText), QColor(Qt::white)) << "white on red";
    // Lets a connection started too early reach the server's counter before it is compared.
    pumpUntil([] { return false; }, 30);
    EXPECT_EQ(server.connections, before) << "no attempt before the 60th tick";

    // The whole exchange runs inside this call: the checks below follow without pumping events,
    // and they already find the connection made and the data loaded.
    window->Timer_Reconnect_Timer();
    EXPECT_EQ(server.connections, before + 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_FALSE(s().NetworkDisconnected);
    // The server's data again, from scratch.
    ASSERT_EQ(s().TranslationCollection.size(), 1u);
    EXPECT_EQ(rows(AlarmList::Unacked), "Front door:0");
    EXPECT_EQ(server.of(wire::NETWORK_PROTOCOLVERSION).size(), 1u);
    EXPECT_EQ(server.of(wire::INITIALDATA).size(), 1u);
    EXPECT_EQ(server.of(wire::ALLEVENTS).size(), 1u);
    EXPECT_TRUE(server.of(wire::LOGIN).empty()) << "no automatic login configured";
    EXPECT_EQ(count(log(), lang(1076)), 1u);
}

TEST_F(ReconnectWindowTest, AFailedAttemptSaysSoAndTheNextOneLogsInAgain)
{
    // One tick of 1000 ms falls short of 1500 and the second makes 2000, so the two calls below
    // bring one attempt, which fails because nobody is listening.
    s().NetworkReconnectInterval = 1500;
    s().AutoLoginUserName = "anna";
    s().AutoLoginPassword = "secret";
    server.stopListening();
    window->Timer_Reconnect_Timer();
    window->Timer_Reconnect_Timer();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Label->text().toStdString(), lang(1139));
    EXPECT_TRUE(window->Timer_Reconnect->isActive()) << "the next attempt follows after the interval";
    EXPECT_TRUE(s().NetworkDisconnected);

    ASSERT_TRUE(server.listen());
    // The port is read back after listening again and given to both the client and the settings.
    // The fixture's pointer must follow the client returned here.
    client = &StartStationClient("127.0.0.1", server.port());
    s().NetworkPort = server.port();
    // The button tries at once, without waiting for the interval to pass.
    QTest::mouseClick(window->Command_Reconnect, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(server.waitFor(wire::LOGIN));
    EXPECT_EQ(server.of(wire::LOGIN)[0].payload, wire::s16("anna") + wire::s16("secret"));
    EXPECT_EQ(s().UserLevel, 1) << "answered before the reconnect ended";
    EXPECT_EQ(rows(AlarmList::Unacked), "Front door:0");
}

TEST_F(ReconnectWindowTest, AServerOfAnotherVersionEndsTheClient)
{
    version = 3;
    QTest::mouseClick(window->Command_Reconnect, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(client->QuitAfterDisconnect);
    const std::string text = "Server protocol version is 3, but we support version 2";
    ASSERT_EQ(windows->messages.size(), 1u);
    EXPECT_EQ(windows->messages[0], std::make_pair(text, 16));
    EXPECT_EQ(findLogLine(log(), text).category, 1);
    // The version is checked before any data is requested, so a mismatch ends the exchange there.
    EXPECT_TRUE(server.of(wire::INITIALDATA).empty());
}

TEST_F(ReconnectWindowTest, ShutDownEndsInsteadOfReconnecting)
{
    QTest::mouseClick(window->Command_Shutdown, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    // A timer left running could start another attempt after the operator chose to shut down.
    EXPECT_FALSE(window->Timer_Reconnect->isActive());
    EXPECT_TRUE(client->QuitAfterDisconnect);
}

TEST_F(ReconnectWindowTest, TheFastTimerOpensTheWindowWhileTheServerIsLostAndKeepsTheLinkAliveOtherwise)
{
    // This test counts the windows the timer asks for, so the fixture's own window is removed
    // first; TearDown then deletes a null pointer.
    delete window.data();
    s().NetworkReconnectInterval = 60000;
    ClientTimerTick(100);
    EXPECT_EQ(windows->reconnectWindows, 1);
    ClientTimerTick(100);
    EXPECT_EQ(windows->reconnectWindows, 2) << "again on every tick while the server is lost";

    ASSERT_TRUE(join());
    s().NetworkKeepAliveInterval = 1000;
    // Ten ticks of 100 add up to the keep-alive interval of 1000, so one keep-alive is due by the
    // last tick.
    for (int tick = 0; tick < 10; ++tick)
        ClientTimerTick(100);
    EXPECT_TRUE(server.waitFor(wire::KEEPALIVE));
    // The count stays at 2 because none of the ten ticks asked for a window while the link was up.
    EXPECT_EQ(windows->reconnectWindows, 2);
}

} // namespace
} // namespace orvane::test
