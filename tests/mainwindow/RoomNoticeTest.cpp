// The banner over the main window's lists while alarms are refused or held
// for want of room: driven by a receiver's record that meets a full disk, it
// says how many alarms were refused and to whom, the folder that is full, why,
// and what to do; it goes once alarms are stored again.
#include "MainWindowFixture.h"
#include "ExampleStation.h"

#include "alarms/store/EventStore.h"
#include "ports/PortControls.h"
#include "ports/cPort.h"

#include <QLabel>
#include <QTabWidget>
#include <QTcpSocket>

namespace orvane::test {
namespace {

class RoomNotice : public MainWindowFixture {
public:
    void TearDown() override
    {
        for (auto& p : s().PortCollection)
            if (p)
                p->ClosePort();
        pumpUntil([] { return false; }, 20);
        s().PortCollection.clear();
        s().PortControlArrays.reset();
        MainWindowFixture::TearDown();
    }

    // A Sur-Gard receiver port on TCP, described as the operator knows it,
    // with the peer connected to it.
    cPort* surGardPort(QTcpSocket& peer)
    {
        const quint16 tcpPort = quint16(FreeTcpPort());
        dir.write("Settings/Receiver.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                               std::to_string(tcpPort) +
                                               "\r\nMessageFormat=13\r\nPortDescription=Sur-Gard receiver\r\n");
        auto port = std::make_shared<cPort>();
        if (!port->InitializePort("Receiver"))
            return nullptr;
        s().PortCollection.push_back(port);
        port->OpenPort();
        peer.connectToHost(QHostAddress::LocalHost, tcpPort);
        if (!peer.waitForConnected(PatientMs))
            return nullptr;
        const int16_t idx = port->m_CommObjectIndex;
        if (!pumpUntil([&] { return portControls().server(idx)->State() == SocketControl::sckConnected; }))
            return nullptr;
        return port.get();
    }

    static std::string answer(QTcpSocket& peer, const std::string& record)
    {
        peer.write(QByteArray::fromStdString(record + DC4));
        std::string got;
        pumpUntil([&] {
            got += peer.readAll().toStdString();
            return !got.empty();
        });
        return got;
    }

    std::string banner() { return window().Label_AlarmsHeld->text().toStdString(); }
};

TEST_F(RoomNotice, ARecordRefusedOnAFullDiskShowsTheBannerWithCountsFolderAndWhatToDo)
{
    // The alarm files' folder on a small file system of its own, filled;
    // no room set aside for a full disk.
    SmallFileSystem disk(dir.path() + "Data/Events", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here (" << disk.error()
                     << "); the test needs to run as root";
    MakeDir(dir.path() + "AlarmFiles");
    settings("[ListView_UnAcked]\r\nColumns=DATE,TIME\r\n[ListView_Acked]\r\nColumns=DATE,TIME\r\n");
    MainBox& w = window();
    EXPECT_FALSE(w.Label_AlarmsHeld->isVisible());
    const std::string filler = dir.path() + "Data/Events/filler";
    ASSERT_TRUE(disk.fill(filler));

    QTcpSocket peer;
    ASSERT_NE(surGardPort(peer), nullptr);
    const std::string record = "5011 181234E13001015";
    EXPECT_EQ(answer(peer, record), std::string(1, NAK)) << "refused while it cannot be stored";
    EXPECT_EQ(answer(peer, record), std::string(1, NAK));
    QApplication::processEvents();
    EXPECT_EQ(w.ListView_Unacked->alarmModel()->rows(), 0) << "no row for a refused alarm";

    ASSERT_TRUE(w.Label_AlarmsHeld->isVisible()) << "the operator sees the refusals";
    const std::string text = banner();
    const std::string folder = dir.path() + "Data/Events";
    EXPECT_NE(text.find("New alarms cannot be stored"), std::string::npos) << text;
    EXPECT_NE(text.find("'" + folder), std::string::npos)
        << "the folder that is full\n" << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_NE(text.find("2 alarms were refused to its sender 'Sur-Gard receiver"), std::string::npos) << text;
    EXPECT_NE(text.find("To do: make room on the disk"), std::string::npos) << text;
    EXPECT_EQ(w.SSTab->y(), w.Label_AlarmsHeld->height()) << "the lists below it, whole";

    // Room again: the receiver sends the record once more, it is stored and
    // the banner goes.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_EQ(answer(peer, record), std::string(1, ACK));
    QApplication::processEvents();
    EXPECT_FALSE(w.Label_AlarmsHeld->isVisible()) << banner();
    EXPECT_EQ(w.SSTab->y(), 0);
    EXPECT_EQ(w.ListView_Unacked->alarmModel()->rows(), 1);
}

} // namespace
} // namespace orvane::test
