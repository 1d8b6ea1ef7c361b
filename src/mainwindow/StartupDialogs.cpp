#include "mainwindow/StartupDialogs.h"

#include "app/LanguageChoice.h"
#include "app/ServiceLog.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "platform/Cp1252.h"
#include "windows/DetailWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace orvane {

namespace {

QString windowTitle() { return QStringLiteral("Orvane"); }

// The main window's font follows the status text box's: FontName and
// StatusBarFontSize, each only when set. Text is measured in it (status box
// heights, the smallest column width).
QFont mainWindowFont()
{
    QFont font = QApplication::font();
    if (const Station* st = Station::current()) {
        if (!st->FontName.empty())
            font.setFamily(fromCp1252(st->FontName));
        // A size the font cannot take leaves the size as it was.
        if (st->StatusBarFontSize && *st->StatusBarFontSize > 0)
            font.setPointSizeF(double(*st->StatusBarFontSize));
    }
    return font;
}

// Until the full main window exists: a window with the program's name whose
// closing ends the station in order.
class PlainMainWindow : public QMainWindow {
public:
    explicit PlainMainWindow(std::function<void()>* onClose) : m_onClose(onClose)
    {
        setWindowTitle(fromCp1252(std::string("Orvane ") + OrvaneVersion));
        auto* label = new QLabel(QStringLiteral("The station is running."), this);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        resize(640, 400);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_onClose && *m_onClose) {
            event->ignore();
            (*m_onClose)();
            return;
        }
        event->accept();
    }

private:
    std::function<void()>* m_onClose;
};

class WidgetStartupWindows : public StartupWindows {
public:
    bool Interactive() const override { return true; }

    void ShowMessage(const std::string& Text, int Icon) override
    {
        QMessageBox box(Icon == MessageIconCritical      ? QMessageBox::Critical
                        : Icon == MessageIconExclamation ? QMessageBox::Warning
                                                         : QMessageBox::NoIcon,
                        windowTitle(), fromCp1252(Text), QMessageBox::Ok);
        box.exec();
    }

    bool AskYesNo(const std::string& Text) override
    {
        QMessageBox box(QMessageBox::Question, windowTitle(), fromCp1252(Text), QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    void ChooseLanguage() override
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Select language"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* combo = new QComboBox(&dialog);
        for (const auto& entry : ListLanguageFiles(station().ProgramPath))
            combo->addItem(fromCp1252(entry.Name), entry.Number);
        layout->addWidget(combo);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        if (dialog.exec() == QDialog::Accepted && combo->currentIndex() >= 0)
            SaveLanguageChoice(combo->currentData().toInt());
    }

    void ShowStartupInfo(const std::string& Caption, float Progress) override
    {
        if (!m_progress) {
            m_progress = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
            m_progress->setFixedSize(306, 20);
            m_bar = new QProgressBar(m_progress.get());
            m_bar->setRange(0, 100);
            m_bar->setGeometry(0, 0, 306, 20);
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect r = screen->availableGeometry();
                m_progress->move(r.center() - m_progress->rect().center());
            }
        }
        if (!Caption.empty())
            m_progress->setWindowTitle(fromCp1252("Orvane - " + Caption));
        if (Progress >= 0)
            m_bar->setValue(int(Progress));
        m_progress->show();
        m_progress->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void CloseStartupInfo() override { m_progress.reset(); }

    void SetBusyCursor(bool Busy) override
    {
        if (Busy && !m_busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!Busy && m_busy)
            QApplication::restoreOverrideCursor();
        m_busy = Busy;
    }

    void ApplyWindowSwitches(bool TopMost, bool Maximize, bool Minimize) override
    {
        m_topMost = TopMost;
        m_maximize = Maximize;
        m_minimize = Minimize;
    }

    void ShowTrayIcon(const std::string& ToolTip) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setToolTip(fromCp1252(ToolTip));
        m_tray->show();
    }

    void ShowMainWindow() override
    {
        if (!m_main)
            m_main = std::make_unique<PlainMainWindow>(&OnMainWindowClose);
        if (m_topMost)
            m_main->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (m_minimize)
            m_main->showMinimized();
        else if (m_maximize)
            m_main->showMaximized();
        else
            m_main->show();
    }

    void HideMainWindow() override
    {
        if (m_main)
            m_main->hide();
    }

    void CloseOtherWindows() override
    {
        UnloadAllDetailWindows();
        m_progress.reset();
        m_tray.reset();
    }

    void DisableMainWindow() override
    {
        if (m_main)
            m_main->setEnabled(false);
    }

    double TextHeightTwips() const override { return QFontMetrics(mainWindowFont()).height() * 15.0; }
    double CharWidthTwips() const override
    {
        return QFontMetrics(mainWindowFont()).horizontalAdvance(QLatin1Char('8')) * 15.0;
    }

private:
    std::unique_ptr<QWidget> m_progress;
    QProgressBar* m_bar = nullptr;
    std::unique_ptr<PlainMainWindow> m_main;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_busy = false;
    bool m_topMost = false;
    bool m_maximize = false;
    bool m_minimize = false;
};

} // namespace

std::unique_ptr<QCoreApplication> CreateWidgetApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<StartupWindows> CreateWidgetStartupWindows() { return std::make_unique<WidgetStartupWindows>(); }

} // namespace orvane
