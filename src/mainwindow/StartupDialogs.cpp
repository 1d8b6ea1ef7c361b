/*
 * Gives the start and end of a desktop station their windows, behind the StartupWindows interface.
 * Messages, the yes/no question and the language chooser block until they are answered, while the
 * progress window is repainted in passing as the start goes on. The main window is made the first
 * time something asks for it; ShowMainWindow then connects it to the station, so that questions
 * and list updates reach it. At the end the calls that hide, save or close work on whatever
 * windows exist, and the destructor takes the station's links back before the windows go.
 */
#include "mainwindow/StartupDialogs.h"

#include "alarms/AlarmViews.h"
#include "app/LanguageChoice.h"
#include "app/ServiceLog.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "editors/Openers.h"
#include "mainwindow/MainBox.h"
#include "mainwindow/MessageBoxWindow.h"
#include "mainwindow/WidgetServices.h"
#include "platform/Cp1252.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "windows/DetailWindows.h"
#include "widgetsupport/WindowKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSessionManager>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

QString windowTitle() { return QStringLiteral("Orvane"); }

// The main window's font follows the status text box's: FontName and
// StatusBarFontSize, each only when set. Text is measured in it (status box
// heights, the smallest column width).
QFont mainWindowFont()
{
    // Without a station the application's font is used unchanged.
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

class WidgetStartupWindows : public StartupWindows {
public:
    WidgetStartupWindows()
    {
        // The desktop's session manager asks for the program's data because
        // the session ends (log-off or shut-down): the station ends in order,
        // as when the system shuts down, without the exit question.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            m_sessionEnd = QObject::connect(app, &QGuiApplication::commitDataRequest, app, [this](QSessionManager&) {
                if (OnSessionEnd)
                    OnSessionEnd();
            });
    }

    bool Interactive() const override { return true; }

    void ShowMessage(const std::string& Text, int Icon) override
    {
        // An icon value other than the two named ones shows the message without a picture.
        QMessageBox box(Icon == MessageIconCritical      ? QMessageBox::Critical
                        : Icon == MessageIconExclamation ? QMessageBox::Warning
                                                         : QMessageBox::NoIcon,
                        windowTitle(), fromCp1252(Text), QMessageBox::Ok);
        ExecInFront(box);
    }

    bool AskYesNo(const std::string& Text) override
    {
        QMessageBox box(QMessageBox::Question, windowTitle(), fromCp1252(Text), QMessageBox::Yes | QMessageBox::No);
        box.setObjectName("QuestionBox");
        // The box lives on this stack frame. Noting it lets DismissQuestion end it from code that
        // runs while the box waits.
        m_question = &box;
        const bool yes = ExecInFront(box) == QMessageBox::Yes;
        m_question = nullptr;
        return yes;
    }

    void DismissQuestion() override
    {
        // Ends the waiting box with No, so AskYesNo returns false as if the operator had declined.
        if (m_question)
            m_question->done(QMessageBox::No);
    }

    bool DismissWaitingWindows() override
    {
        bool any = false;
        // Bounded: a window that refuses to close stays the active one.
        for (int i = 0; i < 32; ++i) {
            // Popups go first because an open menu lies over the dialog it belongs to: a menu
            // above one dialog takes two passes, and the third finds nothing and stops.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            } else if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            } else {
                break;
            }
            // Says that a window was asked to close, not that it has gone.
            any = true;
        }
        return any;
    }

    void ChooseLanguage() override
    {
        QDialog dialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        dialog.setObjectName("LanguageBox");
        dialog.setWindowTitle(QStringLiteral("Select language"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* combo = new QComboBox(&dialog);
        combo->setObjectName("Combo_Language");
        // The file's number travels with the entry as its data, so what is saved does not depend
        // on the position in the list.
        for (const auto& entry : ListLanguageFiles(station().ProgramPath))
            combo->addItem(fromCp1252(entry.Name), entry.Number);
        // Nothing is chosen until the operator chooses: OK without a choice
        // writes nothing.
        combo->setCurrentIndex(-1);
        layout->addWidget(combo);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setObjectName("Command_Ok");
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
        layout->addWidget(buttons);
        // Wide enough for its caption beside the title bar's icon and buttons:
        // a window manager shortens a caption that does not fit.
        const QFontMetrics metrics(dialog.font());
        // A caption 120 pixels wide in a font 16 high gives 180 + 128 = 308 pixels.
        dialog.setMinimumWidth(metrics.horizontalAdvance(dialog.windowTitle()) * 3 / 2 + 8 * metrics.height());
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        UseWindowKeys(&dialog, {buttons->button(QDialogButtonBox::Ok), {}});
        // Closing the window by other means than OK also leaves the stored language alone.
        if (dialog.exec() == QDialog::Accepted && combo->currentIndex() >= 0)
            SaveLanguageChoice(combo->currentData().toInt());
    }

    void ShowStartupInfo(const std::string& Caption, float Progress) override
    {
        // Built by the first call and reused by the later ones; after CloseStartupInfo the next
        // call builds it again.
        if (!m_progress) {
            // StartupInfo: 4584 x 300 twips, its top at a quarter of the
            // screen's height, centred across.
            m_progress = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint |
                                                                Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            m_progress->setObjectName("StartupInfo");
            const QSize size(TwipsToPixelsX(4584, m_progress.get()), TwipsToPixelsY(300, m_progress.get()));
            m_progress->setFixedSize(size);
            m_bar = new QProgressBar(m_progress.get());
            m_bar->setObjectName("ProgressBar");
            m_bar->setRange(0, 100);
            m_bar->setGeometry(QRect(QPoint(0, 0), size));
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect r = screen->geometry();
                // Centred across, but not left of the screen when the bar is wider. On a 1920 by
                // 1080 screen at the origin, a bar 306 wide stands at 807, 270.
                m_progress->move(r.left() + std::max(0, (r.width() - size.width()) / 2), r.top() + r.height() / 4);
            }
        }
        // An empty caption keeps the title and a negative progress keeps the bar, so a caller can
        // change one without the other. Fractions are cut: 42.9 shows as 42.
        if (!Caption.empty())
            m_progress->setWindowTitle(fromCp1252("Orvane - " + Caption));
        if (Progress >= 0)
            m_bar->setValue(int(Progress));
        m_progress->show();
        m_progress->repaint();
        // The start is still busy in the calling code, so pending window events are handled here.
        // Keys and clicks are held back, as they could otherwise set something off in the middle
        // of the start.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void CloseStartupInfo() override { m_progress.reset(); }

    void SetBusyCursor(bool Busy) override
    {
        // Qt stacks override cursors, and each one needs its own restore. Acting only on a change
        // keeps it to one: two calls with true and one with false bring the normal cursor back.
        if (Busy && !m_busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!Busy && m_busy)
            QApplication::restoreOverrideCursor();
        m_busy = Busy;
    }

    void ApplyWindowSwitches(bool TopMost, bool Maximize, bool Minimize) override
    {
        // Merely kept here. ShowMainWindow hands the switches to the main window, so they must be
        // set before it.
        m_topMost = TopMost;
        m_maximize = Maximize;
        m_minimize = Minimize;
    }

    void LoadFloatingWindows() override { main().LoadFloatingWindows(); }

    void ShowTrayIcon(const std::string& ToolTip) override { main().ShowTrayIcon(ToolTip); }

    void ShowMainWindow() override
    {
        MainBox& box = main();
        Station& st = station();
        // From here on the station's questions, new alarms and list repaints
        // reach this window.
        SetWindowServices(std::make_shared<WidgetWindowServices>(&box));
        st.AlarmListViews = std::make_shared<WidgetAlarmListViews>(&box);
        st.MessageBoxWindow = m_messageBoxes;
        box.InstallServices();
        box.FinishStartup(m_topMost, m_maximize, m_minimize);
    }

    void HideMainWindow() override
    {
        // This and the calls below that save, close or disable test m_main instead of using
        // main(), so that an end before the main window was made does not create one.
        if (m_main)
            m_main->hide();
    }

    void CloseOtherWindows() override
    {
        UnloadAllDetailWindows();
        CloseAllEditors();
        // The progress window goes as well, for an end that comes while it is still up.
        m_progress.reset();
        if (m_main)
            m_main->CloseOtherWindows();
    }

    void SaveMainWindowPosition() override
    {
        if (m_main)
            m_main->SaveWindowPosition();
    }

    void SaveListColumnWidths() override
    {
        if (m_main)
            m_main->SaveListColumnWidths();
    }

    void CloseFloatingWindows() override
    {
        if (m_main)
            m_main->CloseFloatingWindows();
    }

    void DisableMainWindow() override
    {
        if (m_main)
            m_main->setEnabled(false);
    }

    ~WidgetStartupWindows() override
    {
        // The session handler holds this object, but its connection belongs to the application,
        // which may live longer. The members are destroyed after this body, so the main window
        // still exists while the links to it are cut.
        QObject::disconnect(m_sessionEnd);
        // The core must not reach windows that are going.
        SetWindowServices(nullptr);
        // The station may already be gone, in which case there is nothing to take back.
        if (Station* st = Station::current()) {
            st->MessageBoxWindow.reset();
            st->AlarmListViews.reset();
        }
    }

    // Counts 15 twips to the pixel whatever the screen: a font 16 pixels high gives 240.
    double TextHeightTwips() const override { return QFontMetrics(mainWindowFont()).height() * 15.0; }
    double CharWidthTwips() const override
    {
        // The digit 8 stands for a character's width: 7 pixels wide gives 105 twips.
        return QFontMetrics(mainWindowFont()).horizontalAdvance(QLatin1Char('8')) * 15.0;
    }

private:
    // The main window, made when the start first needs it.
    MainBox& main()
    {
        if (!m_main) {
            m_main = std::make_unique<MainBox>();
            // OnMainWindowClose is looked up when the window closes, so it may be set or changed
            // after the window was made.
            m_main->OnClose = [this] {
                if (OnMainWindowClose)
                    OnMainWindowClose();
            };
        }
        return *m_main;
    }

    QMetaObject::Connection m_sessionEnd;
    std::unique_ptr<QWidget> m_progress;
    // A child of m_progress and deleted with it, so it may be used only while m_progress is set.
    QProgressBar* m_bar = nullptr;
    QPointer<QMessageBox> m_question;
    // Shared with the station from ShowMainWindow on; the destructor drops the station's share.
    std::shared_ptr<WidgetMessageBoxPresenter> m_messageBoxes = std::make_shared<WidgetMessageBoxPresenter>();
    std::unique_ptr<MainBox> m_main;
    bool m_busy = false;
    bool m_topMost = false;
    bool m_maximize = false;
    bool m_minimize = false;
};

} // namespace

std::unique_ptr<QCoreApplication> CreateWidgetApplication(int& argc, char** argv)
{
    // QApplication keeps the reference to argc and the argv pointer, so both must stay valid as
    // long as the application lives.
    return std::make_unique<QApplication>(argc, argv);
}

// Create the application first: the constructor attaches its session handler to the existing
// instance, and without one the end of the session goes unnoticed here.
std::unique_ptr<StartupWindows> CreateWidgetStartupWindows() { return std::make_unique<WidgetStartupWindows>(); }

} // namespace orvane
