// One alarm, one line: what a sender puts into its texts (a line break, a
// form feed, a NUL, a character reference) reaches no line-oriented output as
// a line of its own or as a device code. The real program on the example
// station, driven from outside by SOS Access v4 requests over TCP and text
// lines over UDP, with every line-oriented output switched on: the alarm log
// file or its spool file, the alarm day file, the object and type logs, the
// paging link, the labels and bodies of the message queue, the line printer
// on a pseudo-terminal and the system log. The alarm files keep what was sent.
#include "StationProcess.h"

#include "ports/PtyPair.h"

#include "alarms/cAlarm.h"
#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

// What the text format itself does with a control character in a line
// (before anything is written): keeps it, deletes it (CR, FF and TAB), or
// ends the message there (LF), so the rest becomes an alarm of its own.
enum class TextFormat { Keeps, Deletes, EndsMessage };

struct ControlCharacter {
    const char* name;
    std::string sent;   // what the sender puts between its text and a forged line
    std::string shown;  // what a line shows in its place
    TextFormat textFormat;
};

const std::vector<ControlCharacter>& controlCharacters()
{
    static const std::vector<ControlCharacter> table = {
        {"CR", "\r", " ", TextFormat::Deletes},
        {"LF", "\n", " ", TextFormat::EndsMessage},
        {"CRLF", "\r\n", "  ", TextFormat::EndsMessage},
        {"VT", "\x0b", " ", TextFormat::Keeps},
        {"FF", "\x0c", " ", TextFormat::Deletes},
        {"NUL", std::string(1, '\0'), " ", TextFormat::Keeps},
        {"TAB", "\t", " ", TextFormat::Deletes},
        {"US", "\x1f", " ", TextFormat::Keeps},
        {"DEL", "\x7f", " ", TextFormat::Keeps},
        // No reader decodes character references: they stay as written (in
        // the alarm's code as kept for lists and logs, with ":" for ";").
        {"Entity13", "&#13;", "&#13:", TextFormat::Keeps},
        {"Entity10", "&#10;", "&#10:", TextFormat::Keeps},
        {"Entities13And10", "&#13;&#10;", "&#13:&#10:", TextFormat::Keeps},
    };
    return table;
}

const std::string Forged = "2001-01-01|00:00:00|FORGED|";

enum class Sender { SosAccessV4OverTcp, TextLineOverUdp };

// Delivered: the alarm log file is written directly, a paging system is
// connected, the line printer and the message queue take every alarm.
// Refused: the alarm log goes to its spool file, nobody is connected to the
// paging link and the line printer cannot be opened, so the system log
// quotes each alarm (both refusals name its code).
enum class Outputs { Delivered, Refused };

struct OneLineCase {
    const char* name;
    Sender sender;
    Outputs outputs;
};

void PrintTo(const OneLineCase& c, std::ostream* os) { *os << c.name; }

// What one alarm of a table row stores and what its lines show.
struct Expected {
    std::string tag;     // in every output line of the alarm, and nowhere else
    std::string stored;  // the alarm's extra text in its file, as sent
    std::string shown;   // in every line of the alarm
    std::string logged;  // in the system log, which quotes it with "?" for each control character
};

Expected expected(const ControlCharacter& row, size_t index, Sender sender)
{
    Expected e;
    e.tag = "row" + std::to_string(100 + index).substr(1);
    const std::string tail = Forged + e.tag;
    const std::string head = sender == Sender::SosAccessV4OverTcp ? "Help" : "Door";
    const TextFormat format = sender == Sender::SosAccessV4OverTcp ? TextFormat::Keeps : row.textFormat;
    switch (format) {
    case TextFormat::Keeps: {
        e.stored = head + row.sent + tail;
        e.shown = head + row.shown + tail;
        const bool control = std::any_of(row.sent.begin(), row.sent.end(),
                                         [](char c) { return (unsigned char)c < 32 || c == 0x7f; });
        e.logged = head + (control ? std::string(row.sent.size(), '?') : row.shown) + tail;
        break;
    }
    case TextFormat::Deletes:
        e.stored = e.shown = e.logged = head + tail;
        break;
    case TextFormat::EndsMessage:
        e.stored = e.shown = e.logged = tail;
        break;
    }
    return e;
}

