// A client station's real windows on an X server of its own (Xvfb), joined
// to the real program as its server (headless): the main window lists the
// server's alarms in their colours with the logged-in operator in its
// caption, and a client that asks for its operator's login shows the login
// window once its main window is first activated; a lost server shows the
// reconnect window until the server is back. An operator who logged in by
// hand is logged in again once the restarted server takes the connection,
// and an alarm closed then is closed on the server with the operator's
// initials; a login the restarted server refuses shows the operator logged
// out with the login window, and nothing is sent. Screenshots are left in
// the build folder (client-mainwindow-xvfb.png, client-login-xvfb.png,
// client-reconnect-xvfb.png, client-relogin-xvfb.png,
// client-relogin-refused-xvfb.png).
#include "XvfbSupport.h"

#include "platform/Paths.h"
#include "platform/files/WriteFileAtomic.h"

#include <QUdpSocket>

namespace orvane::test {
namespace {

class XvfbClientStation : public XvfbStationTest {
protected:
    void SetUp() override
    {
        XvfbStationTest::SetUp();
        if (HasFatalFailure())
            return;
        networkPort = FreeTcpPort();
        ASSERT_TRUE(networkPort);
        ASSERT_TRUE(server.set("NetWork", "ClientAddresses", "127.0.0.1"));
        ASSERT_TRUE(server.set("NetWork", "NetworkPort", std::to_string(networkPort)));
        // How long an answer may take is judged by the test, by whether the
        // stations still work at it (a login's key derivation alone takes
        // tens of seconds on a loaded machine): the client's own limit for
        // its requests (which it takes from its server) is set far beyond.
        ASSERT_TRUE(server.set("NetWork", "NetworkTimeout", "3600000"));
        ASSERT_TRUE(WriteFileAtomic(server.data + "Settings/Users.INI", "[Users]\r\nanna=Anna Berg,AB,secret,2\r\n"));
        serverStation = StartServiceStation(program, server.data);

        // The client keeps the example's list columns and colours as its own
        // settings; everything else comes from its server.
        client = clientDir.path();
        MakeDir(client + "Settings");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(server.data + "Settings/Orvane.INI"),
                                QString::fromStdString(client + "Settings/Orvane.INI")));
        setClient("NetWork", "ClientAddresses", "");
        setClient("NetWork", "ServerAddress", "127.0.0.1");
        setClient("NetWork", "NetworkPort", std::to_string(networkPort));
        setClient("General", "ToolBar", "1");
    }
    void TearDown() override
    {
        if (serverStation) {
            EXPECT_EQ(serverStation->stop(), 0);
        }
    }

    void setClient(const char* section, const char* key, const std::string& value)
    {
        ASSERT_TRUE(WritePrivateProfileString(section, key, value, client + "Settings/Orvane.INI"));
    }
    size_t storedAlarms() const { return ListFiles(server.data + "Data/Events", "A*.eve").size(); }
    // A telegram to the server, again until its alarm is stored (the text
    // port opens with the server's first port timer tick).
    void telegram(const QByteArray& line)
    {
        const size_t before = storedAlarms();
        sendTelegramUntil(server.textPort, line, [&] { return storedAlarms() > before; }, serverStation->pid());
        ASSERT_GT(storedAlarms(), before) << "the server stored no alarm";
    }
    std::unique_ptr<StationProcess> startClient()
    {
        auto p = startOn(x, program, client);
        p->servedBy(serverStation->pid());
        clientPid = p->pid();
        return p;
    }
    // Runs the event loop until done holds, for as long as the server or
    // the client works towards it.
    bool whileStationsWork(const std::function<bool()>& done) const
    {
        return WaitWhileWorking(std::vector<int64_t>{serverStation ? serverStation->pid() : 0, clientPid}, done);
    }
    // The client's main window, once its caption names the server.
    unsigned long mainWindow(const QString& part)
    {
        unsigned long id = 0;
        whileStationsWork([&] {
            for (const auto& [window, title] : windows(x.display()))
                if (title.startsWith(MainWindowTitle) && title.contains(part))
                    id = window;
            return id != 0;
        });
        return id;
    }

