#pragma once
// The real orvane program on an X server of its own (Xvfb): the server, the
// example station on a temporary folder, the program started on it, the
// top-level windows by title and size, screenshots, telegrams to the
// station's text port, and keys and clicks sent with xdotool.
#include "StationProcess.h"

#include "platform/files/WriteFileAtomic.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace orvane::test {

// The caption of the main window begins with this.
inline const QString MainWindowTitle = "Orvane - Alarm receiving station";
// The example station's colours of priorities 1 and 2 (ColorState_1 and
// ColorState_2).
inline const QColor Priority1Colour(0xC8, 0x1E, 0x1E);
inline const QColor Priority2Colour(0xFF, 0xB0, 0x40);

// Displays on which a window manager runs: there the program's windows are
// children of the manager's frames, not of the root window.
inline std::vector<QString>& managedDisplays()
{
    static std::vector<QString> displays;
    return displays;
}

inline bool isManaged(const QString& display)
{
    const auto& d = managedDisplays();
    return std::find(d.begin(), d.end(), display) != d.end();
}

inline QString run(const QString& program, const QStringList& args, const QString& display);

// An X server on a display number of its own choosing, optionally with a
// window manager (openbox), which places, decorates and stacks the windows
// as on a desktop.
class XServer {
public:
    bool start()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return false;
        m_process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_process.waitForStarted(PatientMs))
            return false;
        // It names its display once it is ready, which takes a loaded
        // machine long: waited for while it works at it.
        WaitWhileWorking(m_process.processId(), [&] {
            m_out += m_process.readAllStandardOutput();
            return m_out.contains('\n') || m_process.state() == QProcess::NotRunning;
        });
        if (!m_out.contains('\n'))
            return false;
        m_display = ":" + QString::fromLatin1(m_out.trimmed());
        return true;
    }
    // Starts openbox on the display; true once it manages the display. A
    // manager that ends before it manages the display is started again (on a
    // busy machine one has been seen to end at once, leaving no reason); what
    // the last one wrote is kept for the failure message.
    bool startWindowManager()
    {
        if (QStandardPaths::findExecutable("openbox").isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            m_windowManager.start("openbox", {"--sm-disable"});
            if (!m_windowManager.waitForStarted(PatientMs)) {
                m_windowManagerSaid = "openbox did not start: " + m_windowManager.errorString();
                continue;
            }
            // Waited for while it (or the X server) works at it.
            bool managing = false;
            QElapsedTimer asked;
            WaitWhileWorking(std::vector<int64_t>{m_windowManager.processId(), m_process.processId()}, [&] {
                if (m_windowManager.state() == QProcess::NotRunning)
                    return true;
                if (asked.isValid() && asked.elapsed() < 100)
                    return false;
                asked.start();
                managing = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, m_display).contains("window id");
                return managing;
            });
            if (managing) {
                managedDisplays().push_back(m_display);
                return true;
            }
            if (m_windowManager.state() != QProcess::NotRunning) {
                m_windowManagerSaid = "openbox stood still without managing the display";
                return false;
            }
            m_windowManagerSaid = QString("openbox ended (exit %1) on attempt %2: ")
                                      .arg(m_windowManager.exitCode())
                                      .arg(attempt) +
                                  QString::fromLocal8Bit(m_windowManager.readAll());
        }
        return false;
    }
    // Why the window manager could not start.
    QString windowManagerSaid() const { return m_windowManagerSaid; }
    ~XServer()
    {
        auto& managed = managedDisplays();
        managed.erase(std::remove(managed.begin(), managed.end(), m_display), managed.end());
        for (QProcess* p : {&m_windowManager}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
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
    QProcess m_windowManager;
    QString m_windowManagerSaid;
    QByteArray m_out;
    QString m_display;
};

// What a program run on the display writes: its standard output, then (with
// errorsToo) its standard error.
inline QString output(const QString& program, const QStringList& args, const QString& display, bool errorsToo)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()) +
           (errorsToo ? QString::fromUtf8(p.readAllStandardError()) : QString());
}

inline QString run(const QString& program, const QStringList& args, const QString& display)
{
    return output(program, args, display, true);
}

