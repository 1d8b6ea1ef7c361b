#pragma once
// The service period picker: begin and end (date and time of day) of a
// period in which an object's events are only logged. OK is enabled only
// for an end after the begin and only once a picker was changed; the dialog
// closes itself without a result 15 seconds after the load or the last
// change, its buttons flashing in the last 5 seconds.
#include "platform/OleDate.h"

#include <QDialog>

#include <cstdint>

class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTimer;

namespace orvane {

class LoggingPeriod : public QDialog {
    Q_OBJECT
public:
    // Loads from servicePeriodHandOver() (windows/DetailWindows.h).
    LoggingPeriod();
    ~LoggingPeriod() override;

    int32_t m_Delay = 15000;
    VbDate m_ServicePeriodBegin = 0;
    VbDate m_ServicePeriodEnd = 0;

    void RecalcIfOkButtonIsEnabled();
    // One tick of the 500 ms countdown.
    void TimerTick();
    bool ButtonsHighlighted() const { return m_highlighted; }

    QDateEdit* StartDate() const { return DTPicker_StartDate; }
    QTimeEdit* StartTime() const { return DTPicker_StartTime; }
    QDateEdit* StopDate() const { return DTPicker_StopDate; }
    QTimeEdit* StopTime() const { return DTPicker_StopTime; }
    QPushButton* OkButton() const { return Command_Ok; }
    QPushButton* CancelButton() const { return Command_Cancel; }

private:
    void onOk();
    void setHighlighted(bool on);

    QLabel* m_labels[2];
    QDateEdit* DTPicker_StartDate;
    QTimeEdit* DTPicker_StartTime;
    QDateEdit* DTPicker_StopDate;
    QTimeEdit* DTPicker_StopTime;
    QPushButton* Command_Ok;
    QPushButton* Command_Cancel;
    QTimer* Timer_Unload;
    bool m_flashPhase = false;
    bool m_highlighted = false;
};

} // namespace orvane
