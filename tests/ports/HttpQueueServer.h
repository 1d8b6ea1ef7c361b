#pragma once
// A remote event queue on loopback, as an HTTP port polls it: GET
// <path>?csid=C&event=E&pass=P, where P is the lower-case MD5 digest of
// "CSID" C "Event" E "Pass" <password>. Each account holds numbered events;
// an answer carries the events after E ("OK: <last number>" and one
// <rocip100> record per event), "ERROR: EVENTQUEUEEMPTY" when there are none,
// and "ERROR: ..." for a bad digest. Answers can be held back, replaced or
// cut off to exercise the station's failure paths. Optionally speaks HTTPS.
#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <linux/sockios.h>
#include <linux/tcp.h>  // tcp_info with tcpi_bytes_acked
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

struct QueueEvent {
    std::string eventCode;
    std::string site;
    std::string text;
};

struct QueueRequest {
    std::string csid;
    std::string event;
    std::string pass;
};

class HttpQueueServer {
public:
    // A certificate for "localhost" only (not for 127.0.0.1), self-signed,
    // valid 2000 to 2099.
    static const char* certificatePem();
    static const char* keyPem();

    explicit HttpQueueServer(bool tls = false)
    {
        if (tls) {
            auto* ssl = new QSslServer;
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(QSslCertificate(QByteArray(certificatePem())));
            conf.setPrivateKey(QSslKey(QByteArray(keyPem()), QSsl::Rsa));
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(conf);
            m_server.reset(ssl);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        m_server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
    }

    quint16 port() const { return m_server->serverPort(); }
    std::string url(const std::string& host = "127.0.0.1") const
    {
        return std::string(m_tls() ? "https://" : "http://") + host + ":" + std::to_string(port()) + "/queue";
    }

    void addAccount(const std::string& csid, const std::string& password) { m_accounts[csid].password = password; }
    void addEvent(const std::string& csid, QueueEvent e) { m_accounts[csid].events.push_back(std::move(e)); }

    static std::string digest(const std::string& csid, const std::string& event, const std::string& password)
    {
        QByteArray text = QByteArray::fromStdString("CSID" + csid + "Event" + event + "Pass" + password);
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toStdString();
    }

    // The answer body for a request; the rules of the queue above.
    std::string queueAnswer(const QueueRequest& r)
    {
        auto it = m_accounts.find(r.csid);
        if (it == m_accounts.end() || r.pass != digest(r.csid, r.event, it->second.password))
            return "ERROR: Access denied\n";
        const auto& events = it->second.events;
        size_t from = static_cast<size_t>(std::max(0, std::atoi(r.event.c_str())));
        if (from >= events.size())
            return emptyAnswer;
        size_t to = std::min(events.size(), from + perAnswer);
        std::string body = "OK: " + std::to_string(to);
        for (size_t i = from; i < to; ++i)
            body += "<rocip100><EventCode>" + events[i].eventCode + "</EventCode><site>" + events[i].site +
                    "</site><EventText>" + events[i].text + "</EventText></rocip100>";
        return body + "\r\n";
    }

    // Events per answer.
    size_t perAnswer = 2;
    // The answer when an account has no newer event.
    std::string emptyAnswer = "ERROR: EVENTQUEUEEMPTY\r\n";
    // The next this many answers wait until releaseHeld() sends them (to
    // the connections still open then).
    int holdNext = 0;
    void releaseHeld()
    {
        for (const auto& send : std::exchange(m_held, {}))
            send();
    }
    // When set and returning a text, that text is the answer body instead.
    std::function<std::optional<std::string>(const QueueRequest&)> override;
    // When set, the connection is closed after this many body bytes although
    // the header announced the whole length.
    std::optional<size_t> cutAfter;
    // When set, an answer with more records than this sends its head and
    // this many whole records at once and the rest only with releaseHeld()
    // (the connection stays open meanwhile).
    std::optional<size_t> pauseAfterRecords;

    // When set, bytesReached counts what reached the station: each answer's
    // connection is read every few milliseconds while the loop runs, and
    // closed only once the station's system has acknowledged all of it.
    bool countReached = false;

    std::vector<QueueRequest> requests;
    // Bytes of answers (head and body) the system has taken to send.
    size_t bytesSent = 0;
    // The body of the longest answer made.
    size_t longestBody = 0;
    // Of bytesSent, what the station's system acknowledged (countReached):
    // what sat in this side's send buffer when the station let go never
    // left it.
    size_t bytesReached = 0;
    // Answers whose connection has closed or failed.
    size_t answersEnded = 0;

private:
    struct Account {
        std::string password;
        std::vector<QueueEvent> events;
    };

    bool m_tls() const { return dynamic_cast<QSslServer*>(m_server.get()) != nullptr; }

    void accept()
    {
        while (m_server->hasPendingConnections()) {
            QTcpSocket* socket = m_server->nextPendingConnection();
            if (!socket)
                return;
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n"))
                    return;
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                answer(socket, *buffer);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& head)
    {
        const QByteArray target = head.split(' ').value(1);
        QUrlQuery query(QUrl::fromEncoded(target).query());
        QueueRequest r{query.queryItemValue("csid").toStdString(), query.queryItemValue("event").toStdString(),
                       query.queryItemValue("pass").toStdString()};
        requests.push_back(r);
        std::string body;
        if (override)
            if (auto replaced = override(r))
                body = *replaced;
        if (body.empty())
            body = queueAnswer(r);
        longestBody = std::max(longestBody, body.size());
        std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        const bool cut = cutAfter.has_value();
        bytes += cut ? body.substr(0, *cutAfter) : body;
        bool paused = false;
        if (pauseAfterRecords && !cut) {
            size_t at = 0;
            for (size_t n = 0; n < *pauseAfterRecords && at != std::string::npos; ++n)
                if ((at = bytes.find("</rocip100>", at)) != std::string::npos)
                    at += 11;
            if (at != std::string::npos && at < bytes.size()) {
                socket->write(bytes.data(), static_cast<qint64>(at));
                bytes.erase(0, at);
                paused = true;
            }
        }
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 n) { bytesSent += size_t(n); });
        auto ended = std::make_shared<bool>(false);
        const auto noteEnd = [this, ended] { answersEnded += std::exchange(*ended, true) ? 0 : 1; };
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, noteEnd);
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, noteEnd);
        auto send = [this, socket = QPointer<QTcpSocket>(socket), bytes, cut] {
            if (!socket)
                return;
            socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
            if (cut) {
                socket->flush();
                socket->abort();
            } else if (countReached) {
                countReachedThenClose(socket);
            } else {
                socket->disconnectFromHost();
            }
        };
        if (paused) {
            m_held.push_back(send);
        } else if (holdNext > 0) {
            --holdNext;
            m_held.push_back(send);
        } else {
            send();
        }
    }

    // Reads what the station's system has acknowledged until all is, then
    // closes (Qt would let go of the descriptor once the system has taken
    // the bytes, and with it the count).
    void countReachedThenClose(QTcpSocket* socket)
    {
        auto acknowledged = std::make_shared<uint64_t>(1);  // the connection's own first byte
        auto* reader = new QTimer(socket);
        QObject::connect(reader, &QTimer::timeout, socket, [this, socket, acknowledged] {
            tcp_info info{};
            socklen_t len = sizeof info;
            const int fd = int(socket->socketDescriptor());
            if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || len < sizeof info)
                return;
            if (info.tcpi_bytes_acked > *acknowledged) {
                bytesReached += size_t(info.tcpi_bytes_acked - *acknowledged);
                *acknowledged = info.tcpi_bytes_acked;
            }
            int unsent = 0;
            if (socket->bytesToWrite() == 0 && ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0)
                socket->disconnectFromHost();
        });
        reader->start(2);
    }

    std::unique_ptr<QTcpServer> m_server;
    std::map<std::string, Account> m_accounts;
    std::vector<std::function<void()>> m_held;
};

