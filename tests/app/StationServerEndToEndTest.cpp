// The real program as a network server: what a client gets when it joins,
// new alarms as they arrive, an operator's acknowledge, what a client is
// refused, the ninth client, a silent client, the farewell at the stop, and
// the command that hashes the passwords of Users.INI.
#include "StationServerEndToEndFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;
using wire::Client;
using wire::Frame;

namespace {

TEST_F(ServerEndToEnd, AJoiningClientGetsVersionSettingsInitialDataAlarmsAndEveryNewAlarm)
{
    auto station = start();
    Client c;
    join(c);

    auto reply = c.request(wire::NETWORK_PROTOCOLVERSION);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, wire::i32(2));

    reply = c.request(wire::READTEXTFILE, wire::s16("Settings\\Orvane.ini"));
    ASSERT_TRUE(reply);
    wire::Reader settings(reply->payload);
    const std::string text = settings.s32();
    EXPECT_TRUE(settings.atEnd());
    EXPECT_NE(text.find("[NetWork]\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("NetworkPort=" + std::to_string(networkPort) + "\r\n"), std::string::npos) << text;

    c.send(wire::INITIALDATA);
    const auto initial = c.until(wire::CLOSEPENDING);
    ASSERT_GE(initial.size(), 2u);
    EXPECT_EQ(initial.front().type, wire::PORTTREE);
    std::vector<std::string> tree;
    for (wire::Reader r(initial.front().payload); !r.atEnd() && r.ok;)
        tree.push_back(r.s16());
    EXPECT_NE(std::find(tree.begin(), tree.end(), "\\\\Textsenders"), tree.end());
    std::vector<std::string> translations;
    for (size_t i = 1; i + 1 < initial.size(); ++i) {
        EXPECT_EQ(initial[i].type, wire::TRANSLATION);
        translations.push_back(wire::Reader(initial[i].payload).s16());
    }
    std::sort(translations.begin(), translations.end());
    EXPECT_EQ(translations, (std::vector<std::string>{"Alarmpanels", "SOSv4", "Textsenders"}));

    c.send(wire::ALLEVENTS);
    const auto none = c.until(wire::CLOSEPENDING);
    ASSERT_EQ(none.size(), 1u);  // no alarm stored yet

    telegram("4711001 Door forced\n");
    const auto frames = c.until(wire::NEWEVENT);
    ASSERT_FALSE(frames.empty());
    const auto alarm = wire::readAlarm(frames.back().payload);
    EXPECT_TRUE(alarm.complete);
    EXPECT_EQ(alarm.alarmCodeToStore, "4711001 Door forced");
    EXPECT_EQ(alarm.translatedIdCode, "Care home, room 12");
    EXPECT_EQ(alarm.status, New);
    // The clients hear of a new alarm before its file is written.
    EXPECT_TRUE(WaitFor([&] { return storedAlarm(alarm.filePointer).m_AlarmCodeToStore == "4711001 Door forced"; },
                        PatientMs));

    // A client joining later finds it among all events.
    Client late;
    join(late);
    late.send(wire::ALLEVENTS);
    const auto all = late.until(wire::CLOSEPENDING);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(wire::readAlarm(all[0].payload).filePointer, alarm.filePointer);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerEndToEnd, AnOperatorAcknowledgesAndEveryClientSeesItOnceWhatALevelForbidsIsRefused)
{
    // The users file as an older installation left it: readable by all. The
    // start keeps it to the station's user, and says so.
    ASSERT_EQ(::chmod((data + "Settings/Users.INI").c_str(), 0644), 0);
    auto station = start();
    struct stat usersFile {};
    ASSERT_EQ(::stat((data + "Settings/Users.INI").c_str(), &usersFile), 0);
    EXPECT_EQ(usersFile.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(logCount("was found readable or writable by others (mode 0644): it is kept to this station's user"), 1u)
        << SystemLogText(data);
    Client op, watcher;
    join(op);
    join(watcher);
    const Frame in = login(op, "anna", "SECRET");
    ASSERT_EQ(in.type, wire::LOGIN);
    EXPECT_EQ(in.payload, wire::i32(1) + wire::s16("Anna Berg") + wire::s16("AB"));

    telegram("4711001 Door forced\n");
    const auto seen = op.until(wire::NEWEVENT);
    ASSERT_FALSE(seen.empty());
    const std::string record = seen.back().payload;
    const int64_t fp = wire::readAlarm(record).filePointer;
    ASSERT_FALSE(watcher.until(wire::NEWEVENT).empty());

    // Not logged in: the watcher may neither close the alarm nor read the users.
    watcher.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "", "XX "));
    auto users = watcher.request(wire::READTEXTFILE, wire::s16("Settings\\Users.INI"));
    ASSERT_TRUE(users);
    EXPECT_EQ(users->payload, wire::s32(""));
    EXPECT_EQ(logCount("127.0.0.1 OLDEVENT refused"), 1u) << SystemLogText(data);
    // Within a second of the first, the second refusal is counted and
    // logged once the second is over.
    EXPECT_TRUE(WaitFor([&] { return logCount("127.0.0.1 READTEXTFILE refused 'Settings/Users.INI'") == 1; }, PatientMs))
        << SystemLogText(data);
    EXPECT_EQ(storedAlarm(fp).m_Status, New);

    const VbDate before = Now();
    op.send(wire::OLDEVENT, wire::withStatusCommentAndUser(record, Closed, {2024, 3, 15, 10, 5, 0}, "on site", "AB "));
    for (Client* c : {&op, &watcher}) {
        const auto frames = c->until(wire::OLDEVENT);
        ASSERT_EQ(frames.size(), 1u);
        const auto changed = wire::readAlarm(frames[0].payload);
        EXPECT_EQ(changed.filePointer, fp);
        EXPECT_EQ(changed.status, Closed);
        EXPECT_EQ(changed.user, "AB ");
        EXPECT_TRUE(c->collect(300).empty()) << "the change came twice";
    }
    const cAlarm file = storedAfterAnswer(op, fp);
    EXPECT_EQ(file.m_Status, Closed);
    EXPECT_EQ(file.m_SmallComment, "on site");
    // Acknowledged when the server took the change, whatever the client says.
    EXPECT_GE(file.m_AckedTime, before - 2.0 / 86400);
    EXPECT_LE(file.m_AckedTime, Now() + 2.0 / 86400);

    // The hashed entry logs in; the plain one was warned about once.
    const Frame erik = login(watcher, "ERIK", "secret");
    EXPECT_EQ(erik.type, wire::LOGIN);
    EXPECT_EQ(erik.payload, wire::i32(2) + wire::s16("Erik Dahl") + wire::s16("ED"));
    EXPECT_EQ(login(watcher, "erik", "wrong").type, wire::LOGOUT);
    EXPECT_EQ(logCount("The password of user 'anna' is kept in plain text"), 1u);
    EXPECT_EQ(logCount("is kept in plain text"), 1u);
    EXPECT_EQ(station->stop(), 0);
}

TEST_F(ServerEndToEnd, ANinthClientIsRefusedASilentOneDroppedAndTheRestToldOfTheStop)
{
    setKey("Orvane.INI", "NetWork", "NetworkKeepAliveInterval", "1000");  // silent for 5 s: dropped
    auto station = start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>());
        join(*clients.back());
    }
    Client ninth;
    ASSERT_TRUE(ninth.connectTo(networkPort));
    EXPECT_TRUE(ninth.waitClosed());
    EXPECT_TRUE(WaitFor([&] { return told(1075) == 1; }, PatientMs)) << SystemLogText(data);

    // Seven keep talking, the last stays silent.
    Client& silent = *clients.back();
    silent.keepSilent();
    int64_t last = 0;
    const bool dropped = WaitFor(
        [&] {
            const int64_t now = QDateTime::currentMSecsSinceEpoch();
            if (now - last >= 300) {
                last = now;
                for (size_t i = 0; i + 1 < clients.size(); ++i)
                    clients[i]->send(wire::KEEPALIVE);
            }
            return silent.closed();
        },
        PatientMs);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(WaitFor([&] { return told(1064) == 1; }, PatientMs)) << SystemLogText(data);

    EXPECT_EQ(station->stop(), 0);
    for (size_t i = 0; i + 1 < clients.size(); ++i) {
        SCOPED_TRACE(i);
        const auto f = clients[i]->next();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, wire::SERVERISSHUTTINGDOWN);
        EXPECT_TRUE(clients[i]->waitClosed());
    }
}

