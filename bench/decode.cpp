// Decoding speed of the framed message formats: telegrams per second with
// the input fed in 1-byte chunks and in 64 KiB chunks (decoding only: the
// intake is replaced by a counter, replies are counted, not sent), and the
// time to scan 10 MiB of input that holds no complete telegram.
#include "alarms/intake/AppendAlarm.h"
#include "app/Station.h"
#include "foundation/Charsets.h"
#include "platform/Companion.h"
#include "platform/OleDate.h"
#include "ports/cPort.h"
#include "ports/formats/DecoderSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// Times the decoding of framed telegrams by feeding prepared input through ParseAlarmBuffer of a
// cPort. The builders below put together the telegrams that carry a checksum or CRC; main repeats
// a telegram into a long stream, and feed cuts that stream into chunks for a port from makePort. A
// hook set in main takes the place of the intake and raises eventsSeen, which is set to 0 before
// each run of the first table and compared afterwards with the telegrams sent. A second table
// times unfinished telegrams at two lengths.
int64_t eventsSeen = 0;
int64_t repliesSeen = 0;

std::string byte(int c) { return std::string(1, static_cast<char>(c)); }

// The checksum covers everything after the leading \x02, the closing \x03 included, so it can only
// be added once the rest stands. The literal is split after \x02 because a hex escape would
// otherwise take the digits that follow it.
std::string robofonTelegram()
{
    std::string t = "\x02" "00P2403151000" "\x35" "0 1234AB \x03";
    t += static_cast<char>(XorChecksum(std::string_view(t).substr(1)));
    return t;
}

// The length byte counts the data alone: 11 bytes and 14 of text make 25. The CRC is taken over
// the header and the data together and appended high byte first. Written as one literal, \x01 and
// 0 would become a single character.
std::string googolFrame()
{
    const std::string data = byte(24) + byte(3) + byte(15) + byte(9) + byte(30) + byte(0) + byte(0) + byte(0) +
                             byte(0) + byte(0x15) + byte(0) + "4711 Door open";
    std::string f = "\x01" "0" + byte(0) + byte(0) + byte(0) + byte(static_cast<int>(data.size())) + data;
    const int32_t crc = CRC16(f, static_cast<int32_t>(f.size()));
    return f + byte((crc >> 8) & 0xFF) + byte(crc & 0xFF);
}

// The length byte is 13 + 15 = 28, two more than the 26 bytes of the body itself. The checksum
// covers the body, length byte included, but neither \x02 nor \x03; a change to the data has to go
// through both.
std::string ded02Telegram()
{
    const std::string data = "1234E13001003";
    const std::string body = byte(0) + byte(0) + byte(static_cast<int>(data.size()) + 15) + "P" + byte(24) + byte(3) +
                             byte(15) + byte(9) + byte(30) + "1" + "5" + byte(0x20) + byte(0) + data;
    return "\x02" + body + Sum16Checksum(body) + "\x03";
}

struct Format {
    const char* name;
    int16_t messageFormat;
    std::string telegram;   // one complete telegram
    std::string noTelegram; // a start that never completes, then filler
    char filler;
};

