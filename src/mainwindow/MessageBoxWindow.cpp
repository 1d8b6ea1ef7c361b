#include "mainwindow/MessageBoxWindow.h"

#include "platform/Cp1252.h"
#include "widgetsupport/FormPosition.h"
#include "widgetsupport/Twips.h"
#include "widgetsupport/WindowKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace orvane {

namespace {

// The window's and the text field's background.
const QColor Background(236, 232, 216);

// Twips of the design.
constexpr double TextLeft = 840, TextTop = 360, TextHeight = 285, TextRightMargin = 360;
constexpr double ButtonTop = 900, ButtonWidth = 1125, ButtonHeight = 345, ButtonGap = 100;
constexpr double PictureLeft = 180, PictureTop = 240, PictureSize = 384;
constexpr double MinWidth = 3000, WindowHeight = 1380;
// Each box already open moves a new one this far down and right, so the
// caption of the box below stays readable.
constexpr double StackOffset = 450;

} // namespace

MessageBox::MessageBox(const std::string& text, int32_t buttons, std::function<void(int32_t)> answer,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_logic(buttons), m_answer(std::move(answer))
{
    setObjectName("MessageBox");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Background);
    pal.setColor(QPalette::Base, Background);
    setPalette(pal);
    setAutoFillBackground(true);

    setWindowTitle(fromCp1252(m_logic.caption()));
    const QStyle* st = style();
    const int pictureSize = TwipsToPixelsX(PictureSize, this);
    Picture_Question = new QLabel(this);
    Picture_Question->setObjectName("Picture_Question");
    Picture_Question->setPixmap(st->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(pictureSize, pictureSize));
    Picture_Information = new QLabel(this);
    Picture_Information->setObjectName("Picture_Information");
    Picture_Information->setPixmap(
        st->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(pictureSize, pictureSize));
    for (QLabel* p : {Picture_Question, Picture_Information})
        p->setGeometry(TwipsToPixelsX(PictureLeft, this), TwipsToPixelsY(PictureTop, this), pictureSize, pictureSize);
    Picture_Question->setVisible(m_logic.questionIcon());
    Picture_Information->setVisible(m_logic.informationIcon());

    Text_MsgBox = new QLineEdit(this);
    Text_MsgBox->setObjectName("Text_MsgBox");
    Text_MsgBox->setReadOnly(true);
    Text_MsgBox->setFrame(false);
    Text_MsgBox->setFocusPolicy(Qt::NoFocus);
    Text_MsgBox->setText(fromCp1252(text));
    Text_MsgBox->setPalette(pal);

    Command_OkYes = new QPushButton(fromCp1252(m_logic.okYesCaption()), this);
    Command_OkYes->setObjectName("Command_OkYes");
    Command_OkYes->setDefault(true);
    Command_OkYes->setAutoDefault(true);
    Command_No = new QPushButton(fromCp1252(m_logic.noCaption()), this);
    Command_No->setObjectName("Command_No");
    // No, when it has the focus, is the button Enter presses and is drawn
    // so; Yes is the default again once the focus leaves it.
    Command_No->setAutoDefault(true);
    Command_No->setVisible(m_logic.showsNoButton());
    const int buttonWidth = TwipsToPixelsX(ButtonWidth, this);
    const int buttonHeight = TwipsToPixelsY(ButtonHeight, this);
    for (QPushButton* b : {Command_OkYes, Command_No})
        b->setGeometry(0, TwipsToPixelsY(ButtonTop, this), buttonWidth, buttonHeight);
    connect(Command_OkYes, &QPushButton::clicked, this, &MessageBox::Command_OkYes_Click);
    connect(Command_No, &QPushButton::clicked, this, &MessageBox::Command_No_Click);
    UseWindowKeys(this, {Command_OkYes, {}});

    // The message stays on one line: the field is as wide as the text plus
    // four pixels, and the window as wide as the field and its margins.
    const int textWidth = QFontMetrics(Text_MsgBox->font()).horizontalAdvance(Text_MsgBox->text()) + 4 +
                          2 * Text_MsgBox->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    Text_MsgBox->setGeometry(TwipsToPixelsX(TextLeft, this), TwipsToPixelsY(TextTop, this), textWidth,
                             std::max(TwipsToPixelsY(TextHeight, this), Text_MsgBox->sizeHint().height()));
    const int width = std::max(TwipsToPixelsX(MinWidth, this),
                               textWidth + TwipsToPixelsX(TextLeft + TextRightMargin, this));
    // A question of fixed size: nothing to minimise, maximise or resize.
    setFixedSize(width, TwipsToPixelsY(WindowHeight, this));
    layoutButtons();

    Timer_Unload = new QTimer(this);
    Timer_Unload->setInterval(MessageBoxLogic::TickMs);
    connect(Timer_Unload, &QTimer::timeout, this, &MessageBox::Timer_Unload_Timer);
    Timer_Unload->start();
}

