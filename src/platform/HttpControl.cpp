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
    m_ResponseCode = 0;
    m_Error.clear();

    QNetworkRequest request(url);
    // A redirect is followed only when it keeps or raises the protection
    // (never from https to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_Manager->get(request);
    // What arrives waits here until its owner takes it; past the bound the
    // transfer waits too, so an endless answer never fills the memory.
    reply->setReadBufferSize(qint64(WaitingBodyBound));
    m_Reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_Reply)
            return;
        const HoldName hold("HTTP answer arriving");
        if (m_State != icReceivingResponse)
            setState(icReceivingResponse);
        emit BodyArrived(m_Index);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    setState(icRequesting);
    return true;
}

void HttpControl::Cancel()
{
    std::string().swap(m_Body);
    m_BodyTaken = 0;
    QNetworkReply* reply = m_Reply;
    if (!reply)
        return;
    m_Reply = nullptr;
    // The reply's own signals must not reach this control any more.
    disconnect(reply, nullptr, this, nullptr);
    // A reply that has failed already is only let go: aborted, it would be
    // given a second error.
    if (reply->error() == QNetworkReply::NoError && !reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

std::string HttpControl::TakeBody(size_t Size)
{
    if (m_BodyTaken < m_Body.size()) {
        const size_t n = std::min(Size, m_Body.size() - m_BodyTaken);
        std::string piece = m_Body.substr(m_BodyTaken, n);
        m_BodyTaken += n;
        if (m_BodyTaken == m_Body.size()) {
            std::string().swap(m_Body);
            m_BodyTaken = 0;
        }
        return piece;
    }
    if (!m_Reply || Size == 0)
        return {};
    const QByteArray bytes = m_Reply->read(qint64(std::min<size_t>(Size, size_t(1) << 30)));
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

size_t HttpControl::BodyWaiting() const
{
    return m_Body.size() - m_BodyTaken + (m_Reply ? size_t(std::max<qint64>(m_Reply->bytesAvailable(), 0)) : 0);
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
        std::string().swap(m_Body);
        m_BodyTaken = 0;
        reply->deleteLater();
        setState(icError);
        return;
    }
    // The last of the body (no more than the reply's buffer) waits here
    // once the reply is gone.
    const QByteArray rest = reply->readAll();
    m_Body.append(rest.constData(), static_cast<size_t>(rest.size()));
    reply->deleteLater();
    if (BodyWaiting() > 0)
        emit BodyArrived(m_Index);
    setState(icResponseCompleted);
}

void HttpControl::setState(int16_t state)
{
    m_State = state;
    emit StateChanged(m_Index, state);
}

} // namespace orvane
