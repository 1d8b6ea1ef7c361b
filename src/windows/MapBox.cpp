/*
 * Shows a site plan that can be zoomed and scrolled, with a cross at a stored location. Load takes
 * the map to show from the shared window services and station, reads the picture and starts the
 * flash timer. The picture is a child widget of the zoomed size, moved to zero or negative
 * positions to scroll it. layOut decides which scroll bars appear and records the view size that
 * SetZoom and FindAlarmCenter calculate with. The cross is kept in window coordinates, so code
 * that moves or scales the picture must call CalcCross afterwards.
 */
#include "windows/MapBox.h"

#include "alarms/translation/ObjectTexts.h"
#include "alarms/presentation/WindowServices.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/ShownPath.h"
#include "widgetsupport/WindowKeys.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// The status bar: at least this high, and as high as its panels need with
// a margin round them, so that each panel's sunken frame stands whole above
// the window's bottom edge.
constexpr int MinStatusBarHeight = 22;
constexpr int StatusBarMargin = 2;

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
long roundEven(double v)
{
    // Non-finite and huge values become 0, which keeps the result within a 32-bit long and within
    // the int casts of the callers.
    if (!std::isfinite(v) || std::fabs(v) > 2e9)
        return 0;
    return std::lrint(v);
}

// A scroll value computed as numerator / (span / 100); nothing when the
// division cannot be made or the value lies outside the bar's range.
bool scrollValue(double numerator, double span, int& value)
{
    // Numerator and span may both be negative, as in SetZoom: a top of -150 with a view of 400 and
    // a picture of 700 gives a span of -300, a step of -3 and the value 50.
    const double step = span / 100.0;
    if (step == 0 || !std::isfinite(step))
        return false;
    const double v = std::nearbyint(numerator / step);
    if (!std::isfinite(v) || v < 0 || v > 100)
        return false;
    value = static_cast<int>(v);
    return true;
}

QImage readPicture(const QString& path)
{
    QImageReader reader(path);
    // The format is taken from the file's bytes, so a picture with a misleading extension still
    // loads. A failed read yields a null image, which the window shows as an empty picture.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

MapLocation ParseMapName(std::string_view MapName)
{
    MapLocation loc;
    loc.File = GetField(MapName, 0, "/");
    const std::string x = GetField(MapName, 1, "/");
    const std::string y = GetField(MapName, 2, "/");
    // One coordinate is enough to show the cross: "plan.bmp/120/80" gives X 120 and Y 80, while
    // plain "plan.bmp" leaves both at 0 and the cross off.
    loc.Shown = !(TrimSpaces(x).empty() && TrimSpaces(y).empty());
    if (loc.Shown) {
        loc.X = static_cast<int32_t>(roundEven(Val(x)));
        loc.Y = static_cast<int32_t>(roundEven(Val(y)));
    }
    return loc;
}

void MapStatusPanel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mousePressEvent(e);
}

void MapStatusPanel::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QLabel::mouseDoubleClickEvent(e);
}

// The picture, stretched to its size, with the cross drawn over it at the
// location; the pointer's moves and double clicks go to the window.
class MapPicture : public QWidget {
public:
    explicit MapPicture(MapBox* box) : QWidget(box), m_box(box)
    {
        setObjectName(QStringLiteral("ImagePic"));
        // Without tracking, moves would arrive only while a button is held and the coordinate
        // panels would not follow the pointer.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!m_box->m_pixmap.isNull())
            p.drawPixmap(rect(), m_box->m_pixmap);
        if (m_box->m_crossShown) {
            // The cross stands in window coordinates; the picture moves.
            const QPoint c = m_box->CrossCenter() - pos();
            p.setPen(QPen(m_box->CrossRed() ? QColor(255, 0, 0) : QColor(255, 255, 255), 2));
            p.drawLine(c + QPoint(-10, -10), c + QPoint(10, 10));
            p.drawLine(c + QPoint(-10, 10), c + QPoint(10, -10));
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override { m_box->onPointerMoved(e->position().toPoint()); }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            m_box->onPictureDoubleClick();
    }

private:
    MapBox* m_box;
};

// The widgets and the timer are children of the window, so Qt deletes them with it. Because of
// WA_DeleteOnClose the window must live on the heap, and pointers to it end with its closing.
MapBox::MapBox() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("MapBox"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixelsX(9276, this), TwipsToPixelsY(7368, this));

