// A client station's real windows on an X server of its own (Xvfb), joined
// to the real program as its server (headless): the main window lists the
// server's alarms in their colours with the logged-in operator in its
// caption, and a client that asks for its operator's login shows the login
// window once its main window is first activated; a lost server shows the
// reconnect window until the server is back. Screenshots are left in the
// build folder (client-mainwindow-xvfb.png, client-login-xvfb.png,
// client-reconnect-xvfb.png).
#include "XvfbSupport.h"

#include "platform/Paths.h"

#include <QUdpSocket>

namespace orvane::test {
namespace {

class XvfbClientStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";
        ASSERT_TRUE(server.prepare());
        networkPort = FreeTcpPort();
        ASSERT_TRUE(networkPort);
        ASSERT_TRUE(server.set("NetWork", "ClientAddresses", "127.0.0.1"));
        ASSERT_TRUE(server.set("NetWork", "NetworkPort", std::to_string(networkPort)));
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
        QUdpSocket sender;
        const size_t before = storedAlarms();
        for (int attempt = 0; attempt < 20 && storedAlarms() == before; ++attempt) {
            sender.writeDatagram(line, QHostAddress::LocalHost, quint16(server.textPort));
            WaitFor([&] { return storedAlarms() > before; }, 500);
        }
        ASSERT_GT(storedAlarms(), before) << "the server stored no alarm";
    }
    std::unique_ptr<StationProcess> startClient()
    {
        auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + client});
        p->setEnv("DISPLAY", x.display().toStdString());
        p->setEnv("QT_QPA_PLATFORM", "xcb");
        if (!p->start())
            ADD_FAILURE() << "orvane did not start";
        return p;
    }
    // The client's main window, once its caption names the server.
    unsigned long mainWindow(const QString& part)
    {
        unsigned long id = 0;
        WaitFor(
            [&] {
                for (const auto& [window, title] : windows(x.display()))
                    if (title.startsWith("Orvane - Alarm receiving station") && title.contains(part))
                        id = window;
                return id != 0;
            },
            15000);
        return id;
    }

    XServer x;
    ProgramFolder program;
    ExampleStation server;
    int32_t networkPort = 0;
    std::unique_ptr<StationProcess> serverStation;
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
        ASSERT_TRUE(station->waitForStartup(20000)) << station->standardError();
        const unsigned long window = mainWindow("(Anna Berg/AB at 127.0.0.1)");
        ASSERT_NE(window, 0u) << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
        QImage image;
        int red = 0, orange = 0;
        WaitFor(
            [&] {
                image = screenshot(x.display(), window, "client-mainwindow-xvfb.png");
                red = image.isNull() ? 0 : pixelsNear(image, QColor(0xC8, 0x1E, 0x1E));
                orange = image.isNull() ? 0 : pixelsNear(image, QColor(0xFF, 0xB0, 0x40));
                return red > 2000 && orange > 2000;
            },
            5000);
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
    ASSERT_TRUE(station->waitForStartup(20000)) << station->standardError();
    ASSERT_NE(mainWindow("127.0.0.1"), 0u);
    telegram("4711003 Door opened\n");
    unsigned long login = 0;
    ASSERT_TRUE(WaitFor([&] { return (login = windowTitled(x.display(), "Log in")) != 0; }, 10000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
    // The first activation also showed the splash window over it, for ten
    // seconds.
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Orvane"); }, 15000));
    QImage image;
    // The OK button's text and the labels are painted once the window is.
    WaitFor(
        [&] {
            image = screenshot(x.display(), login, "client-login-xvfb.png");
            return !image.isNull() && pixelsNear(image, QColor(0, 0, 0)) > 100;
        },
        3000);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 200);

    // The server goes: the caption says so and the reconnect window blinks
    // until the server is back.
    ASSERT_EQ(serverStation->stop(), 0);
    unsigned long reconnect = 0;
    ASSERT_TRUE(WaitFor([&] { return (reconnect = windowTitled(x.display(), "Server station lost")) != 0; }, 10000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
    EXPECT_NE(mainWindow(" - DISCONNECTED !"), 0u);
    int red = 0;
    WaitFor(
        [&] {
            image = screenshot(x.display(), reconnect, "client-reconnect-xvfb.png");
            red = image.isNull() ? 0 : pixelsNear(image, QColor(255, 0, 0));
            return red > 1000;
        },
        5000);
    EXPECT_GT(red, 1000) << "the state text blinks white on red";
    serverStation = StartServiceStation(program, server.data);
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Server station lost"); }, 20000))
        << "reconnected after NetworkReconnectInterval";
    EXPECT_NE(mainWindow("([not logged in] at 127.0.0.1)"), 0u);
    EXPECT_EQ(station->stop(), 0) << station->standardError();
}

} // namespace
} // namespace orvane::test
