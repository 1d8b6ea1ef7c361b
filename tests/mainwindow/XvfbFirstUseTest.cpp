// The real orvane program under Xvfb with a window manager (openbox), as an
// operator meets it first: a station started on an empty data folder and a
// client station set up as the README says show list columns that read
// whole, and a server's caption counts the client stations connected to it.
// Screenshots are left in the build folder (firstuse-*.png).
#include "XvfbSupport.h"

#include "foundation/Helpers.h"
#include "lists/AlarmListModel.h"
#include "mainwindow/AlarmListDelegate.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QTcpSocket>

#include <functional>
#include <ostream>

namespace orvane::test {
namespace {

class XvfbFirstUse : public XvfbDesktop {
public:
    // The caption of a configured alarm-list column (a field name).
    static std::string captionOf(const std::string& field)
    {
        const int kind = AlarmColumnKindOf(field);
        return kind < 0 ? std::string() : LanguageText(kind <= KindCUSTOMER ? 910 + kind : 947 + kind);
    }

    // The pixels a header caption takes in the desktop's default font: its
    // text and the header's margins on both sides.
    static int captionPixels(const std::string& caption)
    {
        const int margin = QApplication::style()->pixelMetric(QStyle::PM_HeaderMargin);
        return QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(caption)) + 2 * margin;
    }

