#pragma once
// What the benchmark programs share: the clock and its units, percentiles of
// a sample, loopback ports the system has free, the resident memory of a
// process, files written, this build's folder and language texts, the
// offscreen platform for the programs that drive the real windows, and the
// real program started headless.
#include "foundation/Language.h"
#include "foundation/Station.h"
#include "platform/files/ReadFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The value at fraction p of the sorted sample (nearest rank); 0 for an
// empty one.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

inline quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// A process's memory in kB from its line of /proc/<pid>/status (VmRSS, the
// resident memory, unless another key is named); 0 when unknown.
inline long memoryKb(qint64 pid, const char* key = "VmRSS:")
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = key;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// Writes a file (its folder made first), bytes as given.
inline void writeFile(const std::string& path, const std::string& text)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), qint64(text.size()));
}

// The build folder, where this build's program and language file are
// ("<build>/"); the benchmark programs run from its bench folder.
inline std::string buildFolder() { return QCoreApplication::applicationDirPath().toStdString() + "/../"; }

// This build's orvane program; "" after a message when it is not built.
inline QString builtProgram()
{
    const QString program = QString::fromStdString(buildFolder()) + "orvane";
    if (QFile::exists(program))
        return program;
    std::fprintf(stderr, "%s not found; build the orvane target first\n", qPrintable(program));
    return {};
}

// The texts of this build's language file into the station.
inline void loadBuildLanguage(Station& st)
{
    std::string language;
    ReadWholeFile(buildFolder() + "OX_Lang.001", language);
    st.Language->parse(language);
}

// The offscreen platform (unless one is chosen) and a configuration folder
// of the run's own, set before the QApplication is made.
class OffscreenDesktop {
public:
    OffscreenDesktop()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

private:
    QTemporaryDir m_config;
};

// Starts the real program headless as a service on a data folder, its
// errors passed through; false when it did not start.
inline bool startHeadlessStation(QProcess& station, const QString& program, const QString& dataFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(program, {"/PATH:" + dataFolder, "/RunAsService"});
    return station.waitForStarted(5000);
}

} // namespace orvane::bench