// The lines of a text as any reader may cut them: a CR, an LF or both end a
// line. Empty lines are left out.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::string readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

// The files below a folder whose path there passes `take`, joined.
std::string filesBelow(const std::string& folder, const std::function<bool(const QString&)>& take)
{
    std::string all;
    const QDir root(QString::fromStdString(folder));
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (take(root.relativeFilePath(path)))
            all += readFile(path);
    }
    return all;
}

// A message file of the queue: its label line and its body.
struct Message {
    std::string label;
    std::string body;
};

class OneAlarmOneLine : public HeadlessStationTest, public ::testing::WithParamInterface<OneLineCase> {
protected:
    void SetUp() override
    {
        CopyFolder(sourceDir() + "examples/station", data);
        ASSERT_TRUE(FileExists(data + "Settings/Orvane.INI"));
        xmlPort = FreeTcpPort();
        textPort = FreeUdpPort();
        pagingPort = FreeTcpPort();
        ASSERT_TRUE(xmlPort && textPort && pagingPort);
        ASSERT_TRUE(printer.ok());
        const bool delivered = GetParam().outputs == Outputs::Delivered;
        setKey("PortSOSAccess.ini", "General", "PortNumber", std::to_string(xmlPort));
        setKey("PortTextLines.ini", "General", "PortNumber", std::to_string(textPort));
        setKey("Orvane.INI", "Nimbus", "Port", std::to_string(pagingPort));
        // The example's templates hold the code of each alarm, which holds
        // what the sender sent; the printer's template ends its line itself.
        setKey("Orvane.INI", "General", "AlarmLogFileName", delivered ? data + "Alarm.LOG" : "C:\\Logs\\Alarm.LOG");
        setKey("Orvane.INI", "General", "CreateTypeLogFiles", "1");
        setKey("Orvane.INI", "General", "CreateObjectLogFiles", "1");
        setKey("Orvane.INI", "General", "MSMQFormatName", "DIRECT=OS:.\\private$\\alarms");
        setKey("Orvane.INI", "General", "MSMQLabel", "[AlarmCodeToStore]");
        setKey("Orvane.INI", "General", "MSMQBody", "[ExtraText]");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data + "MessageQueues/alarms")));
        setKey("Orvane.INI", "General", "PrinterPort", "1");
        setKey("Orvane.INI", "General", "ContinousPrinterFormat", "[AlarmCodeToStore][13][10]");
        setKey("Orvane.INI", "SerialDevices", "COM1", delivered ? printer.device() : data + "no-printer-here");
    }

    // Sends the row's alarm and waits until every alarm it makes is stored;
    // how many that is.
    size_t send(const ControlCharacter& row, const Expected& e, size_t storedBefore)
    {
        size_t made = 1;
        if (GetParam().sender == Sender::SosAccessV4OverTcp) {
            QTcpSocket sender;
            EXPECT_TRUE(ConnectWhenListening(sender, xmlPort));
            sender.write(QByteArray::fromStdString("<AlarmRequest><Authentication>demo</Authentication>"
                                                   "<TransmitterCode>990001" +
                                                   row.sent + Forged + e.tag +
                                                   "</TransmitterCode><EventCode>10</EventCode><EventText>Help" +
                                                   row.sent + Forged + e.tag + "</EventText><Reference>" + e.tag +
                                                   "</Reference></AlarmRequest>"));
            std::string answer;
            WaitFor(
                [&] {
                    answer += sender.readAll().toStdString();
                    return sender.state() == QAbstractSocket::UnconnectedState;
                },
                PatientMs);
            answer += sender.readAll().toStdString();
            EXPECT_NE(answer.find("<reference>" + e.tag + "</reference><status>0</status>"), std::string::npos)
                << answer;
        } else {
            // A datagram before the port is open is lost: wait for its line.
            EXPECT_TRUE(WaitFor(
                [&] { return SystemLogText(data).find(":" + std::to_string(textPort)) != std::string::npos; },
                PatientMs));
            QUdpSocket sender;
            const std::string line = "4711001 Door" + row.sent + Forged + e.tag + "\n";
            EXPECT_EQ(
                sender.writeDatagram(line.data(), qint64(line.size()), QHostAddress::LocalHost, quint16(textPort)),
                qint64(line.size()));
            if (row.textFormat == TextFormat::EndsMessage)
                made = 2;
        }
        EXPECT_TRUE(WaitFor([&] { return StoredAlarms(data).size() >= storedBefore + made; }, PatientMs))
            << "the alarm of " << row.name << " was not stored";
        return made;
    }

    std::vector<Message> messages() const
    {
        std::vector<Message> all;
        const QDir queue(QString::fromStdString(data + "MessageQueues/alarms"));
        for (const QString& name : queue.entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name)) {
            const std::string bytes = readFile(queue.filePath(name));
            const size_t end = bytes.find("\r\n");
            all.push_back({bytes.substr(0, end), end == std::string::npos ? std::string() : bytes.substr(end + 2)});
        }
        return all;
    }

    int32_t xmlPort = 0, textPort = 0, pagingPort = 0;
    PtyPair printer;
};