// A client in the middle of a large answer when the server stops: what it
// asked for, the frames the answer may hold, and what makes the answer
// larger than a connection holds unread.
struct MidAnswerCase {
    const char* name;
    int request;
    std::vector<int> answerTypes;  // the frames the answer is made of
    void (*makeLarge)(const std::string& data);
};

void PrintTo(const MidAnswerCase& c, std::ostream* os) { *os << c.name; }

// Stored alarms of about 90 KB each: some 27 MB of INITIALEVENT frames.
void manyLargeAlarms(const std::string& data)
{
    ASSERT_TRUE(MakeDir(data + "Data/Events"));
    ScopedStation st(data);
    const VbDate arrived = Now() - 1.0;
    for (int i = 0; i < 300; ++i) {
        cAlarm a = NewStoredAlarm(100 + i, i + 1, arrived + i / 86400.0, "Stored " + std::to_string(i));
        a.m_ExtraText = std::string(30000, 'x');
        a.m_ObjectInformation = std::string(30000, 'y');
        a.m_RawAlarmCode = std::string(30000, 'z');
        ASSERT_TRUE(WriteStoredAlarm(a));
    }
}

// Sixty-four translations of 250 objects with long names and customers on
// the text port: TRANSLATION frames of some 300 KB each, 19 MB in all.
void manyLargeTranslations(const std::string& data)
{
    const std::string name(600, 'n'), customer(600, 'c');
    std::string list;
    for (int t = 0; t < 64; ++t) {
        std::string table = "FORMAT=1,4,0,0,5,3\r\n";
        for (int i = 0; i < 250; ++i)
            table += std::to_string(100000 + i) + ";" + name + ";;;;;" + customer + ";;;;\r\n";
        const std::string translation = "Large" + std::to_string(t);
        ASSERT_TRUE(WriteFileAtomic(data + "Settings/" + translation + ".IDCode", table));
        list += translation + ",";
    }
    SetStationKey(data, "PortTextLines.ini", "Translate", "Text", list + "Textsenders");
}

