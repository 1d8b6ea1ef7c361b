// A small X session manager for tests: what a desktop's session manager
// does when the operator logs off, without a desktop.
//
//   orvane_sessionmanager
//
// prints the value for the clients' SESSION_MANAGER variable on its first
// line, "registered" when a client has registered, and then takes commands
// on standard input, one a line:
//   end       asks every client to save its data because the session ends
//             (SaveYourself, save type both, shutdown, any interaction),
//             prints "saved <1|0>" for each answer and then tells that
//             client to die;
// and ends when standard input closes. Connections from this machine are
// accepted without an authentication cookie.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A connection is in g_connections from the moment it is accepted, but gets its SmsConn in
// g_clients only when newClient runs, once the client has set up the session protocol on it.
// closeConnection takes both out again.
std::vector<SmsConn> g_clients;
std::vector<IceConn> g_connections;
bool g_ending = false;

// Flushed line by line, because stdout to a pipe is buffered in full and a test waiting for
// "registered" would not see it in time.
void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

Bool acceptLocalHost(char*) { return True; }

// Every client gets a freshly generated id, also one that names an id from an earlier session.
// Both strings are owned here and freed once the reply is made.
Status registerClient(SmsConn conn, SmPointer, char* previousId)
{
    char* id = SmsGenerateClientID(conn);
    const Status ok = SmsRegisterClientReply(conn, id);
    std::free(id);
    if (previousId)
        std::free(previousId);
    say("registered");
    return ok;
}

// Leave to interact is given at once, with no queue of clients, so interactDone has nobody to pass
// the turn to.
void interactRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }

void interactDone(SmsConn, SmPointer, Bool) {}

// The request goes back to the asking client alone, with its own values.
void saveYourselfRequest(SmsConn conn, SmPointer, int saveType, Bool shutdown, int interactStyle, Bool fast, Bool)
{
    SmsSaveYourself(conn, saveType, shutdown, interactStyle, fast);
}

void saveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

// During a session end the answer to a save is SmsDie, after which the client closes its
// connection and closeConnection runs. Otherwise SmsSaveComplete lets it carry on.
void saveYourselfDone(SmsConn conn, SmPointer, Bool success)
{
    say(success ? "saved 1" : "saved 0");
    if (g_ending)
        SmsDie(conn);
    else
        SmsSaveComplete(conn);
}

void closeConnection(SmsConn conn, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    // Fetched before SmsCleanUp, which frees conn. After that conn serves only as a value to
    // compare in g_clients.
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    g_clients.erase(std::remove(g_clients.begin(), g_clients.end(), conn), g_clients.end());
    // Without this IceCloseConnection would negotiate the shutdown with the client instead of
    // closing at once.
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    g_connections.erase(std::remove(g_connections.begin(), g_connections.end(), ice), g_connections.end());
    say("closed");
}

// The callback owns the array and each property in it. Nothing is kept, which is why getProperties
// answers with none.
void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status newClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    // Each callback set here needs its bit in the mask above.
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    g_clients.push_back(conn);
    return 1;
}

} // namespace

int main()
{
    char error[256] = {};
    if (!SmsInitialize("orvane-test", "1.0", newClient, nullptr, acceptLocalHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // ICE checks the connection and the session protocol on it separately, so the procedure given
    // to SmsInitialize is set on each listener too.
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], acceptLocalHost);
    char* ids = IceComposeNetworkIdList(count, listeners);
    say(ids);
    std::free(ids);

    std::string input;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        // The copy keeps fds and connections in step while g_connections grows and shrinks below.
        // With 2 listeners, fds[0] is standard input, fds[1] and fds[2] the listeners, and
        // connections[0] is at fds[3].
        const std::vector<IceConn> connections = g_connections;
        for (IceConn c : connections)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        // A poll broken off, by a signal for instance, leaves no usable revents, so the turn
        // starts again.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;

        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            input.append(buffer, size_t(n));
            // An unfinished line stays in input until its rest arrives: "en" and then "d\n" still
            // make one command. The erase also runs on continue, so unknown and empty lines are
            // dropped.
            for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                if (input.compare(0, end, "end") != 0)
                    continue;
                // Set before the requests go out, so that saveYourselfDone answers each of them
                // with SmsDie.
                g_ending = true;
                for (SmsConn c : g_clients)
                    SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleAny, False);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!(fds[size_t(i) + 1].revents & POLLIN))
                continue;
            IceAcceptStatus status;
            // The handshake is not finished here. IceProcessMessages carries it on in later turns,
            // when the new connection is among those polled.
            if (IceConn c = IceAcceptConnection(listeners[i], &status))
                g_connections.push_back(c);
        }
        for (size_t k = 0; k < connections.size(); ++k) {
            if (!(fds[size_t(count) + 1 + k].revents & (POLLIN | POLLHUP)))
                continue;
            IceConn c = connections[k];
            if (std::find(g_connections.begin(), g_connections.end(), c) == g_connections.end())
                continue;  // closed by a callback meanwhile
            const IceProcessMessagesStatus status = IceProcessMessages(c, nullptr, nullptr);
            // A broken connection or a refused handshake is dropped here.
            if (status == IceProcessMessagesIOError || IceConnectionStatus(c) == IceConnectRejected) {
                IceSetShutdownNegotiation(c, False);
                IceCloseConnection(c);
                g_connections.erase(std::remove(g_connections.begin(), g_connections.end(), c),
                                    g_connections.end());
            }
        }
    }
    IceFreeListenObjs(count, listeners);
    return 0;
}
