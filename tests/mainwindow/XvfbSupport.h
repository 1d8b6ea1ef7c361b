#pragma once
// The real orvane program on an X server of its own (Xvfb): the server, the
// example station on a temporary folder, the program started on it, the
// top-level windows by title, screenshots, and keys and clicks sent with
// xdotool.
#include "StationProcess.h"

#include "platform/FileIo.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace orvane::test {

// An X server on a display number of its own choosing.
class XServer {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return false;
        m_process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            m_process.waitForReadyRead(200);
            m_out += m_process.readAllStandardOutput();
            if (m_out.contains('\n')) {
                m_display = ":" + QString::fromLatin1(m_out.trimmed());
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_out;
    QString m_display;
};

inline QString run(const QString& program, const QStringList& args, const QString& display)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// The ids and titles of the top-level windows.
inline std::vector<std::pair<unsigned long, QString>> windows(const QString& display)
{
    std::vector<std::pair<unsigned long, QString>> found;
    const QString tree = run("xwininfo", {"-root", "-children"}, display);
    for (const QString& line : tree.split('\n')) {
        const QRegularExpressionMatch m =
            QRegularExpression(R"(^\s*(0x[0-9a-fA-F]+)\s+"([^"]*)\")").match(line);
        if (m.hasMatch())
            found.emplace_back(m.captured(1).toULong(nullptr, 16), m.captured(2));
    }
    return found;
}

// The first top-level window whose title begins with prefix, 0 when none.
inline unsigned long windowId(const QString& display, const QString& prefix)
{
    for (const auto& [id, title] : windows(display))
        if (title.startsWith(prefix))
            return id;
    return 0;
}

inline unsigned long windowTitled(const QString& display, const QString& title)
{
    for (const auto& w : windows(display))
        if (w.second == title)
            return w.first;
    return 0;
}

inline bool hasWindowTitled(const QString& display, const QString& title) { return windowTitled(display, title) != 0; }

// Saves a screenshot of one window into the build folder; the image, null
// when it could not be taken.
inline QImage screenshot(const QString& display, unsigned long window, const char* name)
{
    const QString file = QString::fromStdString(binaryDir()) + name;
    QFile::remove(file);
    run(ORVANE_XGRAB, {QString::number(window), file}, display);
    return QImage(file);
}


inline int32_t freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

inline void copyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// Pixels of the image near the colour (the style tints the row that has the
// keyboard focus a little).
inline int pixelsNear(const QImage& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 32 && std::abs(c.green() - colour.green()) < 32 &&
                std::abs(c.blue() - colour.blue()) < 32)
                ++n;
        }
    return n;
}

// The example station on a temporary folder, its text port on a port the
// system has free, the other receivers and the paging link left out.
struct ExampleStation {
    TempFolder dir;
    std::string data = dir.path();
    int32_t textPort = 0;

    bool prepare()
    {
        copyFolder(QString::fromStdString(sourceDir() + "examples/station"), QString::fromStdString(data));
        textPort = freeUdpPort();
        bool ok = textPort != 0 &&
                  WritePrivateProfileString("General", "PortNumber", std::to_string(textPort),
                                            data + "Settings/PortTextLines.ini") &&
                  WritePrivateProfileString("Nimbus", "Port", "-1", data + "Settings/Orvane.INI");
        for (const char* port : {"PortSurGard.ini", "PortSOSAccess.ini"})
            ok = ok && WritePrivateProfileString("General", "PortType", "NONE", data + "Settings/" + port);
        return ok;
    }
    bool set(const char* section, const char* key, const std::string& value)
    {
        return WritePrivateProfileString(section, key, value, data + "Settings/Orvane.INI");
    }
};

// The real program on the station's folder, its windows on the X server.
inline std::unique_ptr<StationProcess> startOn(const XServer& x, const ProgramFolder& program, const ExampleStation& station)
{
    auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + station.data});
    p->setEnv("DISPLAY", x.display().toStdString());
    p->setEnv("QT_QPA_PLATFORM", "xcb");
    if (!p->start())
        ADD_FAILURE() << "orvane did not start";
    return p;
}

// Keys or clicks sent to the display with xdotool, e.g. {"key", "Delete"};
// true when xdotool ran.
inline bool xdotool(const QString& display, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

} // namespace orvane::test