inline const char* HttpQueueServer::certificatePem()
{
    return "-----BEGIN CERTIFICATE-----\n"
           "MIIC4TCCAcmgAwIBAgIUMwbSwj8R91Jf6ZtKDT/aMi3ZmA4wDQYJKoZIhvcNAQEL\n"
           "BQAwFDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTAwMDEwMTAwMDAwMFoYDzIwOTkx\n"
           "MjMxMDAwMDAwWjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwggEiMA0GCSqGSIb3DQEB\n"
           "AQUAA4IBDwAwggEKAoIBAQDYXihIqecsyuLY0S3kJRWa60+c+cePlIpFuLXLWX6C\n"
           "3eBHI+AvfU4TioksVNUv+QaV2h/Kehzao98bGC93v1AmsuwNJSS3uFfvfBS2kLmw\n"
           "W153RPmza76Er+EeusgWaCfKNUdWT4Bm2pYKit41/YmyTpZr/q0d5zv940k8tm1H\n"
           "lE3bAFwDa34dLp6CL0eQHIJySVFMIYHCuMCC0hGAFY+t4sZzMFNxF5VbzSsOOcZ/\n"
           "bFTnQZI8LU1lcZiPrubHjyT2+dGLjtRPtFRyV/HoWxmhCqut13XN9XUgfWmU5jHb\n"
           "0LJnKUDSQCdQSr+F+0C/th3yhVPA4Wws+RE3xksiEiQDAgMBAAGjKTAnMBQGA1Ud\n"
           "EQQNMAuCCWxvY2FsaG9zdDAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUA\n"
           "A4IBAQDG++G8dZhZcCpPdSUMRVRPmam/dOyMIUGGNUh2mMFNgCezAJSqscIfpDto\n"
           "6vbWbbW1V8CsS2Jz83+XdU0o8qB6WV+OFF+dSD4yNYgfNcF4zH9IN7T1SjPlwkqQ\n"
           "lzOjUqg/k4F8JqOR3N049bgmp3CyB+FjdVs2dKCXCMOZTwkwWI398kcVuNZaZWhR\n"
           "p+xNmwNprwHbwq1N1PMH1QXv+H/nrBijx0nO53Ewp1XCUlqyG/QMPL7nMsOnagoP\n"
           "oJ1BHKmHsZbmCwrW6oDXPySHNqR9LmDa/EOMLxKQft2rb2KqEGBjfMdz1/G/DgtX\n"
           "ub9tUEPROZHbCDg1nApaDyluDYID\n"
           "-----END CERTIFICATE-----\n";
}