    void key(const QString& keys) { xdotool(x.display(), {"key", keys}); }
    void focus(unsigned long window) { xdotool(x.display(), {"windowfocus", "--sync", QString::number(window)}); }
    // The alarm's file on the server, read back.
    cAlarm serverAlarm(const std::string& alarmCode) const
    {
        for (const StoredAlarm& a : StoredAlarms(server.data))
            if (a.alarm.m_AlarmCodeToStore == alarmCode)
                return a.alarm;
        return {};
    }
    std::string serverLog() const { return SystemLogText(server.data); }
    // The server stops, its users file is changed (when users is given)
    // and it starts again; the client's reconnect window comes and goes.
    void restartServer(const std::string& users = {})
    {
        ASSERT_EQ(serverStation->stop(), 0);
        if (!users.empty()) {
            ASSERT_TRUE(WriteFileAtomic(server.data + "Settings/Users.INI", users));
        }
        ASSERT_TRUE(whileStationsWork([&] { return hasWindowTitled(x.display(), "Server station lost"); }))
            << windowList(x.display());
        serverStation = StartServiceStation(program, server.data);
        ASSERT_TRUE(whileStationsWork([&] { return !hasWindowTitled(x.display(), "Server station lost"); }))
            << "reconnected after NetworkReconnectInterval";
    }

    // The server station is the example station.
    ExampleStation& server = example;
    int32_t networkPort = 0;
    std::unique_ptr<StationProcess> serverStation;
    int64_t clientPid = 0;
    TempFolder clientDir;
    std::string client;
};

TEST_F(XvfbClientStation, TheMainWindowListsTheServersAlarmsAndTheLoginWindowOpensWhenAsked)
{
    telegram("4711001 Door forced\n");
    telegram("4712002 Smoke detector\n");

    // Logged in by itself: the server's alarms in the priority colours and
    // the operator in the caption.
    setClient("NetWork", "AutoLoginUserName", "anna");
    setClient("NetWork", "AutoLoginPassword", "secret");
    {
        auto station = startClient();
        ASSERT_TRUE(station->waitForStartup()) << station->standardError();
        const unsigned long window = mainWindow("(Anna Berg/AB at 127.0.0.1)");
        ASSERT_NE(window, 0u) << windowList(x.display());
        const QImage image =
            screenshotUntil(x.display(), window, "client-mainwindow-xvfb.png", showsPriority1And2Rows, PatientMs);
        const int red = pixelsNear(image, Priority1Colour);
        const int orange = pixelsNear(image, Priority2Colour);
        EXPECT_GT(red, 2000) << "the server's priority 1 alarm in its colour";
        EXPECT_GT(orange, 2000) << "the server's priority 2 alarm in its colour";
        EXPECT_EQ(station->stop(), 0) << station->standardError();
    }

    // Asking for the login: the window opens at the main window's first
    // activation, which the next new alarm brings (it raises the window).
    setClient("NetWork", "AutoLoginUserName", "");
    setClient("NetWork", "AutoLoginPassword", "");
    setClient("NetWork", "ViewLoginFormAutomatically", "1");
    setClient("NetWork", "NetworkReconnectInterval", "3000");
    auto station = startClient();
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    ASSERT_NE(mainWindow("127.0.0.1"), 0u);
    telegram("4711003 Door opened\n");
    unsigned long login = 0;
    ASSERT_TRUE(whileStationsWork([&] { return (login = windowTitled(x.display(), "Log in")) != 0; }))
        << windowList(x.display());
    // The first activation also showed the splash window over it, for ten
    // seconds.
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Orvane"); }, PatientMs));
    // The OK button's text and the labels are painted once the window is.
    QImage image = screenshotUntil(x.display(), login, "client-login-xvfb.png",
                                   [](const QImage& i) { return pixelsNear(i, QColor(0, 0, 0)) > 100; }, PatientMs);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 200);

    // The server goes: the caption says so and the reconnect window blinks
    // until the server is back.
    ASSERT_EQ(serverStation->stop(), 0);
    unsigned long reconnect = 0;
    ASSERT_TRUE(whileStationsWork([&] { return (reconnect = windowTitled(x.display(), "Server station lost")) != 0; }))
        << windowList(x.display());
    EXPECT_NE(mainWindow(" - DISCONNECTED !"), 0u);
    image = screenshotUntil(x.display(), reconnect, "client-reconnect-xvfb.png",
                            [](const QImage& i) { return pixelsNear(i, QColor(255, 0, 0)) > 1000; }, PatientMs);
    const int red = pixelsNear(image, QColor(255, 0, 0));
    EXPECT_GT(red, 1000) << "the state text blinks white on red";
    serverStation = StartServiceStation(program, server.data);
    station->servedBy(serverStation->pid());
    EXPECT_TRUE(whileStationsWork([&] { return !hasWindowTitled(x.display(), "Server station lost"); }))
        << "reconnected after NetworkReconnectInterval";
    EXPECT_NE(mainWindow("([not logged in] at 127.0.0.1)"), 0u);
    EXPECT_EQ(station->stop(), 0) << station->standardError();
}

