#pragma once
// The alarm picture window: the pictures of [General] AlarmPictures (or
// SpeechPictures for an alarm followed by speech) shown one after the other
// at a fixed interval, from the first again after the last. One window for
// the whole program; while it is open further alarms only bring it forward
// and change its caption.
#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;
class QTimer;

namespace orvane {

class AlarmPicture : public QWidget {
    Q_OBJECT
public:
    AlarmPicture();
    ~AlarmPicture() override;

    // Reads the list and the interval (by CurrentAlarmFollowedBySpeech),
    // shows the first picture and starts the cycle (the window's load).
    void Load();
    // Shows picture PictureNumber (0-based) of the list; false when the
    // list has no such entry (nothing changes then).
    bool LoadNewPicture(int16_t PictureNumber);
    // One tick of the picture timer.
    void TimerTick();

    std::string m_PictureList;
    std::string m_NotFoundText;
    int16_t m_PictureIndex = 0;

    int IntervalMs() const;
    bool TimerRunning() const;
    // The file of the picture last shown (completed with the data folder).
    const std::string& CurrentFile() const { return m_currentFile; }
    bool PictureShown() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* Picture_Alarm;
    QTimer* Timer_Change;
    std::string m_currentFile;
};

} // namespace orvane
