// What hostile or careless clients (and hosts that connect to the paging
// link) were seen to get through the real program as a network server,
// each refused now.
#include "StationServerEndToEndFixture.h"

using namespace orvane;
using namespace orvane::test;
using wire::Client;
using wire::Frame;

namespace {

// ---- what a hostile or careless client tried ------------------------------------------------

// What a paging system reads up to the end of its first line ("" when no
// line came).
std::string firstLine(QTcpSocket& pager)
{
    std::string got;
    const bool line = WaitFor(
        [&] {
            got += pager.readAll().toStdString();
            return got.find('\n') != std::string::npos;
        },
        PatientMs);
    return line ? got : std::string();
}

class HostileClient;

struct HostileCase {
    const char* name;
    void (*run)(HostileClient& t);
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileClient : public ServerEndToEnd, public ::testing::WithParamInterface<HostileCase> {
public:
    using HeadlessStationTest::data;
    using HeadlessStationTest::dir;
    using HeadlessStationTest::setKey;
    using HeadlessStationTest::start;

    // A reply's String32 text.
    static std::string text(const std::optional<Frame>& reply)
    {
        EXPECT_TRUE(reply.has_value()) << "no reply";
        return reply ? wire::Reader(reply->payload).s32() : std::string("(no reply)");
    }
    std::string read(Client& c, int type, const std::string& path) { return text(c.request(type, wire::s16(path))); }
    // A reply's whole payload.
    static std::string payload(Client& c, int type, const std::string& path)
    {
        const std::optional<Frame> reply = c.request(type, wire::s16(path));
        EXPECT_TRUE(reply.has_value()) << "no reply";
        return reply ? reply->payload : std::string("(no reply)");
    }

    std::unique_ptr<StationProcess> station;
};

TEST_P(HostileClient, IsRefusedWhatItMustNotHaveAndGetsWhatItMay)
{
    GetParam().run(*this);
    // And the station stops in order, whatever the client left waiting.
    if (station) {
        EXPECT_EQ(station->stop(), 0);
    }
}

// 1. A map name planted in a translation, holding ":" and "..", named a file
//    of the host; a client without a login read it.
void plantedMapName(HostileClient& t)
{
    TempFolder outside;
    outside.write("x:y/.keep", "");
    outside.write("secret.txt", "host secret");
    std::string planted = outside.path() + "x:y/../secret.txt";
    std::replace(planted.begin(), planted.end(), '/', '\\');
    std::string idCodes;
    ASSERT_TRUE(ReadWholeFile(t.data + "Settings/Textsenders.IDCode", idCodes));
    idCodes.replace(idCodes.find("4711;Care home, room 12;;;"), 26, "4711;Care home, room 12;;" + planted + ";");
    ASSERT_TRUE(WriteFileAtomic(t.data + "Settings/Textsenders.IDCode", idCodes));
    t.dir.write("Maps/Textsenders/plan.bmp", "BM plan");
    t.station = t.start();
    Client c;
    t.join(c);
    EXPECT_EQ(t.read(c, wire::READBINARYFILE, planted), "");
    EXPECT_EQ(t.read(c, wire::READBINARYFILE, "Maps\\" + planted), "");
    EXPECT_EQ(t.read(c, wire::READTEXTFILE, planted), "");
    // The maps a client's map window asks for are served.
    EXPECT_EQ(t.read(c, wire::READBINARYFILE, "Maps\\Textsenders\\plan.bmp"), "BM plan");
    EXPECT_EQ(t.logCount("127.0.0.1 READBINARYFILE refused '" + NativePath(planted) +
                         "': not a path below the data folder"),
              1u)
        << SystemLogText(t.data);
}

// 2. Copies and second names of the users file and of a port settings file,
//    and the logs, were served to any client; a scan listed them.
void copiesOfSecretFiles(HostileClient& t)
{
    std::string users;
    ASSERT_TRUE(ReadWholeFile(t.data + "Settings/Users.INI", users));
    t.dir.write("Settings/Users.INI.bak", users);
    t.dir.write("Settings/Users_old.INI", users);
    t.dir.write("Settings/PortSurGard.ini~", "[General]\r\nPortType=TCPS\r\n");
    t.dir.write("Maps/Textsenders/plan.bmp", "BM plan");
    ASSERT_EQ(::link((t.data + "Settings/Users.INI").c_str(), (t.data + "Settings/Users.lnk").c_str()), 0);
    ASSERT_EQ(::link((t.data + "Settings/Users.INI").c_str(), (t.data + "Maps/Textsenders/users.bmp").c_str()), 0);
    ASSERT_TRUE(QFile::link(QString::fromStdString(t.data + "Settings/PortSurGard.ini"),
                            QString::fromStdString(t.data + "Maps/Textsenders/port.bmp")));
    t.station = t.start();
    Client c;
    t.join(c);
    const std::string log = "LogFiles\\" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".LOG";
    ASSERT_NE(SystemLogText(t.data), "");
    const std::vector<std::string> refused{"Settings\\Users.INI.bak",       "Settings\\Users_old.INI",
                                           "Settings\\PortSurGard.ini~",    "Settings\\Users.lnk",
                                           "Maps\\Textsenders\\users.bmp", "Maps\\Textsenders\\port.bmp",
                                           log};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(t.read(c, wire::READTEXTFILE, path), "");
        EXPECT_EQ(t.read(c, wire::READBINARYFILE, path), "");
        EXPECT_EQ(t.payload(c, wire::FILEDATETIMESTAMP, path), wire::i32(0));
    }
    EXPECT_EQ(t.payload(c, wire::SCANFORFILES, "Settings\\Users*"), wire::s16(""));
    EXPECT_EQ(t.payload(c, wire::SCANFORFILES, "Maps\\Textsenders\\*.*"), wire::s16("plan.bmp|"));
    EXPECT_EQ(t.read(c, wire::READBINARYFILE, "Maps\\Textsenders\\plan.bmp"), "BM plan");
}

// 3. A level-1 client closed an alarm in the name of another user at a time
//    of its choosing.
void forgedUserAndTime(HostileClient& t)
{
    t.station = t.start();
    Client op, watcher;
    t.join(op);
    t.join(watcher);
    ASSERT_EQ(t.login(op, "anna", "secret").type, wire::LOGIN);
    t.telegram("4711001 Door forced\n");
    const auto seen = op.until(wire::NEWEVENT);
    ASSERT_FALSE(seen.empty());
    const std::string record = seen.back().payload;
    const int64_t fp = wire::readAlarm(record).filePointer;
    ASSERT_FALSE(watcher.until(wire::NEWEVENT).empty());
    const VbDate before = Now();
    op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2020, 1, 1, 0, 0, 0}, "", "SU2"));
    const auto changed = watcher.until(wire::OLDEVENT);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(wire::readAlarm(changed.back().payload).user, "AB ");
    const cAlarm stored = t.storedAfterAnswer(op, fp);
    EXPECT_EQ(stored.m_Status, Closed);
    EXPECT_EQ(stored.m_User, "AB ");
    EXPECT_GE(stored.m_AckedTime, before - 2.0 / 86400);
    EXPECT_LE(stored.m_AckedTime, Now() + 2.0 / 86400);
    const std::string line = "Alarm " + std::to_string(fp) +
                             " '4711001 Door forced' closed by operator Anna Berg (AB) of "
                             "the client station 127.0.0.1 (the client gave the time 2020-01-01 00:00:00)";
    EXPECT_TRUE(WaitWhileWorking(t.station->pid(), [&] { return t.logCount(line) > 0; }));
    EXPECT_EQ(t.logCount(line), 1u) << SystemLogText(t.data);
}