    m_picture = new MapPicture(this);
    m_hscroll = new QScrollBar(Qt::Horizontal, this);
    m_hscroll->setObjectName(QStringLiteral("HScroll"));
    m_vscroll = new QScrollBar(Qt::Vertical, this);
    m_vscroll->setObjectName(QStringLiteral("VScroll"));
    for (QScrollBar* bar : {m_hscroll, m_vscroll}) {
        // Both bars count in per cent of the hidden part of the picture, not in pixels, so their
        // range stays the same at each zoom.
        bar->setRange(0, 100);
        bar->setPageStep(10);
        bar->setFocusPolicy(Qt::StrongFocus);
        bar->hide();
    }
    connect(m_hscroll, &QScrollBar::valueChanged, this, &MapBox::onHScroll);
    connect(m_vscroll, &QScrollBar::valueChanged, this, &MapBox::onVScroll);

    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_statusBar);
    row->setContentsMargins(StatusBarMargin, StatusBarMargin, StatusBarMargin, StatusBarMargin);
    const int widths[6] = {20, 90, 90, 90, 70, 70};
    for (int i = 0; i < 6; ++i) {
        m_panels[i] = new MapStatusPanel(m_statusBar);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setMinimumWidth(widths[i]);
        row->addWidget(m_panels[i]);
    }
    row->addStretch(1);
    connect(m_panels[1], &MapStatusPanel::clicked, this, &MapBox::FindAlarmCenter);
    connect(m_panels[1], &MapStatusPanel::doubleClicked, this, &MapBox::FindAlarmCenter);
    connect(m_panels[2], &MapStatusPanel::clicked, this, [this] { AdjustZoom('-'); });
    connect(m_panels[2], &MapStatusPanel::doubleClicked, this, [this] { AdjustZoom('-'); });
    connect(m_panels[3], &MapStatusPanel::clicked, this, [this] { AdjustZoom('+'); });
    connect(m_panels[3], &MapStatusPanel::doubleClicked, this, [this] { AdjustZoom('+'); });

    m_flash = new QTimer(this);
    m_flash->setInterval(200);
    connect(m_flash, &QTimer::timeout, this, &MapBox::onFlash);
    // Esc closes the window, as the window manager's close does.
    UseWindowKeys(this, {nullptr, [this] { close(); }});
}

MapBox::~MapBox() = default;

MapStatusPanel* MapBox::Panel(int number) const
{
    return number >= 1 && number <= 6 ? m_panels[number - 1] : nullptr;
}

QWidget* MapBox::Picture() const
{
    return m_picture;
}

QPoint MapBox::PicturePosition() const
{
    return m_picture->pos();
}

QSize MapBox::PictureSize() const
{
    return m_picture->size();
}

