#pragma once
// An HTTP or HTTPS GET in the background, as the event-queue poll of an HTTP
// port uses it: the members of the Windows internet transfer control
// (Protocol, StillExecuting, Execute, Cancel), raising StateChanged with the
// control's state numbers. The poll only reads 11 (error) and 12 (response
// completed). The answer's body is taken as it arrives (TakeBody), so that a
// long one is never held whole: what is not taken yet waits in a small
// buffer, and the transfer waits with it.
//
// The control speaks HTTP/1.1 over a socket of its own rather than through
// Qt's network access manager, so that it can bound the socket's receive
// buffer: the system would otherwise grow it to megabytes of an answer the
// station has not taken yet, all lost (and fetched again) when the station
// stops in the middle of a long answer. What the sender can push ahead of
// what the station has taken is the receive window (ReceiveWindow) plus the
// control's own small buffers.
//
// A request that got an HTTP answer ends in 12, whatever its status code;
// one that got none (refused, host unknown, TLS failure, cancelled, cut off)
// ends in 11 with ErrorDescription(). HTTPS always verifies the server's
// certificate chain and host name; there is no way to switch that off.
// Redirects are followed (at most MaxRedirects) unless they lower the
// protection (https to http).

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <string>

class QTcpSocket;

namespace orvane {

class HttpControl : public QObject {
    Q_OBJECT
public:
    // State numbers of StateChanged.
    enum : int16_t {
        icNone = 0,
        icRequesting = 5,
        icReceivingResponse = 7,
        icError = 11,
        icResponseCompleted = 12
    };
    // Values of Protocol.
    enum : int16_t { icHTTP = 4, icHTTPS = 5 };

    explicit HttpControl(int16_t index = 0, QObject* parent = nullptr);
    ~HttpControl() override;

    int16_t Index() const { return m_Index; }

    // Kept for the code that sets it; the URL's scheme decides what is spoken.
    int16_t Protocol = icHTTP;

    // True from Execute until the answer is complete, failed or cancelled.
    bool StillExecuting() const;
    // Starts a GET of Url. Operation must be "GET". A request still running is
    // dropped first. False (and no state change) for a URL that is not
    // http:// or https://, or another operation.
    bool Execute(const std::string& Url, const std::string& Operation);
    // Drops the running request and what it brought that was not taken;
    // raises no state change.
    void Cancel();
    // The next up to Size bytes of the answer's body that have arrived and
    // were not taken yet, of the running request or of the one that ended
    // completed (12); "" when none wait now. BodyArrived tells when more
    // have come.
    std::string TakeBody(size_t Size);
    // Bytes of the body that have arrived and wait to be taken.
    size_t BodyWaiting() const;

    // The most of a body that waits untaken while the request runs: past
    // it, the transfer waits until some is taken (the sender feels it).
    static constexpr size_t WaitingBodyBound = 64 * 1024;
    // The receive buffer asked of the system for the socket (which counts
    // its own overhead in it): the most the sender can have in flight to
    // the station beyond the buffers above. Even across 100 ms of network
    // it lets a queue send some 600 kB a second, more than the station
    // takes records.
    static constexpr int ReceiveWindow = 64 * 1024;
    // Redirects followed for one request.
    static constexpr int MaxRedirects = 20;

    // State of the last request (0 before any).
    int16_t State() const { return m_State; }
    // HTTP status of the last answer; 0 when none came.
    int32_t ResponseCode() const { return m_ResponseCode; }
    const std::string& ErrorDescription() const { return m_Error; }

signals:
    void StateChanged(int16_t index, int16_t state);
    // Bytes of the body have arrived and wait to be taken (raised before
    // the request ends completed, for what came last).
    void BodyArrived(int16_t index);

private:
    // How the body's end is known.
    enum class BodyEnd { Length, Chunked, Close };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    void connectTo(const QUrl& url);
    void dropSocket();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    // Reads the answer's head; false while it is not whole (or the request
    // has ended on it).
    bool readHead();
    // Decodes up to Max bytes of the body from what the socket has brought
    // onto Out; the bytes added.
    size_t decodeBody(std::string& Out, size_t Max);
    // Refills m_Raw from the socket; false when nothing is there.
    bool refill(size_t Want);
    void fail(const std::string& description);
    // True when neither this control nor its socket holds a byte more.
    bool nothingLeft() const;
    // Ends the request once its answer has ended (Now: here; else at the
    // loop's next turn, for a caller in the middle of taking the body).
    void settle(bool Now);
    void settleLater();
    void complete();
    void setState(int16_t state);

    int16_t m_Index;
    QTcpSocket* m_Socket = nullptr;  // the running request's connection
    QUrl m_Url;                      // what the running request asks for
    int m_Redirects = 0;
    bool m_Running = false;
    // Counts the requests begun and ended, so that work queued for one
    // never touches the next.
    uint64_t m_Generation = 0;
    bool m_HeadDone = false;
    bool m_PeerClosed = false;
    bool m_BodyEnded = false;
    bool m_CompleteQueued = false;
    std::string m_Head;
    // Bytes read from the socket and not yet decoded (at most a read's worth).
    std::string m_Raw;
    size_t m_RawAt = 0;
    BodyEnd m_BodyEnd = BodyEnd::Close;
    uint64_t m_Left = 0;  // of the body (Length) or of the chunk (Chunked)
    ChunkPart m_ChunkPart = ChunkPart::Size;
    std::string m_ChunkLine;
    // What the request brought and was not taken: at most WaitingBodyBound
    // while it runs, plus what the socket held when the answer ended.
    std::string m_Body;
    size_t m_BodyTaken = 0;
    int16_t m_State = icNone;
    int32_t m_ResponseCode = 0;
    std::string m_Error;
};

} // namespace orvane