// 4. Refused requests with long paths, quoted whole in the log, filled the
//    disk: 2,000 of 32,000 characters grew the log by 64 MB.
void refusedLongPaths(HostileClient& t)
{
    // The 64 MB are made before the client joins: making them takes a
    // loaded sanitizer build longer than the station lets a client stay
    // silent, and the event loop (the keep-alives) does not run meanwhile.
    const std::string one =
        wire::frame(wire::WRITETEXTFILE, wire::s16("Settings\\" + std::string(32000, 'p')) + wire::s32("x"));
    std::string frames;
    frames.reserve(one.size() * 2000);
    for (int i = 0; i < 2000; ++i)
        frames += one;
    t.station = t.start();
    Client c;
    t.join(c);
    const size_t before = SystemLogText(t.data).size();
    c.sendRaw(frames);
    EXPECT_TRUE(c.request(wire::NETWORK_PROTOCOLVERSION, {}, 30000).has_value());
    // The count of the refusals held back comes once their second is over.
    EXPECT_TRUE(WaitFor(
        [&] { return t.logCount("127.0.0.1: ") > 0 && t.logCount(" more lines within a second: ") > 0; }, PatientMs));
    const std::string log = SystemLogText(t.data);
    EXPECT_LT(log.size() - before, 20000u) << log.substr(before);
    EXPECT_NE(log.find("p... (32009 characters)': not a file client stations write"), std::string::npos)
        << log.substr(before);
}