void MapBox::Load()
{
    Station& s = station();
    const WindowServices& block = windowServices();
    // The count of open map windows serves as the position offset. Only a window that finds none
    // open marks itself to save its place in closeEvent, so the offset places of further windows
    // are not stored.
    const int alreadyOpen = OpenMapBoxes().count();
    RestoreFormPosition(this, "MapBox", int16_t(alreadyOpen));
    if (alreadyOpen == 0)
        m_LoadedLocationFromRegistry = true;

    const MapLocation loc = ParseMapName(block.CurrentMapName);
    m_crossShown = loc.Shown;
    m_AlarmLocationX = loc.X;
    m_AlarmLocationY = loc.Y;

    m_panels[1]->setText(fromCp1252(GetLanguageText(1500)));
    m_panels[2]->setText(fromCp1252(GetLanguageText(1501)));
    m_panels[3]->setText(fromCp1252(GetLanguageText(1502)));

    m_MapName = loc.File;
    // The full name keeps the location part, so the same picture with two different locations
    // gives two different names.
    m_CompleteMapName = s.CurrentTranslationName + "\\" + block.CurrentMapName;
    m_picture->hide();

    StationFiles& files = stationFiles();
    // A colon, as in a drive letter, marks a path that is used as it stands; other names are taken
    // below Maps\.
    const bool absolute = m_MapName.find(':') != std::string::npos;
    QImage image;
    // Remote bytes are written to a local temporary copy first, because readPicture works on a
    // path. If the copy has no name or cannot be written, the image stays null and the window
    // still opens.
    if (files.IsRemote()) {
        const std::string bytes = files.ReadBinaryFile(absolute ? m_MapName : "Maps\\" + m_MapName);
        // The copy's name comes from the server's translation: it must stay
        // one name inside the temporary folder.
        const std::string copy = ClientTempCopyPath(GetLastPathPart(m_MapName));
        if (!copy.empty()) {
            DeleteFile(copy);
            if (WriteFileAtomic(copy, bytes))
                image = readPicture(fromCp1252(FindPathNoCase(copy)));
        }
        setWindowTitle(fromCp1252(block.CurrentCommentTitle + " - ") + ShownPath(m_MapName));
    } else if (!absolute) {
        m_MapName = "Maps\\" + m_MapName;
        files.MakeDir("Maps\\" + s.CurrentTranslationName);
        image = readPicture(fromCp1252(LocalStationFiles::LocalPath(m_MapName)));
        setWindowTitle(fromCp1252(block.CurrentCommentTitle + " - ") + ShownPath(s.DataPath + m_MapName));
    } else {
        image = readPicture(fromCp1252(LocalStationFiles::LocalPath(m_MapName)));
        setWindowTitle(fromCp1252(block.CurrentCommentTitle + " - ") + ShownPath(m_MapName));
    }
    m_pixmap = QPixmap::fromImage(image);
    // The unzoomed size is kept apart from the widget's size, as the base for each later zoom.
    m_PictureWidth = m_pixmap.width();
    m_PictureHeight = m_pixmap.height();
    m_picture->resize(m_pixmap.size());

    // A setting outside 10 to 1000 leaves the picture at the natural size given to it just above.
    const double zoom = Val(ReadIniString("General", "DefaultZoom", "100"));
    if (zoom >= 10 && zoom <= 1000)
        SetZoom(static_cast<int32_t>(roundEven(zoom)));
    else
        m_Zoom = 100;

    m_picture->show();
    layOut();
    m_picture->setCursor(Qt::CrossCursor);
    m_flash->start();
}

int MapBox::statusBarHeight() const
{
    return std::max(MinStatusBarHeight, m_statusBar->sizeHint().height());
}

// The height above the status bar, with the horizontal scroll bar not yet taken off; onVScroll
// subtracts that itself.
int MapBox::innerHeightForPicture() const
{
    return height() - statusBarHeight();
}

// Fits status bar and scroll bars to the window and records the view size. It reads the picture's
// current size, so after a zoom the picture must be resized first.
void MapBox::layOut()
{
    const int W = width();
    const int H = height();
    const int bar = statusBarHeight();
    m_statusBar->setGeometry(0, H - bar, W, bar);
    const int hh = m_hscroll->sizeHint().height();
    const int vw = m_vscroll->sizeHint().width();
    // dx and dy are the room left over, negative when the picture does not fit. A bar that appears
    // takes room from the other direction: with 600 pixels of width, a picture 595 wide and a
    // vertical bar of 16, dx falls from 5 to -11 and the horizontal bar is needed too.
    long dx = roundEven(double(W) - m_picture->width());
    long dy = roundEven(double(H) - bar - m_picture->height());
    if (dx < 0) {
        m_hscroll->show();
        dy -= hh;
    } else {
        m_hscroll->hide();
    }
    if (dy < 0) {
        m_vscroll->show();
        dx -= vw;
    } else {
        m_vscroll->hide();
    }
    if (m_hscroll->isHidden() && dx < 0) {
        m_hscroll->show();
        dy -= hh;
    }
    if (m_vscroll->isHidden() && dy < 0) {
        m_vscroll->show();
        dx -= vw;
    }
    int hWidth = W;
    // isHidden() tells what show() and hide() asked for even before the window itself is on
    // screen, when isVisible() would still be false for each bar.
    if (!m_vscroll->isHidden()) {
        hWidth = W - vw;
        m_ViewWidth = hWidth;
    } else {
        m_ViewWidth = W;
    }
    int vHeight = H - bar;
    if (!m_hscroll->isHidden()) {
        vHeight = H - bar - hh;
        m_ViewHeight = vHeight;
    } else {
        m_ViewHeight = vHeight;
    }
    m_hscroll->setGeometry(0, !m_hscroll->isHidden() ? vHeight : H - bar - hh, std::max(0, hWidth), hh);
    m_vscroll->setGeometry(!m_vscroll->isHidden() ? hWidth : W - vw, 0, vw, std::max(0, vHeight));
    // A picture taller than the view reaches down behind the status bar, which therefore has to
    // stay on top.
    m_statusBar->raise();
}

void MapBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layOut();
}

// Scales the picture about the middle of the window. A zoom outside 10 to 1000, or equal to the
// last one set, changes nothing.
void MapBox::SetZoom(int32_t Zoom)
{
    if (Zoom < 10 || Zoom > 1000 || Zoom == m_lastZoom)
        return;
    m_picture->hide();
    // Calculated from the original size and not from the current one, so rounding errors do not
    // add up over many steps.
    const int picW = static_cast<int>(roundEven(m_PictureWidth * Zoom / 100.0));
    const int picH = static_cast<int>(roundEven(m_PictureHeight * Zoom / 100.0));
    m_picture->resize(picW, picH);
    long left = m_picture->x();
    long top = m_picture->y();
    const int32_t last = m_lastZoom;
    // m_lastZoom is 0 until the first zoom is set; there is then no factor to scale by and the
    // position is kept.
    if (last > 0) {
        layOut();
        // The picture point at the window's middle stays there: with a width of 600 and left at
        // -100, going from 100 to 120 per cent scales left to -120 and then takes off 300 * 0.2 =
        // 60, giving -180. Point 400 now lies at 480 - 180 = 300, the middle as before.
        const double factor = double(Zoom) / last;
        left = roundEven(left * factor);
        left = roundEven(left - (width() / 2.0) * (factor - 1));
        top = roundEven(top * factor);
        top = roundEven(top - (height() / 2.0) * (factor - 1));
        // If the picture would end before the view does, it goes back to the left or top edge; the
        // later checks rule out a gap before it.
        if (picW + left < m_ViewWidth)
            left = 0;
        if (picH + top < m_ViewHeight)
            top = 0;
        if (left > 0)
            left = 0;
        if (top > 0)
            top = 0;
    }
    // setValue runs onHScroll or onVScroll, which move the picture to a whole per cent. The move
    // below must come after it to restore the exact offset, held in left and top.
    int value = 0;
    if (scrollValue(double(top), double(m_ViewHeight) - picH, value))
        m_vscroll->setValue(value);
    if (scrollValue(double(left), double(m_ViewWidth) - picW, value))
        m_hscroll->setValue(value);
    m_picture->move(int(left), int(top));
    m_picture->show();
    m_lastZoom = Zoom;
    m_Zoom = Zoom;
    // The scroll handlers may have placed the cross with the old zoom, so it is calculated again
    // once m_Zoom is set.
    CalcCross();
}

// A step that would leave the range is refused whole by SetZoom and not cut to the limit: at 990,
// "+" asks for 1010 and the zoom stays 990.
void MapBox::AdjustZoom(int KeyAscii)
{
    if (KeyAscii == '+')
        SetZoom(m_Zoom + 20);
    else if (KeyAscii == '-')
        SetZoom(m_Zoom - 20);
}

void MapBox::onHScroll(int value)
{
    const int w = width() - (m_vscroll->isHidden() ? 0 : m_vscroll->width());
    // The hidden part is negative: a view of 600 and a picture of 1000 give -400, so the value 25
    // puts the picture at -100.
    const double left = (double(w) - m_picture->width()) / 100.0 * value;
    m_picture->move(int(roundEven(left)), m_picture->y());
    CalcCross();
}

void MapBox::onVScroll(int value)
{
    const int h = innerHeightForPicture() - (m_hscroll->isHidden() ? 0 : m_hscroll->height());
    const double top = (double(h) - m_picture->height()) / 100.0 * value;
    m_picture->move(m_picture->x(), int(roundEven(top)));
    CalcCross();
}

