/*
 * Fetches one HTTP or HTTPS address at a time by GET over a Qt socket and reads the answer's head,
 * redirects and body framing itself. Execute opens the connection; the socket's signals then move
 * bytes through m_Raw into readHead and decodeBody, and settle decides whether the answer is
 * complete or cut off. Decoded bytes wait in a bounded m_Body; past that bound they stay in the
 * socket until TakeBody pulls them. Slots run by a signal may cancel or restart the request, which
 * is why m_Generation is compared around such points.
 */
#include "platform/HttpControl.h"

#include "platform/Cp1252.h"
#include "platform/HoldWatch.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// The most an answer's head, a chunk's size line or a trailer line may hold.
constexpr size_t HeadBound = 64 * 1024;
constexpr size_t LineBound = 4096;

// Strips a CR at the end only, so a line cut at its LF loses the rest of its line end too. The
// view returned points into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A run of decimal digits (and nothing else) that fits well within 64 bits.
bool readDecimal(std::string_view s, uint64_t& value)
{
    // The largest 18-digit number, 999999999999999999, is below 2^63, so the multiplication below
    // cannot overflow.
    if (s.empty() || s.size() > 18)
        return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

// The hexadecimal size that begins a chunk's size line (extensions after ";").
bool readChunkSize(std::string_view line, uint64_t& value)
{
    // "1A;name=x" is cut to "1A" and read as 26; without a ";" the whole line is the size.
    line = trimmed(line.substr(0, line.find(';')));
    // Fifteen hexadecimal digits are 60 bits, so the value fits; a line with no size at all is
    // refused.
    if (line.empty() || line.size() > 15)
        return false;
    bool ok = false;
    value = QByteArray(line.data(), qsizetype(line.size())).toULongLong(&ok, 16);
    return ok;
}

} // namespace

HttpControl::HttpControl(int16_t index, QObject* parent) : QObject(parent), m_Index(index) {}

HttpControl::~HttpControl()
{
    Cancel();
}

bool HttpControl::StillExecuting() const { return m_Running; }

// A refused operation or address returns false before Cancel, so a request already running goes on
// untouched. True says only that the request was begun: its outcome, even a failure before this
// returns, is told through StateChanged.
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
    m_Redirects = 0;
    m_Running = true;
    setState(icRequesting);
    // A slot called directly by StateChanged may have cancelled the request; no connection is
    // opened then.
    if (m_Running)
        connectTo(url);
    return true;
}

// Serves the first address and each redirect, so everything read from an earlier answer is reset
// here. m_Redirects is left alone, as it counts over the whole request.
void HttpControl::connectTo(const QUrl& url)
{
    dropSocket();
    m_Url = url;
    m_HeadDone = m_BodyEnded = false;
    m_Head.clear();
    m_Raw.clear();
    m_RawAt = 0;
    m_BodyEnd = BodyEnd::Close;
    m_Left = 0;
    m_ChunkPart = ChunkPart::Size;
    m_ChunkLine.clear();

    const bool tls = url.scheme().toLower() == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) {
        fail("TLS is not available");
        return;
    }
    QTcpSocket* socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_Socket = socket;
    // What Qt reads ahead of the station is bounded as the body buffer is.
    socket->setReadBufferSize(qint64(WaitingBodyBound));
    // With TLS this comes before the handshake is done, so only the window is set here and the
    // request waits for encrypted.
    connect(socket, &QAbstractSocket::connected, this, [this, socket, tls] {
        // Set before the request goes, so that the system never grows the
        // window past it (it would otherwise tune it up by itself).
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveWindow);
        if (!tls)
            onConnected();
    });
    if (tls)
        connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, this, &HttpControl::onConnected);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpControl::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpControl::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpControl::onSocketError);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    // HTTPS verifies the chain and that the certificate is for this host.
    if (tls)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

void HttpControl::onConnected()
{
    if (!m_Running || !m_Socket)
        return;
    QByteArray target = m_Url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // Keeps a port written in the address but leaves out a user name and password, which do not
    // belong in the Host line.
    const QByteArray host = m_Url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    // Every answer is read fresh from the queue, whole and as it is sent.
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                               "\r\nAccept-Encoding: identity\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                               "User-Agent: Orvane\r\n\r\n";
    m_Socket->write(request);
}