// 5. A flood of valid logins held up the station: 100 of them delayed the
//    acknowledgement of a receiver's record by 16 s.
void validLoginsAndAReceiversRecord(HostileClient& t)
{
    // A hash at the full work of a real installation.
    std::string users;
    ASSERT_TRUE(ReadWholeFile(t.data + "Settings/Users.INI", users));
    ASSERT_TRUE(WriteFileAtomic(t.data + "Settings/Users.INI", users + "olga=Olga Lind,OL," + HashPassword("pw") + ",1\r\n"));
    t.station = t.start();
    QTcpSocket receiver;
    ASSERT_TRUE(ConnectWhenListening(receiver, t.surGardPort));
    Client c;
    t.join(c);
    std::string logins;
    for (int i = 0; i < 100; ++i)
        logins += wire::frame(wire::LOGIN, wire::s16("olga") + wire::s16("pw"));
    c.sendRaw(logins);
    receiver.write("5011 181234E13001015\x14");
    receiver.flush();
    size_t answers = 0;
    std::string ack;
    ASSERT_TRUE(WaitFor(
        [&] {
            while (auto f = c.next(0))
                answers += f->type == wire::LOGIN ? 1 : 0;
            ack += receiver.readAll().toStdString();
            return !ack.empty();
        },
        PatientMs));
    EXPECT_EQ(ack, "\x06");
    // Acknowledged before the checks of the logins that came first, let
    // alone all of them.
    EXPECT_LT(answers, size_t(LoginThrottle::Burst)) << answers;
    // Every login is answered in its order: the first and the last are
    // checked, at the full work (seconds each under a sanitizer on a busy
    // machine); a newer one stood for those waiting between, refused in
    // their turn.
    size_t refused = 0;
    int last = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            while (auto f = c.next(0)) {
                answers += f->type == wire::LOGIN ? 1 : 0;
                refused += f->type == wire::LOGOUT ? 1 : 0;
                last = f->type;
            }
            return answers + refused >= 100;
        },
        4 * PatientMs))
        << answers << " accepted, " << refused << " refused";
    EXPECT_GE(answers, 2u);
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(last, wire::LOGIN);
}

// Guesses at anna from the client, each once the wait before it has passed
// (the station's wait counts from its answer, so a little more here), from
// the failures the address has on record to that many.
void guessUntil(HostileClient& t, Client& c, int onRecord, int failures)
{
    for (int n = onRecord; n < failures; ++n) {
        if (n > LoginThrottle::FreeFailures) {
            QElapsedTimer wait;
            wait.start();
            const int64_t ms = (int64_t(1000) << std::min(n - LoginThrottle::FreeFailures - 1, 4)) + 200;
            WaitFor([&] { return wait.elapsed() >= ms; }, int(ms) + PatientMs);
        }
        EXPECT_EQ(t.login(c, "anna", "guess" + std::to_string(n)).type, wire::LOGOUT);
    }
}