TEST_F(XvfbClientStation, AHandLoginComesBackAfterARestartAndARefusedOneLeavesTheOperatorLoggedOut)
{
    telegram("4711001 Door forced\n");
    setClient("NetWork", "ViewLoginFormAutomatically", "1");
    setClient("NetWork", "NetworkReconnectInterval", "2000");
    auto station = startClient();
    ASSERT_TRUE(station->waitForStartup()) << station->standardError();
    const unsigned long window = mainWindow("([not logged in] at 127.0.0.1)");
    ASSERT_NE(window, 0u) << windowList(x.display());

    // The login window of the first activation; the operator types.
    unsigned long login = 0;
    ASSERT_TRUE(whileStationsWork([&] {
        focus(window);
        return (login = windowTitled(x.display(), "Log in")) != 0;
    })) << windowList(x.display());
    // A splash window the activation may have shown goes first.
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Orvane"); }, PatientMs));
    focus(login);
    xdotool(x.display(), {"type", "anna"});
    key("Return");
    xdotool(x.display(), {"type", "secret"});
    key("Return");
    key("space");
    ASSERT_NE(mainWindow("(Anna Berg/AB at 127.0.0.1)"), 0u) << windowList(x.display());

    // The server restarts; the client logs the operator in again by itself.
    restartServer();
    ASSERT_NE(mainWindow("(Anna Berg/AB at 127.0.0.1)"), 0u) << windowList(x.display());
    EXPECT_FALSE(hasWindowTitled(x.display(), "Log in"));
    focus(window);
    const QImage relogged =
        screenshotUntil(x.display(), window, "client-relogin-xvfb.png",
                        [](const QImage& i) { return pixelsNear(i, Priority1Colour) > 2000; }, PatientMs);
    EXPECT_NE(serverLog().find(LanguageText(1091) + " 'anna'"), std::string::npos);

    // Delete and Yes close the alarm on the server, with the initials.
    const QPoint row = redRow(relogged);
    ASSERT_GE(row.y(), 0) << "the alarm's row is not on the screen";
    clickAt(x.display(), window, row);
    key("Delete");
    unsigned long question = 0;
    ASSERT_TRUE(WaitFor([&] { return (question = windowTitled(x.display(), "Orvane")) != 0; }, PatientMs))
        << "no question; " << windowList(x.display());
    focus(question);
    key("Return");
    // The server rewrites the alarm's bytes in place after it has told the
    // client: until one read finds the whole change, the status and the
    // initials it was made with, a read may find the file half changed.
    cAlarm closed;
    ASSERT_TRUE(whileStationsWork([&] {
        closed = serverAlarm("4711001 Door forced");
        return closed.m_Status == Closed && closed.m_User == "AB ";
    })) << "status " << int16_t(closed.m_Status) << ", initials '" << closed.m_User << "'\n"
        << serverLog();

    // The user is gone from the restarted server: logged out, with the
    // login window, and nothing the operator does is sent.
    telegram("4711003 Door opened\n");
    restartServer("[Users]\r\nbert=Bert Ek,BE,other,1\r\n");
    ASSERT_NE(mainWindow("([not logged in] at 127.0.0.1)"), 0u) << windowList(x.display());
    ASSERT_TRUE(whileStationsWork([&] { return (login = windowTitled(x.display(), "Log in")) != 0; }))
        << windowList(x.display());
    EXPECT_TRUE(whileStationsWork([&] { return serverLog().find(LanguageText(1090) + " 'anna'") != std::string::npos; }))
        << serverLog();
    settle();
    screenshot(x.display(), 0, "client-relogin-refused-xvfb.png");
    focus(login);
    key("Escape");
    focus(window);
    const QPoint open = redRow(screenshot(x.display(), window, "client-relogin-refused-main-xvfb.png"));
    if (open.y() >= 0) {
        clickAt(x.display(), window, open);
        key("Delete");
    }
    // The window takes its keys in order: once the menu of the next key is
    // open, the Delete has been handled (a question would have taken that
    // key instead).
    key("alt+f");
    ASSERT_NE(waitForPopup(x.display()), 0u) << "no menu after the Delete: " << windowList(x.display());
    EXPECT_FALSE(hasWindowTitled(x.display(), "Orvane")) << "no question without a login";
    key("Escape");
    ASSERT_TRUE(waitForNoPopup(x.display()));
    EXPECT_EQ(serverLog().find("refused '"), std::string::npos) << serverLog();
    EXPECT_EQ(serverAlarm("4711003 Door opened").m_Status, New);
    EXPECT_EQ(station->stop(), 0) << station->standardError();
}

} // namespace
} // namespace orvane::test
