#include "app/StopSignals.h"

#include "platform/StopRequest.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {
int g_pipe[2] = {-1, -1};
std::function<void()> g_onStop;
QSocketNotifier* g_notifier = nullptr;

void onSignal(int)
{
    const int saved = errno;
    NoteStopRequested();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void drainAndStop()
{
    char buf[16];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    ClearStopRequested();
    if (g_onStop)
        g_onStop();
}
} // namespace

void TakeStopSignals()
{
    if (g_pipe[0] >= 0)
        return;
    // Without its pipe a signal would be noted and never acted on: the
    // default end is left as it was then.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A starter that blocked them (and a signal that came before this
    // instant, pending since) must not keep the stop from the station.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void InstallStopSignals(std::function<void()> OnStop)
{
    g_onStop = std::move(OnStop);
    TakeStopSignals();
    if (g_pipe[0] >= 0 && !g_notifier) {
        // Level-triggered: a byte a signal wrote before the loop existed is
        // read at its first turn.
        g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(g_notifier, &QSocketNotifier::activated, [] { drainAndStop(); });
    }
}

} // namespace orvane
