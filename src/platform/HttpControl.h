#pragma once
// An HTTP or HTTPS GET in the background, as the event-queue poll of an HTTP
// port uses it: the members of the Windows internet transfer control
// (Protocol, StillExecuting, Execute, Cancel, GetChunk) over
// QNetworkAccessManager, raising StateChanged with the control's state
// numbers. The poll only reads 11 (error) and 12 (response completed).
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
    // Drops the running request; raises no state change.
    void Cancel();
    // The next up to Size bytes of the last completed answer's body; "" once
    // everything has been taken. Repeated calls return the whole body, however
    // long it is.
    std::string GetChunk(int32_t Size);

    // The most of an answer body held (0: no limit). As the body held grows
    // past it, Shrink (when set) may take out what its owner needs no more
    // (what it has had of an earlier answer); what is still over the bound
    // then is cut off: the body is its first MaxBodySize bytes, the transfer
    // stops, and the request ends completed (12) with AnswerCut() set, so
    // that the owner takes what is whole in it and asks for the rest.
    size_t MaxBodySize = 0;
    std::function<void(std::string& Body)> Shrink;
    bool AnswerCut() const { return m_AnswerCut; }

    // State of the last request (0 before any).
    int16_t State() const { return m_State; }
    // HTTP status of the last answer; 0 when none came.
    int32_t ResponseCode() const { return m_ResponseCode; }
    const std::string& ErrorDescription() const { return m_Error; }

signals:
    void StateChanged(int16_t index, int16_t state);

private:
    void onFinished(QNetworkReply* reply);
    void setState(int16_t state);
    // Appends what the reply has read to the body; false, with the body cut
    // at MaxBodySize, once it is longer than that after Shrink.
    bool takeBody(QNetworkReply* reply);
    // The request ends completed with the body cut at the bound.
    void endCut(QNetworkReply* reply);

    int16_t m_Index;
    std::unique_ptr<QNetworkAccessManager> m_Manager;
    QNetworkReply* m_Reply = nullptr;  // the running request, owned by m_Manager until finished
    std::string m_Body;
    size_t m_BodyTaken = 0;
    bool m_AnswerCut = false;
    int16_t m_State = icNone;
    int32_t m_ResponseCode = 0;
    std::string m_Error;
};

} // namespace orvane