// Also called by onDisconnected for the bytes that came before the close. Tops m_Body up to
// WaitingBodyBound and leaves the rest in the socket, whose own bounded buffer then fills and
// slows the sender.
void HttpControl::onReadyRead()
{
    if (!m_Running || !m_Socket)
        return;
    const HoldName hold("HTTP answer arriving");
    // False covers a head not yet whole, a failure and a redirect. After a redirect settle does
    // nothing, because dropSocket has cleared m_PeerClosed for the new connection.
    if (!m_HeadDone && !readHead()) {
        settle(true);
        return;
    }
    // A slot of BodyArrived may call Cancel or Execute; a changed number then shows that what
    // follows belongs to another request.
    const uint64_t generation = m_Generation;
    const size_t waiting = m_Body.size() - m_BodyTaken;
    if (waiting < WaitingBodyBound) {
        if (m_BodyTaken > 0) {
            m_Body.erase(0, m_BodyTaken);
            m_BodyTaken = 0;
        }
        if (decodeBody(m_Body, WaitingBodyBound - waiting) > 0) {
            emit BodyArrived(m_Index);
            if (generation != m_Generation || !m_Running)
                return;
        }
    }
    settle(true);
}

void HttpControl::onDisconnected()
{
    if (!m_Running || !m_Socket)
        return;
    // What the socket still holds is taken as before; the answer ends once
    // it is all taken.
    m_PeerClosed = true;
    onReadyRead();
}

void HttpControl::onSocketError()
{
    if (!m_Running || !m_Socket)
        return;
    // A close by the queue is told by disconnected, with what came before it.
    if (m_Socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    fail(m_Socket->errorString().toStdString());
}

// Looks at each place a byte can wait: m_Raw, the socket's readable bytes and, with TLS, bytes not
// yet decrypted. Without the last, a close could end the answer too early.
bool HttpControl::nothingLeft() const
{
    if (m_RawAt < m_Raw.size())
        return false;
    if (!m_Socket)
        return true;
    if (m_Socket->bytesAvailable() > 0)
        return false;
    const auto* ssl = qobject_cast<const QSslSocket*>(m_Socket);
    return !ssl || ssl->encryptedBytesAvailable() <= 0;
}

// Ends the request once its body has ended or the peer has closed and everything is read. With Now
// false the outcome is put off to a later turn of the event loop, so that TakeBody can return its
// piece first.
void HttpControl::settle(bool Now)
{
    if (!m_Running)
        return;
    if (!m_BodyEnded && m_PeerClosed) {
        if (!nothingLeft()) {
            // Bytes still to decrypt are decrypted once the socket is read.
            if (m_Socket && m_Socket->bytesAvailable() <= 0 && m_RawAt >= m_Raw.size()) {
                char c = 0;
                m_Socket->peek(&c, 1);
            }
            return;
        }
        // A body without a length or chunks ends where the connection does; for the other kinds a
        // close before their end means a cut answer.
        if (m_HeadDone && m_BodyEnd == BodyEnd::Close) {
            m_BodyEnded = true;
        } else if (Now) {
            fail(m_HeadDone ? "the answer was cut off before its end" : "the connection closed before an answer came");
            return;
        }
    }
    // More is still to come. A cut answer seen with Now false passes this test, and the queued
    // settle(true) then fails it.
    if (!m_BodyEnded && !m_PeerClosed)
        return;
    if (Now)
        complete();
    else
        settleLater();
}

// Makes sure m_Raw has unread bytes. The socket is read only when the old ones are used up, as
// assign overwrites them; Want bounds that read, not what may already be left over.
bool HttpControl::refill(size_t Want)
{
    if (m_RawAt < m_Raw.size())
        return true;
    if (!m_Socket)
        return false;
    const qint64 available = m_Socket->bytesAvailable();
    if (available <= 0)
        return false;
    const QByteArray bytes = m_Socket->read(std::min<qint64>(available, qint64(std::max<size_t>(Want, 1))));
    m_Raw.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    m_RawAt = 0;
    return !m_Raw.empty();
}

bool HttpControl::readHead()
{
    // Goes round again for further pieces of the head and after an interim answer, whose successor
    // may already lie in m_Raw.
    while (!m_HeadDone && m_Running) {
        if (!refill(4096))
            return false;
        const size_t before = m_Head.size();
        m_Head.append(m_Raw, m_RawAt);
        // The empty line may be split between two reads, so the search starts three bytes back:
        // with 40 bytes held ending in CR LF CR, it starts at 37 and finds the end when the LF
        // comes.
        const size_t from = before >= 3 ? before - 3 : 0;
        // The head ends at an empty line (CR LF, or LF alone).
        size_t end = m_Head.find("\r\n\r\n", from);
        if (end != std::string::npos)
            end += 4;
        // The earlier of the two ends wins. When no CR LF pair was found, end is npos and any bare
        // pair lies before it.
        if (const size_t bare = m_Head.find("\n\n", from); bare != std::string::npos && bare + 2 < end)
            end = bare + 2;
        if (end == std::string::npos) {
            m_RawAt = m_Raw.size();
            if (m_Head.size() > HeadBound) {
                fail("the answer's head is too long");
                return false;
            }
            continue;
        }
        // The body begins where the head ends.
        m_RawAt += end - before;
        m_Head.resize(end);
        const std::string head = std::move(m_Head);
        m_Head.clear();

        // Status line: "HTTP/1.x NNN reason".
        const size_t lineEnd = head.find('\n');
        const std::string_view status = trimmed(std::string_view(head).substr(0, lineEnd));
        uint64_t code = 0;
        // In "HTTP/1.1 200 OK" the code stands at 9 to 11 with a space at 8 and 12; "HTTP/1.1 200"
        // without a reason is taken too.
        if (status.size() < 12 || status.substr(0, 5) != "HTTP/" || status[8] != ' ' ||
            !readDecimal(status.substr(9, 3), code) || (status.size() > 12 && status[12] != ' ')) {
            fail("the answer is not HTTP");
            return false;
        }
        if (code >= 100 && code < 200 && code != 101)
            continue;  // an interim answer; the real one follows

        bool chunked = false, haveLength = false;
        uint64_t length = 0;
        std::string location;
        for (size_t at = lineEnd + 1; at < head.size();) {
            size_t next = head.find('\n', at);
            if (next == std::string::npos)
                next = head.size();
            const std::string_view line = std::string_view(head).substr(at, next - at);
            at = next + 1;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string_view name = trimmed(line.substr(0, colon));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (equalsNoCase(name, "Transfer-Encoding")) {
                // Only the last coding tells how the body is framed: "gzip, chunked" counts as
                // chunked.
                const size_t comma = value.rfind(',');
                chunked = equalsNoCase(trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1)),
                                            "chunked");
            } else if (equalsNoCase(name, "Content-Length")) {
                uint64_t n = 0;
                // A repeated length is accepted if it is the same number; 10 and then 12 would
                // leave the body's end open to two readings.
                if (!readDecimal(value, n) || (haveLength && n != length)) {
                    fail("the answer's length is not clear");
                    return false;
                }
                haveLength = true;
                length = n;
            } else if (equalsNoCase(name, "Location")) {
                location.assign(value);
            }
        }

        if ((code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && !location.empty()) {
            const QUrl next = m_Url.resolved(
                QUrl(QString::fromLatin1(location.data(), qsizetype(location.size())), QUrl::TolerantMode));
            const QString scheme = next.scheme().toLower();
            if (!next.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
                fail("the answer redirects to an address that is not HTTP");
            } else if (m_Url.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
                fail("the answer redirects from HTTPS to HTTP");
            } else if (++m_Redirects > MaxRedirects) {
                fail("the answer redirects too often");
            } else {
                connectTo(next);
            }
            // Either the request failed or a new connection has begun, so the caller must not
            // decode a body.
            return false;
        }

        m_ResponseCode = int32_t(code);
        m_HeadDone = true;
        // Chunks take precedence over a Content-Length, which is then ignored.
        if (chunked) {
            m_BodyEnd = BodyEnd::Chunked;
        } else if (code == 204 || code == 304) {
            m_BodyEnd = BodyEnd::Length;
            m_Left = 0;
        } else if (haveLength) {
            m_BodyEnd = BodyEnd::Length;
            m_Left = length;
        } else {
            m_BodyEnd = BodyEnd::Close;
        }
        // An empty body must be ended here: decodeBody marks the end only after taking data.
        m_BodyEnded = m_BodyEnd == BodyEnd::Length && m_Left == 0;
        // The state is announced after all fields are set, as a slot may read them, and the number
        // shows whether it cancelled or restarted the request.
        const uint64_t generation = m_Generation;
        setState(icReceivingResponse);
        return generation == m_Generation && m_Running;
    }
    return m_HeadDone && m_Running;
}

