// The real orvane program under Xvfb with a window manager (openbox), as an
// operator meets it first: a station started on an empty data folder and a
// client station set up as the README says show list columns that read
// whole, and a server's caption counts the client stations connected to it.
// Screenshots are left in the build folder (firstuse-*.png).
#include "XvfbSupport.h"

#include "foundation/Helpers.h"
#include "lists/AlarmListModel.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QTcpSocket>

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
        ASSERT_TRUE(sendTelegramUntil(example.textPort, "4711001 Door forced\n",
                                      [&] { return StoredAlarms(example.data).size() >= 1; }));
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