class FarewellMidAnswer : public ServerEndToEnd, public ::testing::WithParamInterface<MidAnswerCase> {};

TEST_P(FarewellMidAnswer, TheClientGetsTheNoticeAfterAWholeFrameInsteadOfTheRestOfTheAnswer)
{
    const MidAnswerCase& c = GetParam();
    c.makeLarge(data);
    auto station = start();
    Client idle;
    join(idle);
    Client asking;
    join(asking);

    // The client reads nothing of the answer: the connection fills, and the
    // rest of the answer backs up in the server. What waits in the
    // connection is what the client must read before the notice within the
    // server's bounded wait; a connection that has carried nothing large
    // yet holds little.
    asking.stopReading();
    asking.send(c.request);
    const auto waiting = [&] {
        int bytes = 0;
        return ::ioctl(int(asking.socket().socketDescriptor()), FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    ASSERT_TRUE(WaitWhileWorking(started, [&] { return waiting() >= 32 * 1024; })) << waiting();
    ASSERT_EQ(::kill(pid_t(station->pid()), SIGTERM), 0);
    asking.resumeReading();

    // Whole frames of the answer, then the notice; the answer's end never
    // comes.
    std::vector<int> types;
    size_t bytes = 0;
    while (auto f = asking.next()) {
        types.push_back(f->type);
        bytes += wire::frame(f->type, f->payload).size();
        if (f->type == wire::SERVERISSHUTTINGDOWN)
            break;
    }
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), wire::SERVERISSHUTTINGDOWN) << types.size() << " frames, " << bytes << " bytes";
    for (size_t i = 0; i + 1 < types.size(); ++i)
        EXPECT_TRUE(std::find(c.answerTypes.begin(), c.answerTypes.end(), types[i]) != c.answerTypes.end())
            << "frame " << i << " of type " << types[i];
    EXPECT_TRUE(asking.waitClosed());

    // The idle client is told as before.
    const auto told = idle.until(wire::SERVERISSHUTTINGDOWN);
    EXPECT_FALSE(told.empty());
    EXPECT_EQ(station->waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FarewellMidAnswer,
    ::testing::Values(MidAnswerCase{"AllEvents", wire::ALLEVENTS, {wire::INITIALEVENT}, manyLargeAlarms},
                      MidAnswerCase{"InitialData", wire::INITIALDATA, {wire::PORTTREE, wire::TRANSLATION},
                                    manyLargeTranslations}),
    [](const ::testing::TestParamInfo<MidAnswerCase>& info) { return std::string(info.param.name); });

TEST_F(ServerEndToEnd, TheHashCommandTurnsPlainPasswordsIntoHashesThatStillLogIn)
{
    // Readable by all, as files of older installations are, and held open
    // by someone who read it then.
    const std::string usersFile = data + "Settings/Users.INI";
    ASSERT_EQ(::chmod(usersFile.c_str(), 0644), 0);
    const int readBefore = ::open(usersFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readBefore, 0);
    StationProcess command(program, {"/PATH:" + data, "/HASHPASSWORDS"});
    ASSERT_TRUE(command.start());
    EXPECT_EQ(command.waitForExit(), 23);
    std::string users;
    ASSERT_TRUE(ReadWholeFile(usersFile, users));
    // The hashes are for the station's user alone, from their first byte.
    struct stat st {};
    ASSERT_EQ(::stat(usersFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    std::string seen(64 * 1024, '\0');
    const ssize_t got = ::pread(readBefore, seen.data(), seen.size(), 0);
    ::close(readBefore);
    seen.resize(got > 0 ? size_t(got) : 0);
    EXPECT_EQ(seen.find("anna=Anna Berg,AB,$pbkdf2"), std::string::npos) << "the new hash through the old descriptor";
    EXPECT_EQ(users.find("secret"), std::string::npos) << users;
    EXPECT_NE(users.find("anna=Anna Berg,AB,$pbkdf2-sha256$100000$"), std::string::npos) << users;
    EXPECT_NE(users.find(std::string("erik=Erik Dahl,ED,") + kHashedSecret + ",2"), std::string::npos);

    auto station = start();
    Client c;
    join(c);
    EXPECT_EQ(login(c, "anna", "Secret").type, wire::LOGIN);
    EXPECT_EQ(logCount("is kept in plain text"), 0u);
    EXPECT_EQ(station->stop(), 0);

    StationProcess missing(program, {"/PATH:" + data + "nowhere", "/HASHPASSWORDS"});
    ASSERT_TRUE(missing.start());
    EXPECT_EQ(missing.waitForExit(), 24);
}

} // namespace
