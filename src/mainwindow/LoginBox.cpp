/*
 * Collects a user name and password and passes them on as Windows-1252 text, to the SendLogin
 * callback if one is set, otherwise to the station's client. Each text change runs updateOk, which
 * enables OK only while both fields are filled, and the event filter turns Enter in a field into a
 * move of the focus. Closing deletes the dialog, so OpenLoginBox tracks it through a QPointer and
 * makes a new one when none is showing.
 */
#include "mainwindow/LoginBox.h"

#include "foundation/Language.h"
#include "network/StationClient.h"
#include "platform/Cp1252.h"
#include "widgetsupport/WindowKeys.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace orvane {

namespace {

QString text(int id) { return fromCp1252(GetLanguageText(id)); }

bool isEnter(const QEvent* event)
{
    // The type is tested before the cast, as only key events are QKeyEvent objects; releases do
    // not count, so one keystroke is not handled twice.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

LoginBox::LoginBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("LoginBox"));
    // Closing destroys the dialog, so a plain pointer to it must not be kept beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    // Ties the window to its layout's size hint, so it still fits when the captions are set
    // further down.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < 2; ++i) {
        Label[i] = new QLabel(this);
        Label[i]->setObjectName(QStringLiteral("Label%1").arg(i));
        Label[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(Label[i], i, 0);
    }
    Text_UserName = new QLineEdit(this);
    Text_UserName->setObjectName(QStringLiteral("Text_UserName"));
    Text_Password = new QLineEdit(this);
    Text_Password->setObjectName(QStringLiteral("Text_Password"));
    Text_Password->setEchoMode(QLineEdit::Password);
    Text_UserName->setMinimumWidth(180);
    grid->addWidget(Text_UserName, 0, 1);
    grid->addWidget(Text_Password, 1, 1);
    Command_Ok = new QPushButton(this);
    Command_Ok->setObjectName(QStringLiteral("Command_Ok"));
    Command_Cancel = new QPushButton(this);
    Command_Cancel->setObjectName(QStringLiteral("Command_Cancel"));
    // No default button: Enter sends only from OK itself.
    for (QPushButton* b : {Command_Ok, Command_Cancel}) {
        // Push buttons in a QDialog start out auto-default, and Enter could then press one that
        // does not have the focus.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command_Ok);
    buttons->addWidget(Command_Cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    setTabOrder(Text_UserName, Text_Password);
    // Tab visits Cancel before OK, although OK stands first in the row; each call builds on the
    // one before it.
    setTabOrder(Text_Password, Command_Cancel);
    setTabOrder(Command_Cancel, Command_Ok);

    // Load.
    setWindowTitle(text(1087));
    Command_Ok->setText(text(1058));
    Command_Cancel->setText(text(1400));
    Label[0]->setText(text(1088) + QStringLiteral(":"));
    Label[1]->setText(text(1089) + QStringLiteral(":"));
    // The fields start empty and no textChanged has fired yet, so updateOk has not set this state.
    Command_Ok->setEnabled(false);

    connect(Text_UserName, &QLineEdit::textChanged, this, &LoginBox::updateOk);
    connect(Text_Password, &QLineEdit::textChanged, this, &LoginBox::updateOk);
    connect(Command_Ok, &QPushButton::clicked, this, &LoginBox::Command_Ok_Click);
    connect(Command_Cancel, &QPushButton::clicked, this, &LoginBox::Command_Cancel_Click);
    for (QLineEdit* w : {Text_UserName, Text_Password})
        w->installEventFilter(this);
    UseWindowKeys(this, {});
}

void LoginBox::updateOk()
{
    // Nothing is trimmed: a single space counts as filled.
    Command_Ok->setEnabled(!Text_UserName->text().isEmpty() && !Text_Password->text().isEmpty());
}

bool LoginBox::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the fields moves on: the password's Enter leads to OK, and
    // the next Enter logs in (UseWindowKeys: Enter presses the button that
    // has the focus; the window has no default button).
    if (isEnter(event) && (watched == Text_UserName || watched == Text_Password)) {
        if (watched == Text_UserName)
            Text_Password->setFocus();
        else if (Command_Ok->isEnabled())
            Command_Ok->setFocus();
        // The key is consumed even when OK is disabled and the focus stays in the password, so the
        // dialog does not act on it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void LoginBox::Command_Ok_Click()
{
    const std::string user = toCp1252(Text_UserName->text());
    const std::string password = toCp1252(Text_Password->text());
    // Tested again here because this method is public and can run without the button's enabled
    // state guarding it.
    if (!user.empty() && !password.empty()) {
        // The callback takes precedence over the client; with neither, nothing is sent and the
        // window still closes.
        if (SendLogin) {
            SendLogin(user, password);
        } else if (StationClient* client = stationClient()) {
            // A client without its server logs the failed send itself.
            client->SendLogin(user, password);
        }
    }
    close();
}

void LoginBox::Command_Cancel_Click() { close(); }

LoginBox* OpenLoginBox(QWidget* parent)
{
    // Becomes null by itself once the dialog is destroyed.
    static QPointer<LoginBox> box;
    // A window closed earlier starts anew: empty fields, OK disabled.
    if (box && !box->isVisible()) {
        // Deletion after a close is deferred to the event loop, so a hidden box can still be found
        // here; asking for its deletion twice does no harm.
        box->deleteLater();
        box = nullptr;
    }
    // The parent counts only for a new box; one that is already open keeps the parent it was made
    // with.
    if (!box)
        box = new LoginBox(parent);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

} // namespace orvane