inline const char* HttpQueueServer::keyPem()
{
    return "-----BEGIN RSA PRIVATE KEY-----\n"
           "MIIEowIBAAKCAQEA2F4oSKnnLMri2NEt5CUVmutPnPnHj5SKRbi1y1l+gt3gRyPg\n"
           "L31OE4qJLFTVL/kGldofynoc2qPfGxgvd79QJrLsDSUkt7hX73wUtpC5sFted0T5\n"
           "s2u+hK/hHrrIFmgnyjVHVk+AZtqWCoreNf2Jsk6Wa/6tHec7/eNJPLZtR5RN2wBc\n"
           "A2t+HS6egi9HkByCcklRTCGBwrjAgtIRgBWPreLGczBTcReVW80rDjnGf2xU50GS\n"
           "PC1NZXGYj67mx48k9vnRi47UT7RUclfx6FsZoQqrrdd1zfV1IH1plOYx29CyZylA\n"
           "0kAnUEq/hftAv7Yd8oVTwOFsLPkRN8ZLIhIkAwIDAQABAoIBAAlXIzu5I0gtPVa+\n"
           "d6cyLKPCmxi74Fq5PwYx1PNBhUhxUJscQt4koCgQInTTTV1j+DNO4RwfYmXT44VA\n"
           "FDMsrfFFvGf4MwTABK0gzk9v9vwp2EL41iNh4thyiUWHgFdrSVBy4AYAqkUxFCoX\n"
           "WEQSEmLWqVVh1Kew/EeCYNPUoj9lOhbz9O8Y34aTMQV2HSc0PXP8Lijdzxcx/wt3\n"
           "+PKNyUGeFGElP8z6MD7ZkWujDuPhciUmFimeEhs0qKkRO0BrZGLkFXea3SSgFZiU\n"
           "dr1GYeZd9l3yxDVQ8gx+AEHaNQOk+nbFQ1DioG9oi84gAemZeaEPhl2B9Ez18WFI\n"
           "p18uqxkCgYEA7eTPeqtvTfGIJMX7H9+xF1BOnk48gCmU8JMUwEtOuiO0dMVZ6OBz\n"
           "/xeCQn9XnjsmifQBUESsO1mgdN7YENGTPWXwrUyzNbZQzm0Yx8Iekxfzjgqwc1my\n"
           "mJ7gcAQL2pBmJ/qVigdeIv1fHaQINZhHe/fmWEg/bDY1G0DjkZv9fpkCgYEA6NXt\n"
           "sIWIOB911KEuca2MffLS8pllyWvMbSEB8X/vMWgocA/eFRC87t07GBrluqIi9A1s\n"
           "/WuXecdHrFG7rRuc+N522ocQ4NX+amCSZeDxe1KlMBMKlTMsOM7DWTkKGXnWDvau\n"
           "8Uc++jONu9oIotv2QCUyImRwyvY+6mBzGJv1pPsCgYAqPcfNm2VPLMUk6na16S1z\n"
           "21GqcG/zve5xbVxw7K5VBQQE/AoD/N77+7uofR4cvZoRQt981kTS4Q5J0kwBaIVB\n"
           "kLlUvFrR/caJcPvGdKSjL8ySezlrshCxYvytRzqnm55YGPm2oapIgj8Cb175zUlc\n"
           "LN+c628/kryJU1NVRqKTeQKBgQDLeroAvJHxSj01l675Fcxj/aQw87IqtxSuglwq\n"
           "a73kFbzRQmy5SCl1Ls4IIOmHk06srlcDmdWFTYzroXo8rJcgP3rrO4Kamyl+WetX\n"
           "MaCYP/+w5dMn1NLeyoOaI+kZnopeBWOZ5MO68Pb6pm9JtKWeJWOM/u470bvmJGgx\n"
           "p4qjpQKBgFJwaKd6k+50mayeojoAh1EPIa7zPv35C+NQhsVAgQDfVn5OLv3zd/Qt\n"
           "HkkEe0VAAQmD5iyzfFd59zMNZYwsl/LW7vvmirh141Tp/n7Eo4kL7zw6BkQUCYgy\n"
           "tlxHhd0LpLTLOX9+Nnt1IAIn32AxVBRzx6HPy7lM6RrJeHhHq/7L\n"
           "-----END RSA PRIVATE KEY-----\n";
}

} // namespace orvane::test
