/*
 * Builds the splash and about windows from shared helpers, which lay out a fixed white window in
 * twips and convert to pixels for the widget at hand. The about window stays until it is closed.
 * The splash window runs on a short timer that slides an icon across, adds up its own interval
 * and, past the limit, announces the end and closes the window.
 */
#include "mainwindow/SplashBox.h"

#include "app/ServiceLog.h"
#include "foundation/Language.h"
#include "mainwindow/ImageLists.h"
#include "platform/Cp1252.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QLabel>
#include <QTimer>

namespace orvane {

namespace {

// In twips: at 15 twips to the pixel the width of 5700 is 380 pixels.
constexpr double WindowWidth = 5700, WindowHeight = 6744;
constexpr int TimerMs = 10;
constexpr int ShowMs = 10000;

void setUpWindow(QWidget* w, const char* name)
{
    w->setObjectName(name);
    w->setWindowTitle(fromCp1252(GetLanguageText(100)));
    w->setWindowIcon(ProgramIcon());
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    w->setPalette(p);
    w->setAutoFillBackground(true);
    w->setFixedSize(TwipsToPixelsX(WindowWidth, w), TwipsToPixelsY(WindowHeight, w));
}

QLabel* label(QWidget* parent, const QString& text, double left, double top, double width, double height)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setGeometry(TwipsToPixelsX(left, parent), TwipsToPixelsY(top, parent), TwipsToPixelsX(width, parent),
                   TwipsToPixelsY(height, parent));
    return l;
}

QLabel* logo(QWidget* parent)
{
    auto* l = new QLabel(parent);
    const int size = TwipsToPixelsX(4500, parent);
    // The picture fills two thirds of its box: 4500 twips are 300 pixels at 15 twips each, which
    // gives a picture of 200.
    const int picture = size * 2 / 3;
    l->setPixmap(ProgramIcon().pixmap(picture, picture));
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(0, TwipsToPixelsY(1050, parent), size, TwipsToPixelsY(4500, parent));
    // The box reaches from 1050 down to 5550 twips and so overlaps the notice that starts at 4620.
    // Lowering it keeps the texts in front.
    l->lower();
    return l;
}

} // namespace

QString ProgramNameAndVersion()
{
    return fromCp1252(GetLanguageText(100) + ", \r\n\r\n" + GetLanguageText(102) + " " + OrvaneVersion);
}

QString MakerNotice() { return fromCp1252(GetLanguageText(101) + " Brenwick"); }

SplashBox::SplashBox(QWidget* parent) : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setUpWindow(this, "SplashBox");
    Picture_Logo = logo(this);
    Label0 = label(this, ProgramNameAndVersion(), 180, 180, 5415, 795);
    Label0->setObjectName("Label0");
    Label1 = label(this, MakerNotice(), 90, 4620, 3555, 525);
    Label1->setObjectName("Label1");
    Picture_Icon = new QLabel(this);
    Picture_Icon->setObjectName("Picture_Icon");
    const int iconSize = TwipsToPixelsX(576, this);
    Picture_Icon->setPixmap(ProgramIcon().pixmap(iconSize, iconSize));
    // Starts just outside the left edge and moves across.
    Picture_Icon->setGeometry(-iconSize, TwipsToPixelsY(210, this), iconSize, iconSize);
    CenterForm(this);

    Timer_Unload = new QTimer(this);
    Timer_Unload->setInterval(TimerMs);
    connect(Timer_Unload, &QTimer::timeout, this, &SplashBox::Timer_Unload_Timer);
    Timer_Unload->start();
}

SplashBox::~SplashBox() { Timer_Unload->stop(); }

void SplashBox::Timer_Unload_Timer()
{
    // Stopped here and started again at the end, so the next interval begins after this pass and
    // slow drawing cannot pile up ticks. The elapsed time is therefore a sum of intervals, not
    // clock time, and the window may stay a little longer than it says.
    Timer_Unload->stop();
    m_elapsed += Timer_Unload->interval();
    if (Picture_Icon->x() < width()) {
        // With a window of 380 pixels and an icon of 38, the way from -38 to the right edge takes
        // 140 ticks; after that the icon rests outside the window.
        Picture_Icon->move(Picture_Icon->x() + 3, Picture_Icon->y());
        Picture_Icon->update();
    }
    // The limit must be passed, not just reached: tick 1000 makes 10000 and goes on, tick 1001
    // makes 10010 and ends. Returning here leaves the timer stopped.
    if (m_elapsed > ShowMs) {
        m_elapsed = 0;
        emit unloaded();
        close();
        return;
    }
    Timer_Unload->start();
}

AboutBox::AboutBox(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setUpWindow(this, "AboutBox");
    // The window deletes itself when closed, so it must be created with new, and a plain pointer
    // to it is stale afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    Picture_Logo = logo(this);
    Label0 = label(this, ProgramNameAndVersion(), 180, 180, 5415, 795);
    Label0->setObjectName("Label0");
    Label1 = label(this, MakerNotice(), 60, 4620, 3555, 525);
    Label1->setObjectName("Label1");
    CenterForm(this);
    SetTopMost(this, true);
    // Esc closes it, as the window manager's close does.
    UseWindowKeys(this, {nullptr, [this] { close(); }});
}

} // namespace orvane