MessageBox::~MessageBox()
{
    // A box that goes away unanswered answers as its countdown would.
    if (!m_done && m_answer) {
        m_done = true;
        m_answer(m_logic.timeoutAnswer());
    }
}

void MessageBox::layoutButtons()
{
    const int inner = width();
    if (Command_No->isVisibleTo(this)) {
        const int gap = TwipsToPixelsX(ButtonGap, this);
        const int left = (inner - Command_OkYes->width() - Command_No->width() - gap) / 2;
        Command_OkYes->move(left, Command_OkYes->y());
        Command_No->move(left + Command_OkYes->width() + gap, Command_No->y());
    } else {
        Command_OkYes->move((inner - Command_OkYes->width()) / 2, Command_OkYes->y());
    }
}

void MessageBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int minWidth = TwipsToPixelsX(MinWidth, this);
    if (width() < minWidth) {
        resize(minWidth, height());
        return;
    }
    layoutButtons();
}

void MessageBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Command_OkYes->setFocus();
}

void MessageBox::finish(int32_t answer)
{
    if (m_done)
        return;
    m_done = true;
    Timer_Unload->stop();
    if (m_answer)
        m_answer(answer);
    m_answer = nullptr;
    close();
}

void MessageBox::Command_OkYes_Click() { finish(m_logic.okYesAnswer()); }

void MessageBox::Command_No_Click() { finish(m_logic.noAnswer()); }

void MessageBox::Timer_Unload_Timer()
{
    const int32_t answer = m_logic.tick();
    if (m_logic.blinking())
        for (QPushButton* b : {Command_OkYes, Command_No}) {
            QFont f = b->font();
            f.setBold(m_logic.blinkOn());
            b->setFont(f);
        }
    if (answer != -1)
        finish(answer);
}

void MessageBox::closeWithoutAnswer()
{
    m_done = true;
    m_answer = nullptr;
    Timer_Unload->stop();
    close();
}

void MessageBox::reject()
{
    // Escape is the No button; a notice has none, so Escape does nothing.
    if (m_logic.showsNoButton())
        Command_No_Click();
}

void MessageBox::closeEvent(QCloseEvent* event)
{
    // No close box: only the buttons and the countdown end the question.
    if (!m_done) {
        event->ignore();
        return;
    }
    // Answered: the box goes (the dialog's own close would answer again).
    event->accept();
    emit closed();
}

WidgetMessageBoxPresenter::~WidgetMessageBoxPresenter()
{
    const auto boxes = *m_boxes;
    m_boxes.reset();
    for (const auto& [n, box] : boxes)
        delete box;
}

int WidgetMessageBoxPresenter::open(const std::string& text, int32_t buttons, std::function<void(int32_t)> answer)
{
    const int number = m_next++;
    auto* box = new MessageBox(text, buttons, std::move(answer));
    const int below = int(m_boxes->size());
    (*m_boxes)[number] = box;
    // A box may outlive the presenter by a moment (its deferred deletion).
    const std::weak_ptr<std::map<int, MessageBox*>> boxes = m_boxes;
    auto forget = [boxes, number] {
        if (const auto b = boxes.lock())
            b->erase(number);
    };
    QObject::connect(box, &MessageBox::closed, forget);
    QObject::connect(box, &QObject::destroyed, forget);
    CenterForm(box);
    if (below > 0)
        box->move(box->pos() +
                  QPoint(TwipsToPixelsX(StackOffset * below, box), TwipsToPixelsY(StackOffset * below, box)));
    box->show();
    box->raise();
    box->activateWindow();
    return number;
}

void WidgetMessageBoxPresenter::close(int number)
{
    const auto it = m_boxes->find(number);
    if (it != m_boxes->end())
        it->second->closeWithoutAnswer();
}

} // namespace orvane