// 6. Valid logins of one user between guesses at another reset the wait of
//    the guesses: three guesses a second instead of one per 16 s.
void guessesBetweenValidLogins(HostileClient& t)
{
    t.station = t.start();
    Client c;
    t.join(c);
    for (int guess = 0; guess < 3; ++guess)
        EXPECT_EQ(t.login(c, "anna", "guess").type, wire::LOGOUT);
    EXPECT_EQ(t.login(c, "erik", "secret").type, wire::LOGIN);
    // Three more failures: the address now waits 4 s after the answer to
    // the last. A valid login of another user within that wait is refused
    // at once like the guesses around it, unchecked: it clears nothing.
    guessUntil(t, c, 3, 6);
    for (const char* user : {"anna", "erik", "anna"})
        EXPECT_EQ(t.login(c, user, std::string(user) == "erik" ? "secret" : "again").type, wire::LOGOUT) << user;
    // Every login is in the log: an accepted one in a line of its own, a
    // refused one, checked or not, there or counted with the refusals of
    // its address.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string log = SystemLogText(t.data);
            return RefusedLoginsTold(log, "127.0.0.1", "anna") == 8 &&
                   RefusedLoginsTold(log, "127.0.0.1", "erik") == 1 &&
                   Occurrences(log, ";127.0.0.1 " + LanguageText(1091) + " 'erik'\r\n") == 1;
        },
        PatientMs))
        << SystemLogText(t.data);
}

// 7. While a slowed login waited, the client's other requests waited too,
//    past the client's time-out. Now a login the address's wait holds back
//    is refused at once, and the requests behind it follow in their order.
void requestsWhileALoginWaits(HostileClient& t)
{
    t.station = t.start();
    Client c;
    t.join(c);
    guessUntil(t, c, 0, 6);
    c.send(wire::LOGIN, wire::s16("anna") + wire::s16("secret"));
    c.send(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini"));
    c.send(wire::NETWORK_PROTOCOLVERSION);
    std::vector<int> order;
    for (const Frame& f : c.until(wire::NETWORK_PROTOCOLVERSION, 30000))
        order.push_back(f.type);
    EXPECT_EQ(order, (std::vector<int>{wire::LOGOUT, wire::READTEXTFILE, wire::NETWORK_PROTOCOLVERSION}));
}

// 8. A level-2 client's edit of a data-code table was refused, and a page
//    whose text held a line break was dropped whole.
void dataCodeTableAndTwoLinePage(HostileClient& t)
{
    t.station = t.start();
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, t.pagingPort));
    Client editor, op;
    t.join(editor);
    t.join(op);
    ASSERT_EQ(t.login(editor, "erik", "secret").type, wire::LOGIN);
    ASSERT_EQ(t.login(op, "anna", "secret").type, wire::LOGIN);
    editor.send(wire::WRITETEXTFILE, wire::s16("Settings\\Alarmpanels.DataCode") + wire::s32("[Event]\r\n100=Medical;Z;1"));
    EXPECT_TRUE(editor.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    std::string table;
    ASSERT_TRUE(ReadWholeFile(t.data + "Settings/Alarmpanels.DataCode", table));
    EXPECT_EQ(table, "[Event]\r\n100=Medical;Z;1\r\n");
    EXPECT_EQ(t.read(op, wire::READTEXTFILE, "Settings\\Alarmpanels.DataCode"), "[Event]\r\n100=Medical;Z;1\r\n");

    ASSERT_TRUE(WaitFor([&] { return t.logCount(LanguageText(1031)) > 0; }, PatientMs)) << SystemLogText(t.data);
    op.send(wire::SENDTONIMBUS, wire::s16("3||||||Team A|Door forced\r\nKey at the neighbour\n"));
    EXPECT_EQ(firstLine(pager), "3||||||Team A|Door forced  Key at the neighbour\n");
    // The page goes out before its line is written: the line may come a
    // moment after the page.
    const std::string sent = "A paging line of operator Anna Berg (AB) of the client station 127.0.0.1 was sent with its 2 "
                             "control character(s) as blanks";
    EXPECT_TRUE(WaitWhileWorking(t.station->pid(), [&] { return t.logCount(sent) > 0; }, PatientMs))
        << SystemLogText(t.data);
    EXPECT_EQ(t.logCount(sent), 1u) << SystemLogText(t.data);
}

