#include "platform/HttpControl.h"

#include "platform/HoldWatch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace orvane {

HttpControl::HttpControl(int16_t index, QObject* parent)
    : QObject(parent), m_Index(index), m_Manager(std::make_unique<QNetworkAccessManager>())
{
    // Every answer is read fresh from the queue: no cookies, no cache.
    m_Manager->setCookieJar(nullptr);
}

HttpControl::~HttpControl()
{
    Cancel();
}

bool HttpControl::StillExecuting() const { return m_Reply != nullptr; }

bool HttpControl::Execute(const std::string& Url, const std::string& Operation)
{
    if (QString::fromStdString(Operation).compare(QStringLiteral("GET"), Qt::CaseInsensitive) != 0)
        return false;
    QUrl url(QString::fromLatin1(Url.data(), static_cast<qsizetype>(Url.size())), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;

    Cancel();
    m_Body.clear();
    m_BodyTaken = 0;
    m_ResponseCode = 0;
    m_Error.clear();
    m_AnswerCut = false;

    QNetworkRequest request(url);
    // A redirect is followed only when it keeps or raises the protection
    // (never from https to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_Manager->get(request);
    m_Reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_Reply)
            return;
        const HoldName hold("HTTP answer arriving");
        // The body is taken as it arrives, so that an endless answer is
        // stopped at the limit instead of filling the memory.
        if (!takeBody(reply)) {
            endCut(reply);
            return;
        }
        if (m_State != icReceivingResponse)
            setState(icReceivingResponse);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    setState(icRequesting);
    return true;
}

void HttpControl::Cancel()
{
    QNetworkReply* reply = m_Reply;
    if (!reply)
        return;
    m_Reply = nullptr;
    // The reply's own signals must not reach this control any more.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

std::string HttpControl::GetChunk(int32_t Size)
{
    if (Size <= 0 || m_BodyTaken >= m_Body.size())
        return {};
    size_t n = std::min(static_cast<size_t>(Size), m_Body.size() - m_BodyTaken);
    std::string chunk = m_Body.substr(m_BodyTaken, n);
    m_BodyTaken += n;
    return chunk;
}

void HttpControl::onFinished(QNetworkReply* reply)
{
    const HoldName hold("HTTP answer complete");
    if (reply != m_Reply) {
        reply->deleteLater();
        return;
    }
    m_Reply = nullptr;
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_ResponseCode = status.isValid() ? status.toInt() : 0;
    // An HTTP status that is an error still is an answer; only a transfer
    // that failed below HTTP, or was cut off, counts as no answer.
    const int code = static_cast<int>(reply->error());
    const bool httpStatusError = (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    const bool transportFailed = m_ResponseCode == 0 || (code != QNetworkReply::NoError && !httpStatusError);
    if (transportFailed) {
        m_Error = reply->errorString().toStdString();
        m_Body.clear();
        m_BodyTaken = 0;
        reply->deleteLater();
        setState(icError);
        return;
    }
    m_BodyTaken = 0;
    takeBody(reply);  // cut at the bound when longer
    reply->deleteLater();
    setState(icResponseCompleted);
}

void HttpControl::endCut(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_ResponseCode = status.isValid() ? status.toInt() : 0;
    m_BodyTaken = 0;
    Cancel();
    setState(icResponseCompleted);
}

bool HttpControl::takeBody(QNetworkReply* reply)
{
    // Read straight into the body: an answer of a megabyte is not copied
    // through a buffer of its own first.
    const qint64 available = reply->bytesAvailable();
    if (available > 0) {
        const size_t at = m_Body.size();
        m_Body.resize(at + static_cast<size_t>(available));
        const qint64 got = reply->read(m_Body.data() + at, available);
        m_Body.resize(at + static_cast<size_t>(std::max<qint64>(got, 0)));
    }
    if (MaxBodySize == 0 || m_Body.size() <= MaxBodySize)
        return true;
    if (Shrink)
        Shrink(m_Body);
    if (m_Body.size() <= MaxBodySize)
        return true;
    m_Body.resize(MaxBodySize);
    m_AnswerCut = true;
    return false;
}

void HttpControl::setState(int16_t state)
{
    m_State = state;
    emit StateChanged(m_Index, state);
}

} // namespace orvane
