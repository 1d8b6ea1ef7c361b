#pragma once
// An HTTP or HTTPS GET in the background, as the event-queue poll of an HTTP
// port uses it: the members of the Windows internet transfer control
// (Protocol, StillExecuting, Execute, Cancel) over QNetworkAccessManager,
// raising StateChanged with the control's state numbers. The poll only reads
// 11 (error) and 12 (response completed). The answer's body is taken as it
// arrives (TakeBody), so that a long one is never held whole: what is not
// taken yet waits in a small buffer, and the transfer waits with it.
//
// A request that got an HTTP answer ends in 12, whatever its status code;
// one that got none (refused, host unknown, TLS failure, cancelled, cut off)
// ends in 11 with ErrorDescription(). HTTPS always verifies the server's
// certificate chain and host name; there is no way to switch that off.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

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
    void onFinished(QNetworkReply* reply);
    void setState(int16_t state);

    int16_t m_Index;
    std::unique_ptr<QNetworkAccessManager> m_Manager;
    QNetworkReply* m_Reply = nullptr;  // the running request, owned by m_Manager until finished
    // What the request that ended completed brought last and was not taken
    // (at most the reply's buffer).
    std::string m_Body;
    size_t m_BodyTaken = 0;
    int16_t m_State = icNone;
    int32_t m_ResponseCode = 0;
    std::string m_Error;
};

} // namespace orvane
