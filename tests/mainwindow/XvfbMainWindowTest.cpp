// The real orvane program with its main window on an X server of its own
// (Xvfb): the example station starts, a text telegram arrives over UDP, and
// the row of the new alarm shows in its priority colour. A screenshot of the
// main window is left in the build folder (mainwindow-xvfb.png).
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

#include <csignal>

namespace orvane::test {
namespace {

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

QString run(const QString& program, const QStringList& args, const QString& display)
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
std::vector<std::pair<unsigned long, QString>> windows(const QString& display)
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
unsigned long windowId(const QString& display, const QString& prefix)
{
    for (const auto& [id, title] : windows(display))
        if (title.startsWith(prefix))
            return id;
    return 0;
}

unsigned long windowTitled(const QString& display, const QString& title)
{
    for (const auto& w : windows(display))
        if (w.second == title)
            return w.first;
    return 0;
}

bool hasWindowTitled(const QString& display, const QString& title) { return windowTitled(display, title) != 0; }

// Saves a screenshot of one window into the build folder; the image, null
// when it could not be taken.
QImage screenshot(const QString& display, unsigned long window, const char* name)
{
    const QString file = QString::fromStdString(binaryDir()) + name;
    QFile::remove(file);
    run(ORVANE_XGRAB, {QString::number(window), file}, display);
    return QImage(file);
}


int32_t freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

void copyFolder(const QString& from, const QString& to)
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
int pixelsNear(const QImage& image, QColor colour)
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
std::unique_ptr<StationProcess> startOn(const XServer& x, const ProgramFolder& program, const ExampleStation& station)
{
    auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + station.data});
    p->setEnv("DISPLAY", x.display().toStdString());
    p->setEnv("QT_QPA_PLATFORM", "xcb");
    if (!p->start())
        ADD_FAILURE() << "orvane did not start";
    return p;
}

TEST(XvfbMainWindow, TelegramShowsAsAColouredRowOfTheRealWindow)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xwininfo").isEmpty()) << "xwininfo is missing (x11-utils)";
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";

    ExampleStation example;
    ASSERT_TRUE(example.prepare());
    const std::string& data = example.data;
    const int32_t textPort = example.textPort;

    ProgramFolder program;
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup(20000)) << station.standardError();

    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowId(x.display(), "Orvane - Alarm receiving station")) != 0; }, 10000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();

    // The text port opens with the port timer's first tick; a datagram sent
    // before that is lost, so the telegram goes out again until its alarm
    // exists.
    QUdpSocket sender;
    const QByteArray telegram = "4711001 Door forced\n";
    const QString events = QString::fromStdString(data + "Data/Events");
    auto stored = [&] { return !QDir(events).entryList({"*.eve"}, QDir::Files).isEmpty(); };
    for (int attempt = 0; attempt < 20 && !stored(); ++attempt) {
        sender.writeDatagram(telegram, QHostAddress::LocalHost, quint16(textPort));
        WaitFor(stored, 500);
    }
    ASSERT_TRUE(stored()) << "no alarm arrived";

    // The alarm raised the main window (AlarmPopup): its first activation
    // shows the splash window over it.
    EXPECT_TRUE(WaitFor([&] { return hasWindowTitled(x.display(), "Orvane"); }, 3000))
        << "the main window was not raised and activated";
    // Once painted, the splash shows the logo (a dark disc).
    QImage splash;
    EXPECT_TRUE(WaitFor(
        [&] {
            splash = screenshot(x.display(), windowTitled(x.display(), "Orvane"), "splash-xvfb.png");
            return !splash.isNull() && pixelsNear(splash, QColor(35, 45, 70)) > 500;
        },
        3000));
    EXPECT_EQ(splash.width(), qRound(5700 / 15.0)) << "5700 twips at 96 dpi";

    // A second object's alarm of priority 2. Its raise is a later
    // activation, which closes the splash; otherwise the splash goes after
    // its ten seconds.
    sender.writeDatagram("4712002 Smoke detector\n", QHostAddress::LocalHost, quint16(textPort));
    EXPECT_TRUE(WaitFor([&] { return QDir(events).entryList({"*.eve"}, QDir::Files).size() == 2; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return !hasWindowTitled(x.display(), "Orvane"); }, 15000))
        << "the splash window did not go";

    // The rows are painted in the colours of priorities 1 and 2 (the
    // example's ColorState_1 C81E1E and ColorState_2 FFB040).
    QImage image;
    int red = 0;
    int orange = 0;
    WaitFor(
        [&] {
            image = screenshot(x.display(), window, "mainwindow-xvfb.png");
            red = image.isNull() ? 0 : pixelsNear(image, QColor(0xC8, 0x1E, 0x1E));
            orange = image.isNull() ? 0 : pixelsNear(image, QColor(0xFF, 0xB0, 0x40));
            return red > 2000 && orange > 2000;
        },
        3000);
    EXPECT_GT(red, 2000) << "the priority 1 alarm's row in its colour";
    EXPECT_GT(orange, 2000) << "the priority 2 alarm's row in its colour";
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    EXPECT_GE(image.width(), 600);
    EXPECT_GE(image.height(), 400);

    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

TEST(XvfbMainWindow, FloatingSystemLogWindowShowsTheLog)
{
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";
    ExampleStation example;
    ASSERT_TRUE(example.prepare());
    ASSERT_TRUE(example.set("General", "FloatingSysLogWindow", "1"));
    ProgramFolder program;
    const auto process = startOn(x, program, example);
    StationProcess& station = *process;
    ASSERT_TRUE(station.waitForStartup(20000)) << station.standardError();
    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowTitled(x.display(), "System log")) != 0; }, 10000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
    QImage image;
    // The start's log lines are in its list: dark text on the list's white.
    int text = 0;
    WaitFor(
        [&] {
            image = screenshot(x.display(), window, "syslogbox-xvfb.png");
            text = image.isNull() ? 0 : pixelsNear(image, QColor(0, 0, 0));
            return text > 200;
        },
        5000);
    EXPECT_GT(text, 200) << "no log lines in the window";
    EXPECT_EQ(image.width(), qRound(11640 / 15.0)) << "its designed size, 11640 twips at 96 dpi";
    EXPECT_EQ(station.stop(), 0) << station.standardError();
}

TEST(XvfbMainWindow, LanguageChooserOpensWhenNoLanguageIsSet)
{
    XServer x;
    ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";
    ExampleStation example;
    ASSERT_TRUE(example.prepare());
    ASSERT_TRUE(example.set("General", "Language", ""));
    ProgramFolder program;
    const auto process = startOn(x, program, example);
    unsigned long window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = windowTitled(x.display(), "Select language")) != 0; }, 15000))
        << run("xwininfo", {"-root", "-children"}, x.display()).toStdString();
    const QImage image = screenshot(x.display(), window, "languagebox-xvfb.png");
    EXPECT_FALSE(image.isNull());
    // The program waits for the choice; the test ends it.
}

} // namespace
} // namespace orvane::test