// 9. One scan of a client without a login, with 19 "*?" in its pattern,
//    held the station for minutes against a map name of 38 characters;
//    and a pattern could be as long as a message allows.
void scanPatternsThatWouldExplode(HostileClient& t)
{
    const std::string map = "Lindgarden care home, wing B, fl 2.bmp";
    ASSERT_EQ(map.size(), 38u);
    t.dir.write("Maps/" + map, "BM plan");
    t.station = t.start();
    Client c;
    t.join(c);
    std::string pairs;
    for (int i = 0; i < 19; ++i)
        pairs += "*?";
    EXPECT_EQ(t.payload(c, wire::SCANFORFILES, "Maps\\" + pairs + "X"), wire::s16(""));
    EXPECT_EQ(t.payload(c, wire::SCANFORFILES, "Maps\\" + pairs + "P"), wire::s16(map + "|"));
    // Longer than a path may be: refused, whatever it would match.
    EXPECT_EQ(t.payload(c, wire::SCANFORFILES, "Maps\\" + std::string(300, '*')), wire::s16(""));
    EXPECT_EQ(t.logCount("127.0.0.1 SCANFORFILES refused"), 1u) << SystemLogText(t.data);
    EXPECT_EQ(t.logCount("(305 characters)': the pattern is longer than a path may be"), 1u) << SystemLogText(t.data);
}

// 10. A hash in Users.INI that asked for 99,999,999 iterations kept the
//     login worker busy for minutes, and a stop waited for it.
void hashOfFarTooManyIterations(HostileClient& t)
{
    std::string users;
    ASSERT_TRUE(ReadWholeFile(t.data + "Settings/Users.INI", users));
    std::string costly = kHashedSecret;
    costly.replace(costly.find("$1000$"), 6, "$99999999$");
    ASSERT_TRUE(WriteFileAtomic(t.data + "Settings/Users.INI", users + "olga=Olga Lind,OL," + costly + ",1\r\n"));
    t.station = t.start();
    Client c;
    t.join(c);
    EXPECT_EQ(t.login(c, "olga", "Secret").type, wire::LOGOUT);
    const std::string damaged = "The password hash of user 'olga' in Settings/Users.INI asks for more than 1000000 "
                                "iterations, more than the station ever writes: it is taken as damaged and the login "
                                "is refused";
    EXPECT_TRUE(WaitFor([&] { return t.logCount(LanguageText(1090) + " 'olga'") > 0; }, PatientMs));
    EXPECT_EQ(t.logCount(damaged), 1u) << SystemLogText(t.data);
    // The other users log in as before.
    EXPECT_EQ(t.login(c, "erik", "secret").type, wire::LOGIN);
}