// Appends at most Max body bytes to Out and returns how many. The place in the framing is kept in
// members, so it can stop at any byte and go on in a later call. With Max 8, the chunks "5",
// "hello" and "0" with the closing empty line give 5 bytes and end the body.
size_t HttpControl::decodeBody(std::string& Out, size_t Max)
{
    size_t added = 0;
    while (m_Running && !m_BodyEnded && added < Max) {
        // Asks for at least 64 bytes even when little room is left, so that size lines are not
        // read in tiny pieces; what is not used stays in m_Raw.
        if (!refill(std::max<size_t>(Max - added, 64)))
            break;
        const std::string_view raw = std::string_view(m_Raw).substr(m_RawAt);
        const bool data = m_BodyEnd != BodyEnd::Chunked || m_ChunkPart == ChunkPart::Data;
        if (data) {
            size_t n = std::min(raw.size(), Max - added);
            if (m_BodyEnd != BodyEnd::Close)
                n = size_t(std::min<uint64_t>(n, m_Left));
            Out.append(raw.data(), n);
            m_RawAt += n;
            added += n;
            // m_Left counts down the whole body or the current chunk. At 0 a chunk still owes the
            // line end after its data.
            if (m_BodyEnd != BodyEnd::Close) {
                m_Left -= n;
                if (m_Left == 0) {
                    if (m_BodyEnd == BodyEnd::Length)
                        m_BodyEnded = true;
                    else
                        m_ChunkPart = ChunkPart::DataEnd;
                }
            }
            continue;
        }
        // A line of the chunked body: a chunk's size, the end of its data, or
        // a trailer.
        const size_t newline = raw.find('\n');
        const size_t n = newline == std::string_view::npos ? raw.size() : newline + 1;
        // A line may arrive in several reads; it is gathered here until its LF comes, and
        // LineBound limits how long that may go on.
        m_ChunkLine.append(raw.data(), n);
        m_RawAt += n;
        if (m_ChunkLine.size() > LineBound) {
            fail("the answer's chunks are not readable");
            break;
        }
        if (newline == std::string_view::npos)
            continue;
        const std::string line = std::move(m_ChunkLine);
        m_ChunkLine.clear();
        const std::string_view text = trimmed(std::string_view(line).substr(0, line.size() - 1));
        switch (m_ChunkPart) {
        case ChunkPart::Size: {
            uint64_t size = 0;
            if (!readChunkSize(text, size)) {
                // The break leaves only the switch; the loop stops because fail has cleared
                // m_Running.
                fail("the answer's chunks are not readable");
                break;
            }
            m_Left = size;
            // A size of 0 marks the last chunk: no data follows, only trailer lines, which are
            // dropped up to an empty one.
            m_ChunkPart = size == 0 ? ChunkPart::Trailer : ChunkPart::Data;
            break;
        }
        case ChunkPart::DataEnd:
            if (!text.empty()) {
                fail("the answer's chunks are not readable");
                break;
            }
            m_ChunkPart = ChunkPart::Size;
            break;
        case ChunkPart::Trailer:
            if (text.empty())
                m_BodyEnded = true;
            break;
        case ChunkPart::Data:
            break;
        }
    }
    return added;
}