// The location counts in pixels of the unzoomed picture: at 120 per cent, X 400 with the picture
// at -180 gives 480 - 180 = 300 in the window.
void MapBox::CalcCross()
{
    m_crossX = int(roundEven(m_picture->x() + m_AlarmLocationX * double(m_Zoom) / 100.0));
    m_crossY = int(roundEven(m_picture->y() + m_AlarmLocationY * double(m_Zoom) / 100.0));
    m_picture->update();
}

void MapBox::FindAlarmCenter()
{
    int value = 0;
    if (!m_hscroll->isHidden() && m_AlarmLocationX > 0 && m_PictureWidth > 0) {
        // c is how far the picture must be scrolled to bring the location to the middle. X 400 at
        // 120 per cent in a view of 500 gives 480 - 250 = 230; with a picture 1500 wide the span
        // is 1000 and the bar goes to 23. A result outside 0 to 100 leaves the bar where it is.
        const double c = m_AlarmLocationX * double(m_Zoom) / 100.0 - m_ViewWidth / 2.0;
        if (scrollValue(c, double(m_picture->width()) - m_ViewWidth, value))
            m_hscroll->setValue(value);
    }
    if (!m_vscroll->isHidden() && m_AlarmLocationY > 0 && m_PictureHeight > 0) {
        const double c = m_AlarmLocationY * double(m_Zoom) / 100.0 - m_ViewHeight / 2.0;
        if (scrollValue(c, double(m_picture->height()) - m_ViewHeight, value))
            m_vscroll->setValue(value);
    }
}

void MapBox::onFlash()
{
    m_flashPhase = !m_flashPhase;
    m_flashTicked = true;
    // Only the cross changes colour: the picture under it is not drawn again.
    if (m_crossShown) {
        const QPoint c = CrossCenter() - m_picture->pos();
        // The cross reaches 10 pixels each way with a pen 2 wide; 12 pixels each way, 25 in all,
        // cover it with its edges.
        m_picture->update(QRect(c - QPoint(12, 12), QSize(25, 25)));
    }
}

void MapBox::onPointerMoved(QPoint at)
{
    if (m_Zoom <= 0)
        return;
    // The reverse of CalcCross, without the picture's position because the point is already
    // relative to the picture: 480 at 120 per cent gives 400.
    const long x = long(std::floor(at.x() * 100.0 / m_Zoom));
    const long y = long(std::floor(at.y() * 100.0 / m_Zoom));
    m_panels[4]->setText(QStringLiteral("X: %1").arg(x));
    m_panels[5]->setText(QStringLiteral("Y: %1").arg(y));
}

void MapBox::onPictureDoubleClick()
{
    // The coordinates are read back from the panel texts, so those must keep the form "X: 400".
    // The result, such as "/400/250", is the location part that ParseMapName expects behind a file
    // name.
    auto after = [](const QString& text) {
        const int colon = text.indexOf(QLatin1Char(':'));
        return (colon < 0 ? QString() : text.mid(colon + 1)).trimmed();
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QStringLiteral("/") + after(m_panels[4]->text()) + QStringLiteral("/") + after(m_panels[5]->text()));
}

bool MapBox::event(QEvent* e)
{
    // Only the first activation centres the view; later ones must not undo the user's scrolling.
    if (e->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        CalcCross();
        FindAlarmCenter();
    }
    return QWidget::event(e);
}

void MapBox::keyPressEvent(QKeyEvent* e)
{
    // Comparing the typed text and not the key code accepts the main keys and the number pad
    // alike.
    if (e->text() == QStringLiteral("+") || e->text() == QStringLiteral("-")) {
        AdjustZoom(e->text().at(0).toLatin1());
        return;
    }
    QWidget::keyPressEvent(e);
}

void MapBox::closeEvent(QCloseEvent* e)
{
    m_flash->stop();
    if (m_LoadedLocationFromRegistry)
        SaveFormPosition(this, "MapBox");
    m_picture->unsetCursor();
    // The window has to leave the collection here, since it is deleted after an accepted close and
    // its entry would point to nothing.
    OpenMapBoxes().remove(m_Index);
    e->accept();
}

} // namespace orvane