// 11. A local user who may change Maps/ and Comments/ swapped a map for a
//    link to the users file while a client without login read it, and a
//    comment folder for a link out of the data folder while a client wrote
//    comments into it: the reads carried the users file, the comments landed
//    outside; and a folder link to Settings/ let a level-1 client write there.
void linkSwappedWhileTheClientReadsAndWrites(HostileClient& t)
{
    TempFolder outside;
    t.dir.write("Maps/Textsenders/race.png", "PNG race");
    MakeDir(t.data + "Comments/Textsenders/sub");
    ASSERT_TRUE(QFile::link(QString::fromStdString(t.data + "Settings"),
                            QString::fromStdString(t.data + "Comments/Textsenders/evil")));
    t.station = t.start();
    Client reader, writer;
    t.join(reader);
    t.join(writer);
    ASSERT_EQ(t.login(writer, "anna", "secret").type, wire::LOGIN);

    const std::string maps = t.data + "Maps/Textsenders/";
    const std::string comments = t.data + "Comments/Textsenders/";
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    // Puts the plain map in place by a rename, so the name is always there.
    const auto plainMap = [&] {
        const int fd = ::open((maps + "race.new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const bool written = ::write(fd, "PNG race", 8) == 8;
        ::close(fd);
        if (written)
            ::rename((maps + "race.new").c_str(), (maps + "race.png").c_str());
    };
    std::thread swapper([&] {
        while (!stop) {
            // The map: a link to the users file and a plain file by turns.
            ::unlink((maps + "race.new").c_str());
            if (::symlink("../../Settings/Users.INI", (maps + "race.new").c_str()) == 0)
                ::rename((maps + "race.new").c_str(), (maps + "race.png").c_str());
            plainMap();
            // The comment folder: a link to the outside folder by turns.
            if (::rename((comments + "sub").c_str(), (comments + "sub.real").c_str()) == 0) {
                if (::symlink(outside.path().c_str(), (comments + "sub").c_str()) == 0) {
                    std::this_thread::yield();
                    ::unlink((comments + "sub").c_str());
                }
                ::rename((comments + "sub.real").c_str(), (comments + "sub").c_str());
            }
            ++swaps;
        }
    });
    std::string reads;
    for (int i = 0; i < 300; ++i)
        reads += wire::frame(i % 2 ? wire::READBINARYFILE : wire::READTEXTFILE, wire::s16("Maps\\Textsenders\\race.png"));
    reader.sendRaw(reads);
    std::string writes;
    for (int i = 0; i < 200; ++i)
        writes += wire::frame(wire::WRITETEXTFILE,
                              wire::s16("Comments\\Textsenders\\sub\\C" + std::to_string(i) + ".TXT") + wire::s32("note"));
    writer.sendRaw(writes);
    std::vector<std::string> answers;
    while (answers.size() < 300) {
        const auto f = reader.next(PatientMs);
        if (!f)
            break;
        answers.push_back(wire::Reader(f->payload).s32());
    }
    // Every write is handled before this answer.
    const auto behind = writer.request(wire::NETWORK_PROTOCOLVERSION, {}, PatientMs);
    stop = true;
    swapper.join();
    ASSERT_TRUE(behind.has_value());
    ASSERT_EQ(answers.size(), 300u);
    EXPECT_GT(swaps.load(), 0);
    // Each answer is the map or nothing, never the users file.
    for (const std::string& a : answers)
        EXPECT_TRUE(a.empty() || a == "PNG race" || a == "PNG race\r\n") << a;
    EXPECT_TRUE(ListFiles(outside.path(), "*").empty()) << ListFiles(outside.path(), "*").size();

    // Through a folder link to Settings/ no comment and no folder is made.
    writer.send(wire::WRITETEXTFILE, wire::s16("Comments\\Textsenders\\evil\\EvilOP1.TXT") + wire::s32("x"));
    EXPECT_TRUE(writer.request(wire::NETWORK_MAKEDIR, wire::s16("Comments\\Textsenders\\evil\\Sub")).has_value());
    EXPECT_FALSE(t.dir.exists("Settings/EvilOP1.TXT"));
    EXPECT_FALSE(t.dir.exists("Settings/Sub"));
    // With the folder left in place, a comment goes where it belongs.
    writer.send(wire::WRITETEXTFILE, wire::s16("Comments\\Textsenders\\sub\\Last.TXT") + wire::s32("last"));
    EXPECT_TRUE(writer.request(wire::NETWORK_PROTOCOLVERSION).has_value());
    EXPECT_EQ(t.dir.read("Comments/Textsenders/sub/Last.TXT"), "last\r\n");
}

// 12. Eight connections from an admitted address that sent a byte now and
//     then and never a whole message kept all eight slots: a client station
//     did not get in. A connection that sent nothing kept its slot until the
//     silent clients were dropped, and one that announced a message of
//     60 MB before any login was kept waiting for it.
void slowSendersAndAClientStation(HostileClient& t)
{
    t.setKey("Orvane.INI", "NetWork", "NetworkTimeout", "1000");
    t.station = t.start();
    // Each dripper sends a byte at a time of a message of 60,000 bytes; the
    // first four start with a whole KEEPALIVE. Closed, a dripper connects
    // again at once.
    const std::string keepAlive = wire::frame(wire::KEEPALIVE, "");
    const std::string header = wire::frame(wire::READTEXTFILE, std::string(60000, 'x')).substr(0, 5);
    Client station;
    bool in = false;
    struct Dripper {
        std::unique_ptr<QTcpSocket> socket;
        size_t sent = 0;
    };
    std::vector<Dripper> drippers(8);
    bool dripping = true;
    int64_t lastDrip = 0;
    const auto drip = [&] {
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        const bool byte = now - lastDrip >= 200;
        if (byte)
            lastDrip = now;
        for (size_t i = 0; dripping && i < drippers.size(); ++i) {
            Dripper& d = drippers[i];
            if (!d.socket || d.socket->state() == QAbstractSocket::UnconnectedState) {
                d.socket = std::make_unique<QTcpSocket>();
                d.socket->connectToHost(QHostAddress::LocalHost, quint16(t.networkPort));
                d.sent = 0;
            } else if (d.socket->state() == QAbstractSocket::ConnectedState && d.sent == 0 && i < 4) {
                d.socket->write(keepAlive.data(), qint64(keepAlive.size()));
                d.socket->flush();
                d.sent = 1;
            } else if (d.socket->state() == QAbstractSocket::ConnectedState && byte) {
                const size_t at = d.sent - (i < 4 ? 1 : 0);
                const char next = at < header.size() ? header[at] : 'x';
                d.socket->write(&next, 1);
                d.socket->flush();
                ++d.sent;
            }
        }
        // The client station, once in, keeps itself alive as it does.
        if (in && byte)
            station.send(wire::KEEPALIVE);
    };
    const size_t accepted = t.told(1071);
    ASSERT_TRUE(WaitFor(
        [&] {
            drip();
            return t.told(1071) >= accepted + 8;
        },
        PatientMs));

    // A client station keeps trying, as its reconnect window does, while
    // the drippers keep at it.
    int64_t lastTry = 0;
    WaitFor(
        [&] {
            drip();
            const int64_t now = QDateTime::currentMSecsSinceEpoch();
            if (now - lastTry >= 500) {
                lastTry = now;
                station.abort();
                if (station.connectTo(t.networkPort, 2000))
                    in = station.request(wire::NETWORK_PROTOCOLVERSION, {}, 2000).has_value();
            }
            return in;
        },
        PatientMs);
    EXPECT_TRUE(in) << SystemLogText(t.data);

    const std::string late = "A client station did not send the rest of a message within 1000 ms of its first byte "
                             "and was disconnected:";
    const std::string quiet = "A client station sent no whole message within 1000 ms of connecting and was "
                              "disconnected:";
    const std::string large = "A client station that has not logged in sent a message longer than 65536 bytes and "
                              "was disconnected:";
    const auto told = [&](const std::string& text) {
        return ConnectionsTold(SystemLogText(t.data), text, "127.0.0.1");
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            drip();
            return told(late) > 0;
        },
        PatientMs))
        << SystemLogText(t.data);
    dripping = false;
    for (auto& d : drippers)
        d.socket->abort();

    // A connection that says nothing, and one that announces 60 MB before a
    // login, are closed.
    Client silent, big;
    ASSERT_TRUE(silent.connectTo(t.networkPort));
    ASSERT_TRUE(big.connectTo(t.networkPort));
    big.sendRaw(std::string(1, char(wire::WRITETEXTFILE)) + wire::i32(60u << 20) + std::string(1000, 'x'));
    EXPECT_TRUE(WaitFor(
        [&] {
            drip();
            return silent.closed() && big.closed() && told(large) > 0 && told(quiet) > 0;
        },
        PatientMs))
        << SystemLogText(t.data);
    // The lines about the address's connections come at most one a second.
    const std::string log = SystemLogText(t.data);
    EXPECT_TRUE(AtMostOneASecond(ConnectionLinesOf(log, "127.0.0.1"))) << log;
    // The client station is still in.
    EXPECT_TRUE(station.request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

// 13. 2,000 connections from an address not admitted, or while every slot
//     was taken, wrote 2,000 lines to the system log; one that reset its
//     connection at once was logged without its address.
void manyRefusedConnections(HostileClient& t)
{
    t.station = t.start();
    const std::string notAdmitted = LanguageText(1074);
    for (int i = 0; i < 2000; ++i) {
        const int fd = ConnectFrom("127.0.0.2", t.networkPort);
        ASSERT_GE(fd, 0) << i;
        if (i % 2)
            ResetConnection(fd);
        else
            ::close(fd);
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>());
        t.join(*clients.back());
    }
    const std::string full = LanguageText(1075);
    for (int i = 0; i < 300; ++i) {
        const int fd = ConnectFrom("127.0.0.1", t.networkPort);
        ASSERT_GE(fd, 0) << i;
        ResetConnection(fd);
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string log = SystemLogText(t.data);
            return ConnectionsTold(log, notAdmitted, "127.0.0.2") == 2000 &&
                   ConnectionsTold(log, full, "127.0.0.1") == 300;
        },
        PatientMs))
        << SystemLogText(t.data);
    const std::string log = SystemLogText(t.data);
    EXPECT_TRUE(AtMostOneASecond(ConnectionLinesOf(log, "127.0.0.2"))) << log;
    EXPECT_TRUE(AtMostOneASecond(ConnectionLinesOf(log, "127.0.0.1"))) << log;
    // Every refusal names its address: on a line of its own, or as the
    // address whose count the line gives.
    for (const std::string& line : SplitLines(log)) {
        for (const std::string& refusal : {notAdmitted, full}) {
            if (line.find(refusal) != std::string::npos) {
                EXPECT_TRUE(line.find(refusal + " 127.0.0.") != std::string::npos ||
                            line.find(";127.0.0.") != std::string::npos)
                    << line;
            }
        }
    }
    // The clients in the slots were not disturbed.
    for (auto& c : clients)
        EXPECT_TRUE(c->request(wire::NETWORK_PROTOCOLVERSION).has_value());
}