// The ids and titles of the top-level windows (under a window manager the
// windows in its frames).
inline std::vector<std::pair<unsigned long, QString>> windows(const QString& display)
{
    std::vector<std::pair<unsigned long, QString>> found;
    const QString tree = run("xwininfo", {"-root", isManaged(display) ? "-tree" : "-children"}, display);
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

// The top-level windows as xwininfo lists them, for a failure's message.
inline std::string windowList(const QString& display)
{
    return run("xwininfo", {"-root", isManaged(display) ? "-tree" : "-children"}, display).toStdString();
}

// A window's width and height as xwininfo reports them; 0 where it could
// not tell.
inline QSize windowSize(const QString& display, unsigned long window)
{
    const QString info = run("xwininfo", {"-id", QString::number(window)}, display);
    const QRegularExpressionMatch w = QRegularExpression(R"(Width:\s+(\d+))").match(info);
    const QRegularExpressionMatch h = QRegularExpression(R"(Height:\s+(\d+))").match(info);
    return {w.hasMatch() ? w.captured(1).toInt() : 0, h.hasMatch() ? h.captured(1).toInt() : 0};
}

// A window's place on the screen (its inside, without the frame a window
// manager puts around it); null when xwininfo could not tell.
inline QRect windowGeometry(const QString& display, unsigned long window)
{
    const QString info = run("xwininfo", {"-id", QString::number(window)}, display);
    auto number = [&](const char* label) {
        const QRegularExpressionMatch m = QRegularExpression(QString(label) + R"(:\s+(-?\d+))").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect r(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                  number("Height"));
    return r.width() > 0 && r.height() > 0 ? r : QRect();
}

// The managed windows from the bottom of the stacking order to its top, as
// the window manager publishes them.
inline std::vector<unsigned long> stackingOrder(const QString& display)
{
    std::vector<unsigned long> order;
    const QString text = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}, display);
    const QRegularExpression id(R"(0x[0-9a-fA-F]+)");
    for (auto it = id.globalMatch(text); it.hasNext();)
        order.push_back(it.next().captured(0).toULong(nullptr, 16));
    return order;
}