// Each timed run gets a new port, so no half-read input or decoder state carries over from the run
// before. The options are the same for all formats; only the message format differs.
std::unique_ptr<cPort> makePort(int16_t format)
{
    auto port = std::make_unique<cPort>();
    port->m_PortName = "Bench";
    port->m_PortDescription = "Bench";
    port->m_PortType = PortType::FILE;
    port->m_MessageFormat = format;
    port->m_IsFramedFormat = true;
    port->m_WrapWithSTXETX = true;
    port->m_RequireNumericIdCode = true;
    port->m_ParseNumericIDCodeFieldUsingSpace = true;
    port->m_TextCrLfReplaceCharacter = 32;
    port->m_SMSCrLfReplaceCharacter = 9;
    port->m_MLR2QualifierAsNumber = true;
    port->m_GoogolTextLimit = 120;
    port->m_XMLPasswordRead = true;
    return port;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The last chunk may be shorter, as substr stops at the end of the input. The copy of each chunk
// is inside the time taken, which weighs most with 1-byte chunks. A chunk of 0 would never end.
void feed(cPort& port, const std::string& input, size_t chunk)
{
    for (size_t i = 0; i < input.size(); i += chunk)
        port.ParseAlarmBuffer(input.substr(i, chunk));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Station station(dir.path().toStdString(), dir.path().toStdString());
    InstallStationHooks(station);
    Station::setCurrent(&station);
    SetAppendAlarmHookForTests([](const AppendAlarmArgs&) { ++eventsSeen; });
    DecoderObserverForTests observer;
    observer.onReply = [](cPort&, const std::string&) { ++repliesSeen; };
    SetDecoderObserverForTests(observer);

    const std::string v4 = "<AlarmRequest><Reference>R1</Reference><TransmitterCode>123456</TransmitterCode>"
                           "<EventCode>130</EventCode><EventText>Door open</EventText></AlarmRequest>";
    const std::string mini = "<LarmTelegram><Anvandare>U1</Anvandare><LarmTyp>12</LarmTyp><LarmId>ID1</LarmId>"
                             "<TillaggsInfo>Door open</TillaggsInfo></LarmTelegram>";
    // A format with an empty noTelegram is scanned on filler alone and is left out of the second
    // table. The others begin a telegram that the filler never closes, so the decoder is left
    // waiting for its end.
    const std::vector<Format> formats = {
        {"Robofon RBM600", 0, robofonTelegram(), "", 'x'},
        {"Googol T1", 1, googolFrame(), "", 'x'},
        {"Text", 2, "\x02" "123 Door open\x03", "\x02" "123 ", 'x'},
        {"DED-02", 4, ded02Telegram(), "", 'x'},
        {"SOS Access XML (Mini)", 6, mini, "<LarmTelegram><LarmId>", 'x'},
        {"Aptus XML (Mini)", 7, mini, "<LarmTelegram><LarmId>", 'x'},
        {"SOS Access XML (V4)", 9, v4, "<AlarmRequest><EventText>", 'x'},
        {"Sur-Gard MLR2-DG Contact ID", 13, "50A3x181234R13001007\x14", "50A3", 'x'},
    };

    // An argument picks the formats whose name contains it.
    const std::string only = argc > 1 ? argv[1] : "";
    std::printf("%-28s %18s %18s %16s %16s\n", "format", "1-byte chunks/s", "64 KiB chunks/s", "10 MiB scan 64K", "10 MiB scan 1B");
    for (const Format& f : formats) {
        if (std::string(f.name).find(only) == std::string::npos)
            continue;
        // Telegrams per second, in both chunk sizes.
        const int count = 200000;
        std::string stream;
        stream.reserve(f.telegram.size() * count);
        for (int i = 0; i < count; ++i)
            stream += f.telegram;
        double rate[2] = {0, 0};
        const size_t chunks[2] = {1, 65536};
        for (int k = 0; k < 2; ++k) {
            auto port = makePort(f.messageFormat);
            eventsSeen = 0;
            // One byte at a time means a call per byte, so that run takes a quarter of the
            // telegrams: 50,000 instead of 200,000. The input is cut at a whole number of
            // telegrams; for Text, 15 bytes each, that is 750,000 bytes.
            const int n = k == 0 ? count / 4 : count;
            const std::string input = stream.substr(0, f.telegram.size() * static_cast<size_t>(n));
            const double s = seconds([&] { feed(*port, input, chunks[k]); });
            // A mismatch goes to stderr and the run continues, so the row is still printed; its
            // rate then does not stand for n decoded telegrams.
            if (eventsSeen != n)
                std::fprintf(stderr, "%s: %lld events for %d telegrams\n", f.name, static_cast<long long>(eventsSeen), n);
            // Telegrams per second, whatever the chunk size.
            rate[k] = n / s;
        }

        // 10 MiB with no complete telegram.
        std::string none = f.noTelegram;
        none.resize(10u << 20, f.filler);
        double scan[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            auto port = makePort(f.messageFormat);
            eventsSeen = 0;
            // The order is the reverse of the rates above: index 0 is 64 KiB chunks (160 calls for
            // 10 MiB), index 1 single bytes, matching the column headings.
            scan[k] = seconds([&] { feed(*port, none, k == 0 ? 65536 : 1); });
            if (eventsSeen != 0)
                std::fprintf(stderr, "%s: the scan input made %lld events\n", f.name, static_cast<long long>(eventsSeen));
        }
        std::printf("%-28s %18.0f %18.0f %14.3f s %14.3f s\n", f.name, rate[0], rate[1], scan[0], scan[1]);
    }

    // Linearity of the longest-waiting buffers: 5 MiB against 10 MiB.
    std::printf("\nscan time of an unfinished telegram, 64 KiB chunks: 5 MiB vs 10 MiB\n");
    for (const Format& f : formats) {
        if (f.noTelegram.empty() || std::string(f.name).find(only) == std::string::npos)
            continue;
        double t[2];
        for (int k = 0; k < 2; ++k) {
            std::string none = f.noTelegram;
            none.resize((k == 0 ? 5u : 10u) << 20, f.filler);
            auto port = makePort(f.messageFormat);
            t[k] = seconds([&] { feed(*port, none, 65536); });
        }
        // A ratio near 2 means the time grows in line with the input; near 4 would mean the
        // waiting buffer is scanned again from its start with each chunk.
        std::printf("%-28s %8.3f s %8.3f s  (ratio %.2f)\n", f.name, t[0], t[1], t[1] / t[0]);
    }
    SetDecoderObserverForTests({});
    SetAppendAlarmHookForTests({});
    // The station is a local of main, so the current-station pointer is cleared before it is
    // destroyed.
    Station::setCurrent(nullptr);
    return 0;
}