// 14. The paging link took any host's connection, and the newest took the
//     link over: a host could cut off the paging system and get the pages.
void pagingLinkFromAnUnlistedAddress(HostileClient& t)
{
    t.setKey("Orvane.INI", "Nimbus", "ClientAddresses", "127.0.0.1");
    t.station = t.start();
    QTcpSocket pager;
    ASSERT_TRUE(ConnectWhenListening(pager, t.pagingPort));
    ASSERT_TRUE(WaitFor([&] { return t.logCount(LanguageText(1031)) == 1; }, PatientMs)) << SystemLogText(t.data);
    QTcpSocket intruder;
    ASSERT_TRUE(intruder.bind(QHostAddress("127.0.0.2"), 0));
    intruder.connectToHost(QHostAddress::LocalHost, quint16(t.pagingPort));
    ASSERT_TRUE(intruder.waitForConnected(PatientMs));
    const std::string refused = "Paging link: a connection was refused because its address is not in [Nimbus] "
                                "ClientAddresses: 127.0.0.2";
    EXPECT_TRUE(WaitFor([&] { return t.logCount(refused) == 1; }, PatientMs)) << SystemLogText(t.data);
    EXPECT_TRUE(WaitFor([&] { return intruder.state() == QAbstractSocket::UnconnectedState; }, PatientMs));

    // The pages still go to the paging system.
    t.telegram("4711001 Door forced\n");
    const std::string page = firstLine(pager);
    EXPECT_NE(page.find("|4711001 Door forced|"), std::string::npos) << page;
    EXPECT_EQ(pager.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(t.logCount(LanguageText(1031)), 1u);
    EXPECT_EQ(t.logCount("[Nimbus] ClientAddresses is"), 0u);
}

INSTANTIATE_TEST_SUITE_P(StationServer, HostileClient,
                         ::testing::Values(HostileCase{"PlantedMapNameReadsNoHostFile", plantedMapName},
                                           HostileCase{"CopiesOfThePasswordAndPortFilesAreNotServed", copiesOfSecretFiles},
                                           HostileCase{"TheServerStampsUserAndTimeOfAChange", forgedUserAndTime},
                                           HostileCase{"RefusedLongPathsDoNotFillTheLog", refusedLongPaths},
                                           HostileCase{"ValidLoginsDoNotHoldUpAReceiversRecord",
                                                       validLoginsAndAReceiversRecord},
                                           HostileCase{"ValidLoginsBetweenGuessesDoNotSpeedThemUp",
                                                       guessesBetweenValidLogins},
                                           HostileCase{"RequestsAreAnsweredWhileALoginWaits", requestsWhileALoginWaits},
                                           HostileCase{"DataCodeTableIsWrittenAndATwoLinePageSent",
                                                       dataCodeTableAndTwoLinePage},
                                           HostileCase{"ExplosiveAndOverlongScanPatternsAreAnswered",
                                                       scanPatternsThatWouldExplode},
                                           HostileCase{"AHashOfFarTooManyIterationsIsRefusedAsDamaged",
                                                       hashOfFarTooManyIterations},
                                           HostileCase{"ALinkSwappedWhileTheClientReadsAndWritesLeadsNowhere",
                                                       linkSwappedWhileTheClientReadsAndWrites},
                                           HostileCase{"SlowSendersLoseTheirSlotsAndAClientStationGetsIn",
                                                       slowSendersAndAClientStation},
                                           HostileCase{"RefusedConnectionsAreLoggedCountedWithTheirAddress",
                                                       manyRefusedConnections},
                                           HostileCase{"APagingSystemFromAnUnlistedAddressDoesNotTakeTheLinkOver",
                                                       pagingLinkFromAnUnlistedAddress}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