    // Every configured column of both alarm lists as the station's own
    // settings file holds them after the program ended (it writes the
    // widths the lists had): each one wide enough for its caption.
    void expectCaptionsReadWhole(const std::string& data)
    {
        const std::string ini = data + "Settings/Orvane.INI";
        for (const char* section : {"ListView_Unacked", "ListView_Acked"}) {
            const std::string columns = GetPrivateProfileString(section, "Columns", "", ini);
            ASSERT_FALSE(columns.empty()) << section << " has no columns";
            for (int i = 0;; ++i) {
                const std::string field = GetField(columns, i, ",");
                if (field.empty())
                    break;
                const std::string caption = captionOf(field);
                const double twips =
                    Val(GetPrivateProfileString(section, "Column" + std::to_string(i + 1), "", ini));
                EXPECT_GE(twips / 15.0, captionPixels(caption))
                    << section << " column " << i + 1 << " '" << caption << "' is " << twips << " twips wide";
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Readable lists on a new station and on a client set up as the README says
// ---------------------------------------------------------------------------

enum class Setup { NewStation, ReadmeClient };

struct FirstUseCase {
    const char* name;
    Setup setup;
    const char* captionPart;  // the main window's caption holds this
    const char* screenshot;
};
void PrintTo(const FirstUseCase& c, std::ostream* os) { *os << c.name; }

class ReadableLists : public XvfbFirstUse, public ::testing::WithParamInterface<FirstUseCase> {};

TEST_P(ReadableLists, TheListsColumnCaptionsReadWhole)
{
    const FirstUseCase& c = GetParam();
    TempFolder folder;
    const std::string data = folder.path();
    std::unique_ptr<StationProcess> server;
    if (c.setup == Setup::ReadmeClient) {
        int32_t networkPort = 0;
        server = startExampleServer(networkPort);
        ASSERT_TRUE(setUpReadmeClient(data, networkPort));
    }
    // A new station's folder is empty: the program makes its settings.
    const unsigned long main = startOnFolder(data);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitFor([&] { return caption(main).contains(c.captionPart); }, PatientMs))
        << caption(main).toStdString();
    passTheSplash(main);
    if (c.setup == Setup::ReadmeClient) {
        ASSERT_TRUE(sendTelegramUntil(
            example.textPort, "4711001 Door forced\n", [&] { return StoredAlarms(example.data).size() >= 1; },
            server->pid()));
        activate(main);
    }
    settle(800);
    EXPECT_FALSE(screenshot(display(), main, c.screenshot).isNull());
    EXPECT_EQ(process->stop(), 0) << process->standardError();
    expectCaptionsReadWhole(data);
    if (server) {
        EXPECT_EQ(server->stop(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FirstUse, ReadableLists,
                         ::testing::Values(FirstUseCase{"StationOnAnEmptyDataFolder", Setup::NewStation,
                                                        "Alarm receiving station", "firstuse-new-station.png"},
                                           FirstUseCase{"ClientSetUpAsTheReadmeSays", Setup::ReadmeClient,
                                                        "at 127.0.0.1", "firstuse-readme-client.png"}),
                         [](const ::testing::TestParamInfo<FirstUseCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The README's client with the example's alarms: Protocol and Port whole
// ---------------------------------------------------------------------------

// A telegram to a receiver port of the station over TCP, again until
// arrived holds (the port opens with the port timer's first tick); true when
// it holds.
bool sendTcpTelegramUntil(int32_t port, const QByteArray& telegram, const std::function<bool()>& arrived)
{
    for (int attempt = 0; attempt < PatientMs / 500 && !arrived(); ++attempt) {
        QTcpSocket socket;
        if (ConnectWhenListening(socket, port)) {
            socket.write(telegram);
            socket.waitForBytesWritten(2000);
            socket.waitForReadyRead(2000);  // the receiver's answer
        }
        WaitFor(arrived, 500);
    }
    return arrived();
}

// The README's client station with its server the example station, which
// receives the README's telegrams on all three receivers (Sur-Gard, text
// lines, SOS Access): in the shipped default widths the client's Protocol
// and Port cells read whole, in the font of the display.
TEST_F(XvfbFirstUse, TheReadmeClientShowsEveryAlarmsProtocolAndPortWhole)
{
    TempFolder serverFolder;
    const std::string server = serverFolder.path();
    const ExampleServerPorts ports = PrepareExampleServer(server);
    const auto serverPort = [&](const char* file) {
        return int32_t(Val(GetPrivateProfileString("General", "PortNumber", "", server + "Settings/" + file)));
    };
    const auto running = StartServiceStation(program, server);
    TempFolder clientFolder;
    const std::string client = clientFolder.path();
    ASSERT_TRUE(setUpReadmeClient(client, ports.networkPort));
    const unsigned long main = startOnFolder(client);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitFor([&] { return caption(main).contains("at 127.0.0.1"); }, PatientMs))
        << caption(main).toStdString();
    passTheSplash(main);

    const auto stored = [&](size_t n) { return [&, n] { return StoredAlarms(server).size() >= n; }; };
    ASSERT_TRUE(sendTcpTelegramUntil(serverPort("PortSurGard.ini"), "5011 181234E13001015\x14", stored(1)));
    ASSERT_TRUE(sendTelegramUntil(ports.textPort, "4711001 Door forced\n", stored(2), running->pid()));
    ASSERT_TRUE(sendTcpTelegramUntil(serverPort("PortSOSAccess.ini"),
                                     "<AlarmRequest><TransmitterCode>990001</TransmitterCode><EventCode>10</EventCode>"
                                     "<EventText>Help</EventText><Reference>1</Reference></AlarmRequest>",
                                     stored(3)));
    const std::vector<StoredAlarm> alarms = StoredAlarms(server);
    activate(main);
    settle(800);
    EXPECT_FALSE(screenshot(display(), main, "firstuse-readme-client-alarms.png").isNull());
    // The list scrolled to its right end (the wheel over its scroll bar,
    // above the tab strip), where the two columns stand.
    const QRect inner = windowGeometry(display(), main);
    xdotool(display(), {"mousemove", "--window", QString::number(main), QString::number(inner.width() / 2),
                        QString::number(inner.height() - 38), "click", "--repeat", "20", "--delay", "30", "5"});
    settle(500);
    EXPECT_FALSE(screenshot(display(), main, "firstuse-readme-client-alarms-right.png").isNull());
    EXPECT_EQ(process->stop(), 0) << process->standardError();

    // The widths the client's lists had, as it wrote them at its end, and
    // the texts of its cells measured in the display's font.
    const std::string ini = client + "Settings/Orvane.INI";
    const std::string columns = GetPrivateProfileString("ListView_Unacked", "Columns", "", ini);
    using Cell = std::function<std::string(const cAlarm&)>;
    const std::pair<std::string, Cell> cells[] = {
        {"PROTOCOLTYPE", [](const cAlarm& a) { return a.m_ProtocolType.str(); }},
        {"PORTDESCRIPTION", [](const cAlarm& a) { return a.m_PortDescription; }}};
    for (const auto& [field, text] : cells) {
        int column = 0;
        while (!GetField(columns, column, ",").empty() && GetField(columns, column, ",") != field)
            ++column;
        ASSERT_EQ(GetField(columns, column, ","), field) << columns;
        const double twips =
            Val(GetPrivateProfileString("ListView_Unacked", "Column" + std::to_string(column + 1), "", ini));
        QStringList texts;
        for (const StoredAlarm& a : alarms)
            texts << QString::fromStdString(text(a.alarm));
        const TextWidths measured = textWidths(display(), texts);
        ASSERT_EQ(measured.pixels.size(), size_t(texts.size())) << "the texts could not be measured";
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_GE(twips / measured.twipsPerPixel - 2 * AlarmListDelegate::TextMargin, measured.pixels[size_t(i)])
                << field << " '" << texts[i].toStdString() << "' in a column of " << twips << " twips";
    }
    EXPECT_EQ(running->stop(), 0);
}

// ---------------------------------------------------------------------------
// The server's caption counts its client stations
// ---------------------------------------------------------------------------

TEST_F(XvfbFirstUse, TheServersCaptionCountsTheClientStationsConnected)
{
    const int32_t networkPort = FreeTcpPort();
    ASSERT_TRUE(networkPort);
    ASSERT_TRUE(example.set("NetWork", "ClientAddresses", "127.0.0.1"));
    ASSERT_TRUE(example.set("NetWork", "NetworkPort", std::to_string(networkPort)));
    const unsigned long main = start();
    ASSERT_NE(main, 0u);
    const auto counting = [&](int clients) {
        return LanguageText(1067) + " " + std::to_string(clients) + " " + LanguageText(1068);
    };
    const auto captionHolds = [&](const std::string& part) {
        return WaitFor([&] { return caption(main).contains(QString::fromStdString(part)); }, PatientMs);
    };
    EXPECT_TRUE(captionHolds("(" + counting(0) + ")")) << caption(main).toStdString();

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(networkPort));
    ASSERT_TRUE(client.waitForConnected(PatientMs));
    EXPECT_TRUE(captionHolds("(" + counting(1) + ")")) << caption(main).toStdString();
    passTheSplash(main);
    settle(300);
    EXPECT_FALSE(screenshot(display(), 0, "firstuse-server-caption.png").isNull());

    client.disconnectFromHost();
    EXPECT_TRUE(captionHolds("(" + counting(0) + ")")) << caption(main).toStdString();
    EXPECT_EQ(process->stop(), 0) << process->standardError();
}

} // namespace
} // namespace orvane::test