// True when upper stands above lower in the stacking order.
inline bool stacksAbove(const QString& display, unsigned long upper, unsigned long lower)
{
    const std::vector<unsigned long> order = stackingOrder(display);
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

// What the window manager allows with a window (_NET_WM_ALLOWED_ACTIONS).
inline QString allowedActions(const QString& display, unsigned long window)
{
    return run("xprop", {"-id", QString::number(window), "_NET_WM_ALLOWED_ACTIONS"}, display);
}

// Lets the program take in what it was sent.
inline void settle(int ms = 400) { WaitFor([] { return false; }, ms); }

// Saves a screenshot of one window into the build folder; the image, null
// when it could not be taken. Tests that run at once may name the same
// file: each takes its picture into a file of its own and reads that, and
// only then puts it in place under the name.
inline QImage screenshot(const QString& display, unsigned long window, const char* name)
{
    static int taken = 0;
    const QString file = QString::fromStdString(binaryDir()) + name;
    const QString own = file + QString(".%1-%2.png").arg(QCoreApplication::applicationPid()).arg(++taken);
    run(ORVANE_XGRAB, {QString::number(window), own}, display);
    const QImage image(own);
    if (image.isNull() || std::rename(own.toLocal8Bit().constData(), file.toLocal8Bit().constData()) != 0)
        QFile::remove(own);
    return image;
}

// The text of the display's primary selection: what was last selected with
// the mouse in a window of the display.
inline QString selectionText(const QString& display) { return output(ORVANE_XTEXT, {"selection"}, display, false); }

// The pixels each text takes in the font of a list on the display, and the
// display's twips per pixel; empty when they could not be measured.
struct TextWidths {
    double twipsPerPixel = 0;
    std::vector<int> pixels;
};
inline TextWidths textWidths(const QString& display, const QStringList& texts)
{
    TextWidths out;
    const QStringList lines =
        output(ORVANE_XTEXT, QStringList{"widths"} + texts, display, false).split('\n', Qt::SkipEmptyParts);
    if (lines.size() != texts.size() + 1 || lines.front().toDouble() <= 0)
        return {};
    out.twipsPerPixel = 1440.0 / lines.front().toDouble();
    for (int i = 1; i < lines.size(); ++i)
        out.pixels.push_back(lines[i].toInt());
    return out;
}

// Screenshots of one window, again until shows holds for one or ms have
// passed (a window is painted a little after it appears); the last one.
inline QImage screenshotUntil(const QString& display, unsigned long window, const char* name,
                              const std::function<bool(const QImage&)>& shows, int ms)
{
    QImage image;
    WaitFor(
        [&] {
            image = screenshot(display, window, name);
            return !image.isNull() && shows(image);
        },
        ms);
    return image;
}

// Sends a telegram to a station's text port (UDP) again until arrived holds:
// the port opens with the port timer's first tick, and a datagram sent
// before that is lost. True when arrived holds.
// With the station's process given, it goes on for as long as the station
// works (its start may take long on a loaded machine); without, PatientMs.
inline bool sendTelegramUntil(int32_t textPort, const QByteArray& telegram, const std::function<bool()>& arrived,
                              int64_t station = 0)
{
    QUdpSocket sender;
    const auto attempt = [&] {
        sender.writeDatagram(telegram, QHostAddress::LocalHost, quint16(textPort));
        return WaitFor(arrived, 500);
    };
    if (station)
        return arrived() || WaitWhileWorking(station, attempt);
    for (int n = 0; n < PatientMs / 500 && !arrived(); ++n)
        attempt();
    return arrived();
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

// The middle of the first row painted in this colour (more than a third of
// the image's width near it) in a window's screenshot; (-1, -1) when there
// is none.
inline QPoint firstRowOf(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y) {
        if (pixelsNear(image.copy(0, y, image.width(), 1), colour) > image.width() / 3)
            return {image.width() / 2, y + 4};
    }
    return {-1, -1};
}

// The middle of the first red (priority 1) row.
inline QPoint redRow(const QImage& image) { return firstRowOf(image, Priority1Colour); }

// Rows of priorities 1 and 2 painted in their colours (more than 2000
// pixels of each).
inline bool showsPriority1And2Rows(const QImage& image)
{
    return pixelsNear(image, Priority1Colour) > 2000 && pixelsNear(image, Priority2Colour) > 2000;
}

// The example station on a temporary folder, its text port on a port the
// system has free, the other receivers and the paging link left out. A new
// alarm's row is not selected by itself (ShowTabAutomatic off), so every
// row shows its priority colour rather than the selection's.
struct ExampleStation {
    TempFolder dir;
    std::string data = dir.path();
    int32_t textPort = 0;

    bool prepare()
    {
        CopyFolder(sourceDir() + "examples/station", data);
        textPort = FreeUdpPort();
        bool ok = textPort != 0 &&
                  WritePrivateProfileString("General", "PortNumber", std::to_string(textPort),
                                            data + "Settings/PortTextLines.ini") &&
                  WritePrivateProfileString("Nimbus", "Port", "-1", data + "Settings/Orvane.INI") &&
                  WritePrivateProfileString("General", "ShowTabAutomatic", "0", data + "Settings/Orvane.INI");
        for (const char* port : {"PortSurGard.ini", "PortSOSAccess.ini"})
            ok = ok && WritePrivateProfileString("General", "PortType", "NONE", data + "Settings/" + port);
        return ok;
    }
    bool set(const char* section, const char* key, const std::string& value)
    {
        return WritePrivateProfileString(section, key, value, data + "Settings/Orvane.INI");
    }
};

// The real program on a data folder, its windows on the X server; env adds
// variables to its environment.
inline std::unique_ptr<StationProcess> startOn(const XServer& x, const ProgramFolder& program, const std::string& data,
                                               const std::map<std::string, std::string>& env = {})
{
    auto p = std::make_unique<StationProcess>(program, std::vector<std::string>{"/PATH:" + data});
    p->setEnv("DISPLAY", x.display().toStdString());
    p->setEnv("QT_QPA_PLATFORM", "xcb");
    for (const auto& [name, value] : env)
        p->setEnv(name, value);
    if (!p->start())
        ADD_FAILURE() << "orvane did not start";
    return p;
}

inline std::unique_ptr<StationProcess> startOn(const XServer& x, const ProgramFolder& program,
                                               const ExampleStation& station,
                                               const std::map<std::string, std::string>& env = {})
{
    return startOn(x, program, station.data, env);
}

// A test with an X server of its own and the example station prepared for
// it; the program is started by the test.
class XvfbStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.start()) << "Xvfb could not start (is it installed? bash scripts/install-deps.sh)";
        ASSERT_TRUE(example.prepare());
    }

    XServer x;
    ExampleStation example;
    ProgramFolder program;
};

// The same, driven with keys and clicks (xdotool), with the toolbar shown.
class XvfbOperatorTest : public XvfbStationTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty())
            << "xdotool is missing (bash scripts/install-deps.sh)";
        XvfbStationTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(example.set("General", "ToolBar", "1"));
    }
};

inline bool isViewable(const QString& display, unsigned long window)
{
    return run("xwininfo", {"-id", QString::number(window)}, display).contains("IsViewable");
}