TEST_P(OneAlarmOneLine, EveryOutputHasOneLinePerAlarmAndTheAlarmFileKeepsWhatWasSent)
{
    const bool delivered = GetParam().outputs == Outputs::Delivered;
    const bool sos = GetParam().sender == Sender::SosAccessV4OverTcp;
    auto station = start();
    ASSERT_TRUE(station->running());

    QTcpSocket pager;
    if (delivered) {
        ASSERT_TRUE(ConnectWhenListening(pager, pagingPort));
        ASSERT_TRUE(WaitFor([&] { return SystemLogText(data).find(LanguageText(1031)) != std::string::npos; },
                            PatientMs));
    }

    const std::vector<ControlCharacter>& rows = controlCharacters();
    std::vector<Expected> expect;
    size_t alarms = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        expect.push_back(expected(rows[i], i, GetParam().sender));
        alarms += send(rows[i], expect.back(), alarms);
    }
    ASSERT_EQ(StoredAlarms(data).size(), alarms);

    // What each output holds once every alarm has reached it.
    struct Output {
        const char* name;
        std::function<std::string()> read;
    };
    std::string paging, printed;
    const std::string alarmLog = data + (delivered ? "Alarm.LOG" : "AlarmLogFile.spl");
    std::vector<Output> outputs = {
        {"alarm log", [&] { return readFile(QString::fromStdString(alarmLog)); }},
        {"alarm day file", [&] { return filesBelow(data + "AlarmFiles", [](const QString&) { return true; }); }},
        {"object log", [&] { return filesBelow(data + "LogFiles/Objects", [](const QString&) { return true; }); }},
        // LogFiles/<translation>/<type code>/<time>.LOG; the system log's
        // day files lie in LogFiles itself.
        {"type log", [&] {
             return filesBelow(data + "LogFiles",
                               [](const QString& p) { return p.contains('/') && !p.startsWith("Objects/"); });
         }},
        {"message labels", [&] {
             std::string labels;
             for (const Message& m : messages())
                 labels += m.label + "\r\n";
             return labels;
         }},
    };
    if (delivered) {
        outputs.push_back({"paging link", [&] { return paging += pager.readAll().toStdString(); }});
        // The printer's own CR LF ends each alarm's line.
        outputs.push_back({"line printer", [&] { return printed += printer.receive(); }});
    }
    for (const Output& out : outputs) {
        SCOPED_TRACE(out.name);
        std::string text;
        EXPECT_TRUE(WaitFor(
            [&] {
                text = out.read();
                return text.find(expect.back().tag) != std::string::npos && text.back() == '\n';
            },
            PatientMs));
        // One line per alarm, each ended by the output's own line end.
        const std::vector<std::string> lines = linesOf(text);
        EXPECT_EQ(lines.size(), alarms) << Visible(text);
        if (std::string(out.name) == "paging link") {
            EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), alarms);
        } else if (!text.empty()) {
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        }
        // (A line feed ends a text line's message: what follows it is an
        // alarm of its own, which a line may well begin with.)
        for (const std::string& line : lines) {
            if (sos) {
                EXPECT_NE(line.rfind(Forged, 0), 0u) << "a line of the sender's own: " << Visible(line);
            }
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            std::string tagged;
            size_t n = 0;
            for (const std::string& line : lines)
                if (line.find(expect[i].tag) != std::string::npos) {
                    tagged = line;
                    ++n;
                }
            EXPECT_EQ(n, 1u) << "the last: " << Visible(tagged);
            EXPECT_NE(tagged.find(expect[i].shown), std::string::npos) << Visible(tagged);
        }
    }

    // The system log: every line is one entry ("category;date;time ;text"),
    // and where the alarm was refused its code is quoted on the entry's line
    // as the log quotes what came from outside.
    std::string log;
    if (!delivered) {
        // The printer's refusal is the last thing written for an alarm.
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const std::string& line : linesOf(SystemLogText(data)))
                    if (line.find(LanguageText(1047) + " ") != std::string::npos &&
                        line.find(expect.back().tag) != std::string::npos)
                        return true;
                return false;
            },
            PatientMs));
    }
    log = SystemLogText(data);
    for (const std::string& line : linesOf(log)) {
        EXPECT_TRUE(line.size() >= 21 && line[1] == ';' && line[10] == ';' && line.substr(19, 2) == " ;")
            << "not an entry of its own: " << Visible(line);
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < 32 || c == 0x7f; }))
            << "a control character in: " << Visible(line);
    }
    if (!delivered) {
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            size_t refused = 0;
            for (const std::string& line : linesOf(log)) {
                if (line.find(LanguageText(1047) + " ") == std::string::npos ||
                    line.find(expect[i].tag) == std::string::npos)
                    continue;
                ++refused;
                EXPECT_NE(line.find(expect[i].logged), std::string::npos) << Visible(line);
            }
            EXPECT_EQ(refused, 1u);
        }
    }

    // The alarm files keep what was sent; the message bodies, which a
    // queue's reader may take for lines too, have a blank for each control
    // character.
    const std::vector<StoredAlarm> stored = StoredAlarms(data);
    const std::vector<Message> queued = messages();
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        size_t found = 0;
        for (const StoredAlarm& s : stored) {
            if (s.alarm.m_AlarmCodeToStore.find(expect[i].tag) == std::string::npos)
                continue;
            ++found;
            EXPECT_EQ(s.alarm.m_ExtraText, expect[i].stored) << s.file;
            if (sos) {
                EXPECT_EQ(s.alarm.m_AlarmCode, "990001" + rows[i].sent + Forged + expect[i].tag);
            }
        }
        EXPECT_EQ(found, 1u);
        size_t bodies = 0;
        std::string oneLine = expect[i].stored;
        for (char& c : oneLine)
            if ((unsigned char)c < 32 || c == 0x7f)
                c = ' ';
        for (const Message& m : queued)
            bodies += m.body == oneLine;
        EXPECT_EQ(bodies, 1u);
    }
    EXPECT_EQ(station->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Station, OneAlarmOneLine,
    ::testing::Values(OneLineCase{"SosAccessV4RequestsDelivered", Sender::SosAccessV4OverTcp, Outputs::Delivered},
                      OneLineCase{"SosAccessV4RequestsRefused", Sender::SosAccessV4OverTcp, Outputs::Refused},
                      OneLineCase{"TextLinesOverUdpDelivered", Sender::TextLineOverUdp, Outputs::Delivered},
                      OneLineCase{"TextLinesOverUdpRefused", Sender::TextLineOverUdp, Outputs::Refused}),
    [](const ::testing::TestParamInfo<OneLineCase>& info) { return std::string(info.param.name); });

} // namespace