void HttpControl::dropSocket()
{
    QTcpSocket* socket = m_Socket;
    if (!socket)
        return;
    // Cleared before abort, so that nothing run from there finds the old socket. The object itself
    // goes later, since this may be running inside one of its own signals.
    m_Socket = nullptr;
    m_PeerClosed = false;
    // The socket's own signals must not reach this control any more.
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

// Ends the request without a signal and leaves m_State, m_ResponseCode and m_Error as they were.
// Swapping with an empty string gives the buffers' memory back, which clear need not do.
void HttpControl::Cancel()
{
    ++m_Generation;
    std::string().swap(m_Body);
    m_BodyTaken = 0;
    m_Running = false;
    dropSocket();
    std::string().swap(m_Raw);
    m_RawAt = 0;
}

// Body not yet taken is dropped here, unlike in complete. The signal goes last, when the control
// is already free for a new Execute from the slot.
void HttpControl::fail(const std::string& description)
{
    ++m_Generation;
    m_Running = false;
    m_Error = description;
    std::string().swap(m_Body);
    m_BodyTaken = 0;
    dropSocket();
    std::string().swap(m_Raw);
    m_RawAt = 0;
    setState(icError);
}

// m_Body is kept, so TakeBody can still hand out the rest after the request has ended.
void HttpControl::complete()
{
    ++m_Generation;
    m_Running = false;
    dropSocket();
    std::string().swap(m_Raw);
    m_RawAt = 0;
    setState(icResponseCompleted);
}

void HttpControl::settleLater()
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_Generation] {
            // A Cancel, a new Execute or an end reached meanwhile has raised the number, and this
            // late call then does nothing.
            if (generation == m_Generation)
                settle(true);
        },
        Qt::QueuedConnection);
}

// Gives what waits in m_Body first, even if that is less than Size: with 10 bytes there, a call
// for 100 returns 10 and the next one reads the socket. An empty piece while the request runs
// means only that nothing can be had yet.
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
    if (!m_Running || !m_HeadDone || Size == 0)
        return {};
    // Straight from the socket: taking it lets the queue send more.
    std::string piece;
    decodeBody(piece, Size);
    settle(false);
    return piece;
}

// Counts undecoded bytes as well, so chunk lines are included and the body may prove shorter. With
// 40 of 100 bytes taken, 20 unread in m_Raw and 500 in the socket it gives 580.
size_t HttpControl::BodyWaiting() const
{
    return m_Body.size() - m_BodyTaken + m_Raw.size() - m_RawAt +
           (m_Running && m_HeadDone && m_Socket ? size_t(std::max<qint64>(m_Socket->bytesAvailable(), 0)) : 0);
}

// Stores the state before the signal, so a slot sees the new one. Callers that go on afterwards
// must check that their request still runs.
void HttpControl::setState(int16_t state)
{
    m_State = state;
    emit StateChanged(m_Index, state);
}

} // namespace orvane
