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

void InstallStopSignals(std::function<void()> OnStop)
{
    g_onStop = std::move(OnStop);
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(g_notifier, &QSocketNotifier::activated, [] { drainAndStop(); });
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace orvane