// A menu or list of the station once it is open on the screen (a popup
// window of its own, titled "orvane"); 0 when none came.
inline unsigned long waitForPopup(const QString& display, int ms = PatientMs)
{
    unsigned long popup = 0;
    WaitFor(
        [&] {
            for (const auto& [id, title] : windows(display))
                if (title == "orvane" && windowGeometry(display, id).height() > 10 && isViewable(display, id))
                    popup = id;
            return popup != 0;
        },
        ms);
    return popup;
}

// True once no popup of the station is open. While one is, it holds the
// mouse and the keyboard: a click or key meant for a window under it goes
// to the popup and is lost with it.
inline bool waitForNoPopup(const QString& display, int ms = PatientMs)
{
    return WaitFor(
        [&] {
            for (const auto& [id, title] : windows(display))
                if (title == "orvane" && isViewable(display, id))
                    return false;
            return true;
        },
        ms);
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

// A click of the first mouse button at a point of a window.
inline bool clickAt(const QString& display, unsigned long window, QPoint point)
{
    return xdotool(display, {"mousemove", "--window", QString::number(window), QString::number(point.x()),
                             QString::number(point.y()), "click", "1"});
}

// Takes a started station's main window past its splash window (titled
// "Orvane"): the window's first activation shows the splash, a later one
// closes it. Focus goes to the main window again until the splash has come,
// then by way of the splash back to the main window (a window that already
// has the focus is not activated again) until it has gone. Waiting for the
// splash to come first matters on a slow machine: a splash that shows only
// after its absence was checked would cover the window for ten seconds.
// True when the splash came and went.
inline bool passSplash(const QString& display, unsigned long window)
{
    const auto focus = [&](unsigned long w) { xdotool(display, {"windowfocus", "--sync", QString::number(w)}); };
    if (!WaitFor(
            [&] {
                focus(window);
                return hasWindowTitled(display, "Orvane");
            },
            PatientMs))
        return false;
    return WaitFor(
        [&] {
            if (const unsigned long splash = windowTitled(display, "Orvane")) {
                focus(splash);
                focus(window);
            }
            return !hasWindowTitled(display, "Orvane");
        },
        PatientMs);
}

// The example station under a window manager (openbox), driven with keys
// and clicks as on an operator's desktop: where windows open, which one is
// in front and which has the focus are the window manager's work.
class XvfbDesktop : public XvfbOperatorTest {
public:
    void SetUp() override
    {
        XvfbOperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        // These tests drive the windows as a desktop places, stacks and
        // focuses them, which is the window manager's work: they need one,
        // and fail without it rather than pass over what they look at.
        ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty())
            << "openbox is not installed: these tests need a window manager (bash scripts/install-deps.sh)";
        ASSERT_TRUE(x.startWindowManager()) << "openbox could not start: " << x.windowManagerSaid().toStdString();
    }

    QString display() const { return x.display(); }

    // Starts the station (with more variables in its environment) and waits
    // for its main window.
    unsigned long start(const std::map<std::string, std::string>& env = {}) { return startOnFolder(example.data, env); }
    // The same on another data folder.
    unsigned long startOnFolder(const std::string& data, const std::map<std::string, std::string>& env = {})
    {
        process = startOn(x, program, data, env);
        if (!process->waitForStartup()) {
            ADD_FAILURE() << process->standardError();
            return 0;
        }
        unsigned long window = 0;
        if (!WaitFor([&] { return (window = windowId(display(), MainWindowTitle)) != 0; }, PatientMs))
            ADD_FAILURE() << windowList(display());
        return window;
    }

    // Past the splash window (titled "Orvane"), with the main window active.
    // The main window's first activation shows the splash, which the window
    // manager then gives the focus; the next activation of the main window
    // closes it. So the splash is looked for before the main window is
    // activated, and after that activation when it was not there yet.
    void passTheSplash(unsigned long window)
    {
        const auto splash = [&] { return hasWindowTitled(display(), "Orvane"); };
        if (!splash()) {
            activate(window);
            WaitFor(splash, 5000);
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                activate(window);
                return !splash();
            },
            15000))
            << windowList(display());
        activate(window);
    }

    void activate(unsigned long window) { xdotool(display(), {"windowactivate", "--sync", QString::number(window)}); }
    // Keys one after the other, named as xdotool names them ("alt+f Up").
    void key(const QString& keys) { xdotool(display(), QStringList{"key"} + keys.split(' ', Qt::SkipEmptyParts)); }
    void click(unsigned long window, QPoint at)
    {
        xdotool(display(), {"mousemove", "--window", QString::number(window), QString::number(at.x()),
                            QString::number(at.y()), "click", "1"});
    }

    // The window whose title begins with prefix, once it is there; 0 when
    // it did not come.
    unsigned long waitForWindow(const QString& prefix, int ms = PatientMs)
    {
        unsigned long id = 0;
        WaitFor([&] { return (id = windowId(display(), prefix)) != 0; }, ms);
        return id;
    }
    // The station's own question or message box (titled "Orvane" alone).
    unsigned long waitForQuestion(int ms)
    {
        unsigned long id = 0;
        WaitFor([&] { return (id = windowTitled(display(), "Orvane")) != 0; }, ms);
        return id;
    }
    // A window titled "Orvane" alone (a question, a notice, About) other
    // than those named, once it is there; 0 when none came.
    unsigned long waitForAnotherTitledOrvane(const std::vector<unsigned long>& besides, int ms = PatientMs)
    {
        unsigned long id = 0;
        WaitFor(
            [&] {
                for (const auto& [w, title] : windows(display()))
                    if (title == "Orvane" && std::find(besides.begin(), besides.end(), w) == besides.end())
                        id = w;
                return id != 0;
            },
            ms);
        return id;
    }
    // The window that has the focus (0 when xdotool could not tell).
    unsigned long activeWindow() const
    {
        return run("xdotool", {"getactivewindow"}, x.display()).trimmed().toULong();
    }
    // The main window's caption as the window manager shows it.
    QString caption(unsigned long window) const
    {
        for (const auto& [w, title] : windows(x.display()))
            if (w == window)
                return title;
        return {};
    }
    // Whether a window is on the screen (mapped and viewable).
    bool viewable(unsigned long window) const { return isViewable(x.display(), window); }
    // A window once the window manager is done placing it: on the screen
    // in its frame, at the same place on two looks one after the other. A
    // window is listed as soon as it has its title, before that. True once
    // so.
    bool waitUntilPlaced(unsigned long window, int ms = PatientMs) const
    {
        QRect before;
        return WaitFor(
            [&] {
                const QRect now = windowGeometry(x.display(), window);
                const bool placed = !now.isNull() && now == before && viewable(window) &&
                                    run("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"}, x.display())
                                        .contains('=');
                before = now;
                return placed;
            },
            ms);
    }
    // The same, and with the focus: a click aimed from its geometry lands
    // where it was aimed, keys go to it.
    bool waitUntilTakesInput(unsigned long window, int ms = PatientMs) const
    {
        return waitUntilPlaced(window, ms) && WaitFor([&] { return activeWindow() == window; }, ms) &&
               waitUntilPlaced(window, ms);
    }
    unsigned long waitForMenu(int ms = PatientMs) const { return waitForPopup(x.display(), ms); }

    // Sends a telegram until the number of stored alarms reaches count.
    bool alarmArrives(const QByteArray& telegram, size_t count)
    {
        return sendTelegramUntil(
            example.textPort, telegram, [&] { return StoredAlarms(example.data).size() >= count; },
            process ? process->pid() : 0);
    }

    std::string log() const { return SystemLogText(example.data); }

    // The example station serves client stations (from 127.0.0.1) on a
    // port of its own, headless; users is the text of its users file.
    std::unique_ptr<StationProcess> startExampleServer(int32_t& networkPort, const std::string& users = {})
    {
        networkPort = FreeTcpPort();
        EXPECT_TRUE(networkPort);
        EXPECT_TRUE(example.set("NetWork", "ClientAddresses", "127.0.0.1"));
        EXPECT_TRUE(example.set("NetWork", "NetworkPort", std::to_string(networkPort)));
        if (!users.empty()) {
            EXPECT_TRUE(WriteFileAtomic(example.data + "Settings/Users.INI", users));
        }
        return StartServiceStation(program, example.data);
    }
    // A client station's data folder set up as the README says: its own
    // settings file is the shipped defaults with its server named.
    bool setUpReadmeClient(const std::string& data, int32_t networkPort)
    {
        const std::string ini = data + "Settings/Orvane.INI";
        return MakeDir(data + "Settings") &&
               QFile::copy(QString::fromStdString(program.path() + "Orvane.Default_INI"), QString::fromStdString(ini)) &&
               WritePrivateProfileString("NetWork", "ServerAddress", "127.0.0.1", ini) &&
               WritePrivateProfileString("NetWork", "NetworkPort", std::to_string(networkPort), ini);
    }

    std::unique_ptr<StationProcess> process;
};

} // namespace orvane::test
