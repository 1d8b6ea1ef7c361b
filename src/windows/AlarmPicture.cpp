/*
 * Shows the pictures of a comma-separated settings list one after another in a window of its own.
 * Load picks the list and its interval, shows the first entry and starts the timer; each tick then
 * moves m_PictureIndex on, and LoadNewPicture's result tells it when to begin again. A picture
 * that can't be read hides the label, and paintEvent writes a message in its place. Closing stops
 * the timer and saves the position that Load restores.
 */
#include "windows/AlarmPicture.h"

#include "alarms/presentation/WindowServices.h"
#include "foundation/Helpers.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace orvane {

AlarmPicture::AlarmPicture()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AlarmPicture"));
    // close() also deletes the window, so it must be created with new, and a pointer kept
    // elsewhere is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixelsX(4680, this), TwipsToPixelsY(3084, this));
    Picture_Alarm = new QLabel(this);
    Picture_Alarm->setObjectName(QStringLiteral("Picture_Alarm"));
    Picture_Alarm->setGeometry(0, 0, width(), height());
    Timer_Change = new QTimer(this);
    connect(Timer_Change, &QTimer::timeout, this, &AlarmPicture::TimerTick);
    // Given the keyboard by the operator, the window closes with Esc.
    UseWindowKeys(this, {nullptr, [this] { close(); }});
}

AlarmPicture::~AlarmPicture() = default;

void AlarmPicture::Load()
{
    const Station& s = station();
    int interval = 0;
    if (windowServices().CurrentAlarmFollowedBySpeech) {
        m_PictureList = ReadIniString("General", "SpeechPictures", "");
        interval = s.SpeechPictureTime;
    } else {
        m_PictureList = ReadIniString("General", "AlarmPictures", "");
        interval = s.AlarmPictureTime;
    }
    RestoreFormPosition(this, "AlarmPicture", 0);
    LoadNewPicture(0);
    // With an interval of zero or less the timer stays stopped and the first picture remains.
    if (interval > 0) {
        Timer_Change->setInterval(interval);
        Timer_Change->start();
    }
}

int AlarmPicture::IntervalMs() const
{
    return Timer_Change->interval();
}

bool AlarmPicture::TimerRunning() const
{
    return Timer_Change->isActive();
}

bool AlarmPicture::PictureShown() const
{
    // isHidden asks about the label itself, so the answer doesn't depend on the window being on
    // screen.
    return !Picture_Alarm->isHidden() && !Picture_Alarm->pixmap().isNull();
}

bool AlarmPicture::LoadNewPicture(int16_t PictureNumber)
{
    std::string name = TrimSpaces(GetField(m_PictureList, PictureNumber, ","));
    // An empty entry returns false, which TimerTick takes as the end of the list.
    if (name.empty())
        return false;
    // A bare name lies in the data folder; a name with a folder in it is a
    // path as it stands.
    if (name.find('\\') == std::string::npos && name.find('/') == std::string::npos)
        name = station().DataPath + name;
    m_currentFile = name;
    QImageReader reader(fromCp1252(FindPathNoCase(NativePath(name))));
    // The data decides the format, so a file with the wrong extension still loads.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        m_NotFoundText = "Picture '" + name + "' not found...";
        Picture_Alarm->hide();
        update();
    } else {
        Picture_Alarm->setPixmap(QPixmap::fromImage(image));
        Picture_Alarm->resize(image.size());
        Picture_Alarm->show();
    }
    // The inside fits the picture box (after a failure, its previous size).
    resize(Picture_Alarm->size());
    // True even when the picture could not be read: the entry exists, so the round goes on to the
    // next one instead of starting over.
    return true;
}

void AlarmPicture::TimerTick()
{
    ++m_PictureIndex;
    // With two entries the index runs 0, 1, then 2 finds nothing and the first picture is loaded
    // again.
    if (!LoadNewPicture(m_PictureIndex)) {
        m_PictureIndex = 0;
        LoadNewPicture(0);
    }
}

void AlarmPicture::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    if (m_NotFoundText.empty())
        return;
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().windowText().color());
    p.drawText(QRect(2, 2, std::max(width(), 1), std::max(height(), 1)), Qt::AlignLeft | Qt::AlignTop,
               fromCp1252(m_NotFoundText));
}

void AlarmPicture::closeEvent(QCloseEvent* e)
{
    Timer_Change->stop();
    SaveFormPosition(this, "AlarmPicture");
    e->accept();
}

} // namespace orvane
