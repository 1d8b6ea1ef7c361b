#pragma once
// The splash window after the main window's first activation, and the about
// window of the Help menu: the program's name and version, the maker's
// notice and the logo.
#include <QWidget>

class QLabel;
class QTimer;

namespace orvane {

// The name and version line of both windows (language texts 100 and 102).
QString ProgramNameAndVersion();
// The maker's notice under the logo (language text 101 and the maker).
QString MakerNotice();

class SplashBox : public QWidget {
    Q_OBJECT
public:
    explicit SplashBox(QWidget* parent = nullptr);
    ~SplashBox() override;

    QLabel* Label0;
    QLabel* Label1;
    QLabel* Picture_Logo;
    QLabel* Picture_Icon;
    QTimer* Timer_Unload;

    // Milliseconds counted by the timer so far.
    int elapsedMs() const { return m_elapsed; }
    void Timer_Unload_Timer();

signals:
    // The window ends by its countdown.
    void unloaded();

private:
    int m_elapsed = 0;
};

class AboutBox : public QWidget {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    QLabel* Label0;
    QLabel* Label1;
    QLabel* Picture_Logo;
};

} // namespace orvane
