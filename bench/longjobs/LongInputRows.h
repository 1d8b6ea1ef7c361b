#pragma once
// Long input on the one event loop: the station's own time in its longest
// turn while a long line, a long mail or the day timer's tick over a large
// store is worked on (target: under 50 ms of processor and file calls
// together, as the hold watch splits a turn).
//
//   line900k     three text lines of 900 KB each in one write on a TCP
//                text port
//   mail900k     three mails of 900 KB each in a POP3 mail box (Debian's
//                dovecot, started unprivileged on loopback): one of 76
//                character lines as an attachment brings them, one whose
//                text is one line of 900 KB, and one of each again
//   daytick200k  the day timer's first tick (a minute after the start) while
//                a flood of text lines keeps about 200,000 alarms stored;
//                prints the turns from the tick's last look before it to 5 s
//                after it (what the tick starts runs under names of its own,
//                the archiving pass among them) apart from the rest;
//                BENCH_DAYTICK_LIMIT makes the store smaller,
//                BENCH_DAYTICK_RATE sends at most that many lines a second
//                (none: as fast as the station takes them), so that the tick
//                can meet the store's first trimming
#include "LongJobsSupport.h"
#include "common/TestSupport.h"
#include "ports/Pop3Dovecot.h"

#include <memory>

namespace {

// These rows' turns are looked at from 10 ms on.
constexpr int kShortTurnBoundMs = 10;

void addLongLineRow(std::vector<Row>& all)
{
    constexpr int kLines = 3;
    static quint16 textPort = 0;
    all.push_back(Row{
        "line900k", kJobCapSeconds,
        [](Run& run) {
            textPort = freeTcpPort();
            writeTextPanelsPort(run.data, textPort);
            return std::string();
        },
        {},
        [](Run& run) {
            run.connectSender(textPort);
            std::string lines;
            for (int i = 0; i < kLines; ++i)
                lines += std::to_string(4000 + i) + longSenderText(900 * 1000 - 6) + "\n";
            run.sendAll(lines);
        },
        {},
        [](Run& run) {
            run.sender.flush();
            return alarmsToday(run) >= size_t(kLines);
        },
        [](Run& run) { return secondsSince(run.triggeredAt) > 0.3; },
        {},
        eachInputAnAlarm(kLines),
        kShortTurnBoundMs});
}

// The mail box of the mail row's run under way.
std::unique_ptr<orvane::test::Pop3Dovecot>& mailServer()
{
    static std::unique_ptr<orvane::test::Pop3Dovecot> server;
    return server;
}

void addLongMailRow(std::vector<Row>& all)
{
    constexpr int kMails = 4;
    all.push_back(Row{
        "mail900k", kJobCapSeconds,
        [](Run& run) {
            using orvane::test::Pop3Dovecot;
            auto& server = mailServer();
            server.reset();
            if (!Pop3Dovecot::installed()) {
                std::printf("mail900k: %s\n", Pop3Dovecot::Missing);
                return std::string();
            }
            server = std::make_unique<Pop3Dovecot>();
            for (int i = 0; i < kMails; ++i) {
                std::string body = std::to_string(4000 + i) + " Burglary\n\n";
                if (i % 2 == 0) {
                    // An attachment: lines of 76 characters.
                    const std::string text = longSenderText(900 * 1000);
                    for (size_t at = 0; at < text.size(); at += 76)
                        body += text.substr(at, 76) + "\n";
                } else {
                    body += longSenderText(900 * 1000) + "\n";
                }
                server->addMail("From: Alarm panel <panel@example.org>\nTo: station@example.org\nSubject: Alarm " +
                                std::to_string(i) + "\nMessage-ID: <" + std::to_string(i) + "@example.org>\n\n" +
                                body);
            }
            writeFile(run.data + "Settings/PortMail.ini",
                      "[General]\r\nPortType=POP3\r\nMessageFormat=11\r\nPortDescription=Mailbox\r\n"
                      "PortSetting=127.0.0.1\r\nPortNumber=" +
                          std::to_string(server->port()) + "\r\nPOP3User=" + server->user +
                          "\r\nPOP3Password=" + server->password +
                          "\r\nPOP3Interval=100\r\nPOP3ConnectionTimeout=15000\r\n"
                          "BindSocketToAddress=127.0.0.1\r\n[Translate]\r\n");
            return std::string();
        },
        {},
        // The box opens once the station runs: its visits until then find
        // no server, the first after it takes the mails.
        [](Run&) {
            if (mailServer() && !mailServer()->start())
                std::printf("mail900k: dovecot did not start: %s\n", mailServer()->output().c_str());
        },
        {},
        [](Run& run) { return mailServer() && mailServer()->mailCount() == 0 && alarmsToday(run) >= size_t(kMails); },
        {},
        {},
        eachInputAnAlarm(kMails),
        kShortTurnBoundMs});
}

// The hold with the most of the station's own time among these, as a line
// (none: "none").
std::string longestOwn(const std::vector<std::string>& holds)
{
    HoldSplit longest;
    std::string line = "none";
    for (const std::string& h : holds) {
        HoldSplit split;
        if (splitOf(h, split) && (line == "none" || split.own() > longest.own())) {
            longest = split;
            line = h;
        }
    }
    return line == "none" ? line
                          : std::to_string(longest.own()) + " ms the station's own (target < 50) in: " + line;
}

void dayTickRow()
{
    const size_t limit = qEnvironmentVariableIntValue("BENCH_DAYTICK_LIMIT") > 0
                             ? size_t(qEnvironmentVariableIntValue("BENCH_DAYTICK_LIMIT"))
                             : 200000;
    Run run;
    // The tick's turns are looked at from 10 ms on, the flood's from 50.
    run.holdBoundMs = kShortTurnBoundMs;
    // Each hold with its span: the tick's are those of its time.
    run.extraEnv["ORVANE_HOLD_WATCH_DETAIL"] = "1";
    const quint16 port = freeTcpPort();
    writeTextPanelsPort(run.data, port);
    // A day file past the time day files are kept: the tick deletes it.
    const std::string oldDayFile = run.data + "LogFiles/2001-01-01.LOG";
    writeFile(oldDayFile, "2;01-01-01;12:00:00 ;A line of long ago\r\n");
    if (!run.start("MaxAlarms=" + std::to_string(limit) + "\r\nMaxTestAlarms=20000\r\n"))
        return;
    const auto started = Clock::now();
    const size_t mark = run.holdsMark();
    run.triggeredAt = Clock::now();
    run.connectSender(port);
    // The flood goes on past the tick however fast the station takes it:
    // lines numbered on are sent whenever what waits to be sent runs low.
    int sent = 0;
    const int rate = qEnvironmentVariableIntValue("BENCH_DAYTICK_RATE");
    const auto floodFrom = Clock::now();
    const auto flood = [&] {
        if (run.sender.bytesToWrite() < 512 * 1024) {
            std::string lines;
            int end = sent + int(limit) / 4;
            if (rate > 0)
                end = std::min(end, int(secondsSince(floodFrom) * rate));
            for (; sent < end; ++sent)
                lines += std::to_string(1000000 + sent) + " Door\n";
            run.sendAll(lines);
        }
        run.sender.flush();
    };
    flood();
    size_t atTheTick = 0;
    // The tick came after the last look that still saw the old day file.
    auto tickFrom = Clock::now();
    const bool ticked = run.pace(
        [&] {
            if (exists(oldDayFile)) {
                tickFrom = Clock::now();
                return false;
            }
            atTheTick = alarmsToday(run);
            return true;
        },
        180, flood);
    // The turns after the tick's own: what it started goes on in slices
    // (the choice of the aged alarms, the archiving pass).
    run.pace([] { return false; }, 5, flood);
    const auto tickTo = Clock::now();
    const std::vector<std::string> holds = run.holdsSince(mark);
    const double stop = run.stopMs();
    std::vector<std::string> floodHolds;
    for (const std::string& h : holds) {
        HoldSplit split;
        if (splitOf(h, split) && split.held >= kHoldBoundMs)
            floodHolds.push_back(h);
    }
    std::printf("%-11s %8.1f %14s %12s %9.0f %15s\n", "daytick200k", ticked ? secondsSince(started) : -1, "-", "-",
                stop, (std::to_string(atTheTick) + " taken").c_str());
    std::printf("daytick200k: the tick came with %zu alarms taken at a limit of %zu\n", atTheTick, limit);
    // The longest of the station's own time first.
    std::vector<std::string> tick = holdsWithin(holds, tickFrom, tickTo);
    std::stable_sort(tick.begin(), tick.end(), [](const std::string& a, const std::string& b) {
        HoldSplit x, y;
        return splitOf(a, x) && splitOf(b, y) && x.own() > y.own();
    });
    std::printf("daytick200k: the longest turn past %d ms from the tick to %.1f s after it: %s\n", kShortTurnBoundMs,
                ms(tickTo - tickFrom) / 1000, longestOwn(tick).c_str());
    printHolds("tick", tick);
    std::printf("daytick200k: %zu turns past %d ms while the flood ran (the tick's and others')\n", floodHolds.size(),
                kHoldBoundMs);
    printLongestTurn(floodHolds);
    printHolds("flood", floodHolds);
    std::fflush(stdout);
}

} // namespace
