#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

namespace orvane::test {

TempFolder::TempFolder() { m_dir.setAutoRemove(true); }

std::string TempFolder::path() const { return m_dir.path().toStdString() + "/"; }

void TempFolder::write(const std::string& relative, const std::string& bytes) const
{
    const QString full = QString::fromStdString(path() + relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes.data(), qint64(bytes.size()));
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

std::string sourceDir() { return std::string(ORVANE_SOURCE_DIR) + "/"; }
std::string binaryDir() { return std::string(ORVANE_BINARY_DIR) + "/"; }

} // namespace orvane::test
