#include "common/TestSupport.h"

#include "foundation/Station.h"
#include "network/PagingLink.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <string_view>

namespace orvane::test {

TempFolder::TempFolder() { m_dir.setAutoRemove(true); }

std::string TempFolder::path() const { return m_dir.path().toStdString() + "/"; }

void TempFolder::write(const std::string& relative, const std::string& bytes, std::source_location where) const
{
    const QString full = QString::fromStdString(path() + relative);
    QFile f(full);
    std::string why;
    if (!QDir().mkpath(QFileInfo(full).absolutePath()))
        why = "its folder cannot be made";
    else if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
             f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !f.flush())
        why = f.errorString().toStdString();
    if (!why.empty())
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "test file not written: " << full.toStdString() << " (" << why << ")";
}

std::string TempFolder::read(const std::string& relative) const
{
    QFile f(QString::fromStdString(path() + relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

bool TempFolder::exists(const std::string& relative) const
{
    return QFileInfo::exists(QString::fromStdString(path() + relative));
}

void TempFolder::backDate(const std::string& relative, std::source_location where) const
{
    const QByteArray native = QFile::encodeName(QString::fromStdString(path() + relative));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    if (::utimensat(AT_FDCWD, native.constData(), times, 0) != 0)
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "not back-dated: " << native.constData();
}

bool pumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QThread::usleep(500);
    }
}

void repeatUntilDone(QObject& owner, int intervalMs, std::function<bool()> step)
{
    auto* timer = new QTimer(&owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        timer->stop();
        if (step())
            timer->deleteLater();
        else
            timer->start();
    });
    timer->start(intervalMs);
}

std::string systemLogText(const std::string& dataFolder, const std::string& logFolder)
{
    std::string all;
    const QDir folder(QString::fromStdString(dataFolder + logFolder));
    for (const QString& name : folder.entryList({QStringLiteral("*.LOG"), QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray b = f.readAll();
            all.append(b.constData(), size_t(b.size()));
        }
    }
    return all;
}

SystemLogLine findLogLine(const std::string& log, const std::string& message)
{
    constexpr size_t npos = std::string_view::npos;
    for (size_t start = 0; start < log.size();) {
        const size_t newline = log.find('\n', start);
        const size_t end = newline == std::string::npos ? log.size() : newline + 1;
        std::string_view line(log.data() + start, end - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        // The message is everything after the third ";" (it may hold more).
        const size_t afterCategory = line.find(';');
        const size_t afterDate = afterCategory == npos ? npos : line.find(';', afterCategory + 1);
        const size_t afterTime = afterDate == npos ? npos : line.find(';', afterDate + 1);
        if (afterTime != npos && line.substr(afterTime + 1) == message) {
            int category = -1;
            const char* first = line.data();
            const char* last = first + afterCategory;
            if (std::from_chars(first, last, category).ptr != last)
                category = -1;
            return {category, start};
        }
        start = end;
    }
    return {};
}

std::string sourceDir() { return std::string(ORVANE_SOURCE_DIR) + "/"; }
std::string binaryDir() { return std::string(ORVANE_BINARY_DIR) + "/"; }

int32_t openPagingLinkOnAFreePort()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 0))
            continue;
        station().NimbusPort = probe.serverPort();
        probe.close();
        if (OpenPagingLink())
            return pagingLink().ListeningPort();
    }
    return 0;
}

std::string Visible(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '<') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace orvane::test
