// The keys in every question box and dialog, as the operator uses them: the
// focus on a button (Tab, or a click that leaves the focus there) and then
// Enter, Space or Esc. Enter and Space press the button that has the focus;
// Esc does what the window gives it. Each row checks the answer the window
// acts on: the station's own question answered No stays No, a picker
// cancelled writes no period, an editor's Cancel writes nothing. And in
// every window each list, tree and text box shows when it has the focus, and
// the settings editor's row menu opens by key with its first entry active.
// The focus the window itself places (at its opening, at the end of an Enter
// chain, after a question) shows its mark; Tab leaves every text box of a
// form; About and the map window close on Esc.
#include "MainWindowFixture.h"

#include "alarms/presentation/WindowServices.h"
#include "editors/CodeEntryForm.h"
#include "editors/EditorDialogs.h"
#include "editors/Openers.h"
#include "editors/SettingsEditor.h"
#include "editors/TextFileEditor.h"
#include "editors/TranslationTableEditor.h"
#include "editors/common/ScriptedDialogs.h"
#include "editors/common/SettingsFixture.h"
#include "mainwindow/DebugBox.h"
#include "mainwindow/LoginBox.h"
#include "mainwindow/MessageBoxWindow.h"
#include "mainwindow/NetworkReconnect.h"
#include "mainwindow/SplashBox.h"
#include "mainwindow/SysLogBox.h"
#include "windows/CommentBox.h"
#include "windows/DetailWindows.h"
#include "windows/DynamicForm.h"
#include "windows/LoggingPeriod.h"
#include "windows/MapBox.h"
#include "windows/WindowsFixture.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimeEdit>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <ostream>
#include <set>

namespace orvane::test {
namespace {

// One window under the keys: run opens it, hands it to keys once it is on
// the screen (a modal one from inside its own loop), and tells what the
// window then acted on. A window the keys left open is closed by run.
struct WindowUnderKeys {
    std::function<std::string(const std::function<void(QWidget*)>& keys)> run;
    // The button of that name in the window.
    std::function<QAbstractButton*(QWidget*, const std::string&)> button = [](QWidget* w, const std::string& name) {
        return static_cast<QAbstractButton*>(w->findChild<QPushButton*>(QString::fromStdString(name)));
    };
};

// What a window acted on: the button it pressed (none), what that did, and
// whether the window then closed.
std::string pressedAndClosed(const std::vector<std::string>& pressed, const std::string& effect, bool closed)
{
    std::string out = pressed.empty() ? "none" : pressed.back();
    if (!effect.empty())
        out += ": " + effect;
    return out + (closed ? ", closed" : ", open");
}

// Records the buttons of a window that are pressed.
std::shared_ptr<std::vector<std::string>> recordPresses(QWidget* window)
{
    auto pressed = std::make_shared<std::vector<std::string>>();
    for (QPushButton* b : window->findChildren<QPushButton*>())
        QObject::connect(b, &QPushButton::clicked, [pressed, b] { pressed->push_back(b->objectName().toStdString()); });
    return pressed;
}

// A window that is not modal: shown, keyed, looked at, closed.
std::string runShown(QWidget* window, const std::function<void(QWidget*)>& keys,
                     const std::function<std::string(bool closed)>& outcome)
{
    const QPointer<QWidget> w(window);
    w->show();
    keys(w);
    QApplication::processEvents();
    const bool closed = !w || !w->isVisible();
    const std::string result = outcome(closed);
    if (w) {
        w->hide();
        w->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// A modal dialog opened by exec (open runs it to its end): keyed from inside
// its loop, and cancelled there when the keys left it open.
void keysInModal(const std::function<void(QWidget*)>& keys, bool* leftOpen)
{
    QTimer::singleShot(0, [keys, leftOpen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << "no modal window opened";
            return;
        }
        keys(modal);
        QApplication::processEvents();
        *leftOpen = modal->isVisible();
        if (auto* d = qobject_cast<QDialog*>(modal); d && d->isVisible())
            d->done(-1);
    });
}

class KeysInWindows : public MainWindowFixture {
public:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        WriteSettingsFixture(dir);
        dir.write("Settings/Bank.IDCode", "FORMAT=1,4,5,1,6,2\r\n1234;Bank branch;;;;;;1;0;;;\r\n"
                                          "1300;Shop;;;;;;1;1;;;\r\n");
        dir.write("Settings/Bank.TypeCode", "E130;3;Burglary;R130;\r\n");
        dir.write("Information/Bank/1234.TXT", "First\r\n");
        s().ObjectInfoEditFormText = std::string("TEXTBOX=0,100,100,3000,285") + '\0';
    }
    void TearDown() override
    {
        CloseAllEditors();
        UnloadAllDetailWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        editorState() = EditorState{};
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join("; ").toStdString();
        MainWindowFixture::TearDown();
    }

    // Focus on the button as Tab leaves it, then the key.
    void press(QWidget* window, QAbstractButton* button, Qt::Key key)
    {
        ASSERT_NE(button, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button) << "the focus is on the button";
        QTest::keyClick(button, key);
    }

    std::map<std::string, WindowUnderKeys> windows();

    // The editors' questions and messages, answered without a window.
    ScopedDialogs dialogs;
};

// The settings editor on the main settings file, every key shown.
SettingsEditor* openSettings()
{
    OpenSetupEditor();
    SettingsEditor* e = SetupWindow();
    auto* level = e->findChild<QComboBox*>("Combo_Level");
    level->setCurrentIndex(level->count() - 1);
    emit level->activated(level->count() - 1);
    return e;
}

std::string answerName(int32_t answer)
{
    return answer == AnswerYes ? "Yes" : answer == AnswerNo ? "No" : answer == AnswerOk ? "OK" : "none";
}

std::map<std::string, WindowUnderKeys> KeysInWindows::windows()
{
    std::map<std::string, WindowUnderKeys> w;

    // The station's own question and notice.
    for (const auto& [name, flags] : {std::pair<const char*, int32_t>{"OwnQuestion", 36}, {"OwnNotice", 64}}) {
        w[name].run = [flags = flags](const std::function<void(QWidget*)>& keys) {
            auto answer = std::make_shared<int32_t>(-1);
            return runShown(new MessageBox("End this alarm?", flags, [answer](int32_t a) { *answer = a; }), keys,
                            [answer](bool closed) { return answerName(*answer) + (closed ? ", closed" : ", open"); });
        };
    }

    // The editors' question (the standard message box, not the answers the
    // other rows put ready), No the default.
    w["EditorQuestion"].run = [this](const std::function<void(QWidget*)>& keys) {
        bool leftOpen = false;
        keysInModal(keys, &leftOpen);
        SetEditorDialogs(nullptr);
        const bool yes = editorDialogs().askYesNo(nullptr, "Overwrite the file?", false, true);
        SetEditorDialogs(dialogs.dialogs);
        return std::string(leftOpen ? "none" : yes ? "Yes" : "No") + (leftOpen ? ", open" : ", closed");
    };
    w["EditorQuestion"].button = [](QWidget* box, const std::string& name) {
        return static_cast<QMessageBox*>(box)->button(name == "Yes" ? QMessageBox::Yes : QMessageBox::No);
    };

    // The service period picker, a valid period chosen.
    w["ServicePeriod"].run = [](const std::function<void(QWidget*)>& keys) {
        servicePeriodHandOver() = {DateSerial(2024, 3, 1), DateSerial(2024, 3, 1), false};
        auto* picker = new LoggingPeriod;
        picker->StopTime()->setTime(QTime(12, 0, 0));
        const auto pressed = recordPresses(picker);
        return runShown(picker, keys, [pressed](bool closed) {
            return pressedAndClosed(*pressed, servicePeriodHandOver().Ok ? "period set" : "", closed);
        });
    };

    // The table editor, its second row chosen, and its entry form adding a
    // row with a code typed.
    auto table = [] {
        OpenTranslationTableEditor("Bank", 0);
        TranslationTableEditor* e = OpenTranslationEditors().back();
        e->selectRow(1);
        return e;
    };
    w["TableEditor"].run = [table](const std::function<void(QWidget*)>& keys) {
        TranslationTableEditor* e = table();
        const auto pressed = recordPresses(e);
        return runShown(e, keys, [e = QPointer(e), pressed](bool closed) {
            const bool deleted = e && e->model()->rowCount() == 1;
            return pressedAndClosed(*pressed, deleted ? "row deleted" : "", closed);
        });
    };
    w["EntryForm"].run = [table](const std::function<void(QWidget*)>& keys) {
        TranslationTableEditor* e = table();
        editorState().CodeParameterEditMode = 1;
        editorState().CodeParameterEditForm = e;
        auto* form = new CodeEntryForm(e);
        form->box(0)->setText("1400");
        const auto pressed = recordPresses(form);
        return runShown(form, keys, [e = QPointer(e), pressed](bool closed) {
            const bool added = e && e->model()->rowCount() == 3;
            return pressedAndClosed(*pressed, added ? "row added" : "", closed);
        });
    };

    // The object-information form and the text-file editor, each with an
    // edit typed.
    w["ObjectInformation"].run = [this](const std::function<void(QWidget*)>& keys) {
        OpenDynamicForm("Information\\Bank\\1234.TXT", "ObjectInfoEditform");
        DynamicForm* f = OpenDynamicForms().windows().back();
        f->findChild<QLineEdit*>("DynamicObject_0")->setText("Second");
        const auto pressed = recordPresses(f);
        return runShown(f, keys, [this, pressed](bool closed) {
            const bool saved = dir.read("Information/Bank/1234.TXT") == "Second\r\n\r\n";
            return pressedAndClosed(*pressed, saved ? "saved" : "", closed);
        });
    };
    w["TextEditor"].run = [this](const std::function<void(QWidget*)>& keys) {
        OpenTextFileEditor("Information\\Bank\\1234.TXT");
        TextFileEditor* e = OpenTextFileEditors().back();
        e->findChild<QPlainTextEdit*>("Text_Edit")->setPlainText("Second\n");
        const auto pressed = recordPresses(e);
        return runShown(e, keys, [this, pressed](bool closed) {
            const bool saved = dir.read("Information/Bank/1234.TXT") == "Second\r\n";
            return pressedAndClosed(*pressed, saved ? "saved" : "", closed);
        });
    };

    // The settings editor, its tree collapsed by its button.
    w["SettingsEditor"].run = [](const std::function<void(QWidget*)>& keys) {
        SettingsEditor* e = openSettings();
        auto* tree = e->findChild<QTreeWidget*>("TreeView_Parameters");
        if (tree->topLevelItemCount() == 0)
            return std::string("no settings shown");
        tree->topLevelItem(0)->setExpanded(true);
        const auto pressed = recordPresses(e);
        return runShown(e, keys, [tree = QPointer(tree), pressed](bool closed) {
            std::string effect;
            if (tree && tree->topLevelItemCount() > 0)
                effect = tree->topLevelItem(0)->isExpanded() ? "" : "collapsed";
            return pressedAndClosed(*pressed, effect, closed);
        });
    };

    // A client's login window with a user and password typed, and its
    // reconnect window.
    w["Login"].run = [](const std::function<void(QWidget*)>& keys) {
        auto* box = new LoginBox;
        auto sent = std::make_shared<std::string>();
        box->SendLogin = [sent](const std::string& user, const std::string&) {
            *sent = user;
            return true;
        };
        box->Text_UserName->setText("anna");
        box->Text_Password->setText("secret");
        const auto pressed = recordPresses(box);
        return runShown(box, keys, [sent, pressed](bool closed) {
            return pressedAndClosed(*pressed, sent->empty() ? "" : "login sent", closed);
        });
    };
    w["Reconnect"].run = [](const std::function<void(QWidget*)>& keys) {
        auto* window = new NetworkReconnect;
        const auto pressed = recordPresses(window);
        return runShown(window, keys, [pressed](bool closed) { return pressedAndClosed(*pressed, "", closed); });
    };
    return w;
}

struct KeyCase {
    const char* window;
    const char* button;
    Qt::Key key;
    const char* acted;
};
const char* keyName(Qt::Key key)
{
    return key == Qt::Key_Return ? "Enter" : key == Qt::Key_Space ? "Space" : "Esc";
}
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.window << " " << c.button << " " << keyName(c.key); }

class ButtonsByKey : public KeysInWindows, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ButtonsByKey, TheWindowActsOnTheButtonTheKeyPresses)
{
    const KeyCase& c = GetParam();
    std::map<std::string, WindowUnderKeys> all = windows();
    ASSERT_TRUE(all.count(c.window)) << c.window;
    const WindowUnderKeys& window = all[c.window];
    const std::string acted = window.run([&](QWidget* w) { press(w, window.button(w, c.button), c.key); });
    EXPECT_EQ(acted, c.acted);
}

constexpr Qt::Key Enter = Qt::Key_Return, Space = Qt::Key_Space, Esc = Qt::Key_Escape;

INSTANTIATE_TEST_SUITE_P(
    EveryWindow, ButtonsByKey,
    ::testing::Values(
        // The station's own question: No stays No, whatever key presses it.
        KeyCase{"OwnQuestion", "Command_OkYes", Enter, "Yes, closed"},
        KeyCase{"OwnQuestion", "Command_OkYes", Space, "Yes, closed"},
        KeyCase{"OwnQuestion", "Command_OkYes", Esc, "No, closed"},
        KeyCase{"OwnQuestion", "Command_No", Enter, "No, closed"},
        KeyCase{"OwnQuestion", "Command_No", Space, "No, closed"},
        KeyCase{"OwnQuestion", "Command_No", Esc, "No, closed"},
        KeyCase{"OwnNotice", "Command_OkYes", Enter, "OK, closed"},
        KeyCase{"OwnNotice", "Command_OkYes", Space, "OK, closed"},
        KeyCase{"OwnNotice", "Command_OkYes", Esc, "none, open"},
        KeyCase{"EditorQuestion", "Yes", Enter, "Yes, closed"},
        KeyCase{"EditorQuestion", "Yes", Space, "Yes, closed"},
        KeyCase{"EditorQuestion", "Yes", Esc, "No, closed"},
        KeyCase{"EditorQuestion", "No", Enter, "No, closed"},
        KeyCase{"EditorQuestion", "No", Space, "No, closed"},
        KeyCase{"EditorQuestion", "No", Esc, "No, closed"},
        // The service period picker: OK is the default, Esc cancels.
        KeyCase{"ServicePeriod", "Command_Ok", Enter, "Command_Ok: period set, closed"},
        KeyCase{"ServicePeriod", "Command_Ok", Space, "Command_Ok: period set, closed"},
        KeyCase{"ServicePeriod", "Command_Ok", Esc, "none, closed"},
        KeyCase{"ServicePeriod", "Command_Cancel", Enter, "Command_Cancel, closed"},
        KeyCase{"ServicePeriod", "Command_Cancel", Space, "Command_Cancel, closed"},
        KeyCase{"ServicePeriod", "Command_Cancel", Esc, "none, closed"},
        // The table editor and its entry form.
        KeyCase{"TableEditor", "Command_Delete", Enter, "Command_Delete: row deleted, open"},
        KeyCase{"TableEditor", "Command_Delete", Space, "Command_Delete: row deleted, open"},
        KeyCase{"TableEditor", "Command_Delete", Esc, "none, open"},
        KeyCase{"TableEditor", "Command_Cancel", Enter, "Command_Cancel, closed"},
        KeyCase{"TableEditor", "Command_Cancel", Space, "Command_Cancel, closed"},
        KeyCase{"TableEditor", "Command_Cancel", Esc, "none, open"},
        KeyCase{"EntryForm", "Command_Ok", Enter, "Command_Ok: row added, closed"},
        KeyCase{"EntryForm", "Command_Ok", Space, "Command_Ok: row added, closed"},
        KeyCase{"EntryForm", "Command_Ok", Esc, "none, closed"},
        KeyCase{"EntryForm", "Command_Cancel", Enter, "Command_Cancel, closed"},
        KeyCase{"EntryForm", "Command_Cancel", Space, "Command_Cancel, closed"},
        KeyCase{"EntryForm", "Command_Cancel", Esc, "none, closed"},
        // The object-information form and the text-file editor: no default
        // and no escape button.
        KeyCase{"ObjectInformation", "Command_Save", Enter, "Command_Save: saved, closed"},
        KeyCase{"ObjectInformation", "Command_Save", Space, "Command_Save: saved, closed"},
        KeyCase{"ObjectInformation", "Command_Save", Esc, "none, open"},
        KeyCase{"ObjectInformation", "Command_Cancel", Enter, "Command_Cancel, closed"},
        KeyCase{"ObjectInformation", "Command_Cancel", Space, "Command_Cancel, closed"},
        KeyCase{"ObjectInformation", "Command_Cancel", Esc, "none, open"},
        KeyCase{"TextEditor", "Command_Save", Enter, "Command_Save: saved, closed"},
        KeyCase{"TextEditor", "Command_Save", Space, "Command_Save: saved, closed"},
        KeyCase{"TextEditor", "Command_Save", Esc, "none, open"},
        KeyCase{"TextEditor", "Command_Cancel", Enter, "Command_Cancel, closed"},
        KeyCase{"TextEditor", "Command_Cancel", Space, "Command_Cancel, closed"},
        KeyCase{"TextEditor", "Command_Cancel", Esc, "none, open"},
        // The settings editor.
        KeyCase{"SettingsEditor", "Command_Collapse", Enter, "Command_Collapse: collapsed, open"},
        KeyCase{"SettingsEditor", "Command_Collapse", Space, "Command_Collapse: collapsed, open"},
        KeyCase{"SettingsEditor", "Command_Collapse", Esc, "none, open"},
        // A client's login and reconnect windows.
        KeyCase{"Login", "Command_Ok", Enter, "Command_Ok: login sent, closed"},
        KeyCase{"Login", "Command_Ok", Space, "Command_Ok: login sent, closed"},
        KeyCase{"Login", "Command_Ok", Esc, "none, closed"},
        KeyCase{"Login", "Command_Cancel", Enter, "Command_Cancel, closed"},
        KeyCase{"Login", "Command_Cancel", Space, "Command_Cancel, closed"},
        KeyCase{"Login", "Command_Cancel", Esc, "none, closed"},
        KeyCase{"Reconnect", "Command_Reconnect", Enter, "Command_Reconnect, open"},
        KeyCase{"Reconnect", "Command_Reconnect", Space, "Command_Reconnect, open"},
        KeyCase{"Reconnect", "Command_Reconnect", Esc, "none, open"},
        KeyCase{"Reconnect", "Command_Shutdown", Enter, "Command_Shutdown, closed"},
        KeyCase{"Reconnect", "Command_Shutdown", Space, "Command_Shutdown, closed"},
        KeyCase{"Reconnect", "Command_Shutdown", Esc, "none, open"}),
    [](const ::testing::TestParamInfo<KeyCase>& i) {
        std::string button = i.param.button;
        if (button.rfind("Command_", 0) == 0)
            button = button.substr(8);
        return std::string(i.param.window) + "_" + button + "_" + keyName(i.param.key);
    });

// ---------------------------------------------------------------------------
// The focus shows in every list, tree and text box
// ---------------------------------------------------------------------------

struct FocusCase {
    const char* window;
    const char* box;
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.window << "_" << c.box; }

// Opens the windows of the focus rows by name.
class WindowOpener : public KeysInWindows {
public:
    // The window of the row, shown.
    QWidget* open(const std::string& name)
    {
        if (name == "TableEditor") {
            OpenTranslationTableEditor("Bank", 0);
            return OpenTranslationEditors().back();
        }
        if (name == "SettingsEditor")
            return openSettings();
        if (name == "TextEditor") {
            OpenTextFileEditor("Information\\Bank\\1234.TXT");
            return OpenTextFileEditors().back();
        }
        if (name == "ObjectInformation") {
            s().ObjectInfoEditFormText = std::string("TEXTBOX=0,100,100,3000,285") + '\0' +
                                         "MULTILINETEXTBOX=1,100,500,3000,900" + '\0';
            OpenDynamicForm("Information\\Bank\\1234.TXT", "ObjectInfoEditform");
            return OpenDynamicForms().windows().back();
        }
        if (name == "CommentWindow") {
            auto a = alarm(1, DateSerial(2024, 1, 1));
            a->m_TranslationFile = "Bank";
            a->m_IdCode = "1234";
            windowServices().SetBlockForAlarm(a, 0, "K1");
            OpenCommentBox(true);
            return OpenCommentBoxes().windows().back();
        }
        if (name == "FloatingSystemLog") {
            m_owned.reset(new SysLogBox(s().SysLogList.get()));
            m_owned->show();
            return m_owned.get();
        }
        if (name == "FloatingDebugWindow") {
            m_owned.reset(new DebugBox);
            m_owned->show();
            return m_owned.get();
        }
        return nullptr;
    }

    // The pixels of the box's outer two pixels that change when it takes the
    // focus from another control of its window (or from none, in a window
    // of only the box).
    static int frameChange(QWidget* window, QAbstractScrollArea* box)
    {
        QWidget* other = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w != box && !box->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                w->focusPolicy() & Qt::TabFocus && w->window() == window)
                other = w;
        if (other)
            other->setFocus(Qt::TabFocusReason);
        else
            box->clearFocus();
        QApplication::processEvents();
        EXPECT_FALSE(box->hasFocus());
        const QImage before = box->grab().toImage();
        box->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_TRUE(box->hasFocus());
        const QImage after = box->grab().toImage();
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if ((x < 2 || y < 2 || x >= after.width() - 2 || y >= after.height() - 2) &&
                    before.pixel(x, y) != after.pixel(x, y))
                    ++changed;
        return changed;
    }

private:
    std::unique_ptr<QWidget> m_owned;
};

class FocusMarks : public WindowOpener, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusMarks, TheBoxWithTheFocusIsFramedInTheSelectionColour)
{
    const FocusCase& c = GetParam();
    QWidget* window = open(c.window);
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* box = window->findChild<QAbstractScrollArea*>(c.box);
    ASSERT_NE(box, nullptr) << c.box;
    box->setVisible(true);
    const int around = 2 * (box->width() + box->height());
    // Most of the frame around it changes, also without a current row or
    // a caret to show.
    EXPECT_GT(frameChange(window, box), around) << "of some " << 2 * around << " pixels";
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, FocusMarks,
                         ::testing::Values(FocusCase{"TableEditor", "ListView_Codes"},
                                           FocusCase{"SettingsEditor", "TreeView_Parameters"},
                                           FocusCase{"SettingsEditor", "Text_Description"},
                                           FocusCase{"TextEditor", "Text_Edit"},
                                           FocusCase{"ObjectInformation", "DynamicObject_Multiline_1"},
                                           FocusCase{"CommentWindow", "Text_OldComments"},
                                           FocusCase{"CommentWindow", "Text_NewComments"},
                                           FocusCase{"FloatingSystemLog", "ListView_SysLog"},
                                           FocusCase{"FloatingDebugWindow", "List_Debug"}),
                         [](const ::testing::TestParamInfo<FocusCase>& i) {
                             return std::string(i.param.window) + "_" + i.param.box;
                         });

// ---------------------------------------------------------------------------
// The settings editor's row menu by key
// ---------------------------------------------------------------------------

struct MenuKeyCase {
    Qt::Key key;  // Qt::Key_unknown: the window system's request for a menu from the keyboard
};
const char* menuKeyName(Qt::Key key)
{
    return key == Qt::Key_Menu ? "MenuKey" : key == Qt::Key_F10 ? "ShiftF10" : "WindowSystemsMenuRequest";
}
void PrintTo(const MenuKeyCase& c, std::ostream* os) { *os << menuKeyName(c.key); }

class SettingsMenuByKey : public KeysInWindows, public ::testing::WithParamInterface<MenuKeyCase> {};

// On a section of its own, the Menu key, Shift+F10 and the window system's
// request for a menu open the section menu at the row, its first entry
// active.
TEST_P(SettingsMenuByKey, OpensTheSectionMenuOnTheCurrentRowWithItsFirstEntryActive)
{
    SettingsEditor* e = openSettings();
    e->show();
    e->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(e));
    auto* tree = e->findChild<QTreeWidget*>("TreeView_Parameters");
    QTreeWidgetItem* section = e->itemOf("K|SerialDevices|COM1|10");
    ASSERT_NE(section, nullptr);
    tree->scrollToItem(section);
    tree->setCurrentItem(section);
    tree->setFocus();
    QMenu* menu = e->sectionMenu();
    ASSERT_FALSE(menu->isVisible());
    const Qt::Key key = GetParam().key;
    if (key == Qt::Key_unknown) {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1), QCursor::pos());
        QApplication::sendEvent(tree, &request);
    } else {
        QTest::keyClick(tree, key, key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
    }
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible()) << "the section menu opened by key";
    const QRect row = tree->visualItemRect(section);
    EXPECT_LE(std::abs(menu->geometry().top() - tree->viewport()->mapToGlobal(row.center()).y()), row.height())
        << "at the row";
    EXPECT_EQ(menu->activeAction(), menu->actions().front()) << "its first entry active";
    menu->hide();
}

INSTANTIATE_TEST_SUITE_P(SettingsEditor, SettingsMenuByKey,
                         ::testing::Values(MenuKeyCase{Qt::Key_Menu}, MenuKeyCase{Qt::Key_F10},
                                           MenuKeyCase{Qt::Key_unknown}),
                         [](const ::testing::TestParamInfo<MenuKeyCase>& i) {
                             return std::string(menuKeyName(i.param.key));
                         });

// ---------------------------------------------------------------------------
// The focus the window places shows its mark
// ---------------------------------------------------------------------------

struct PlacedFocusCase {
    const char* name;
    const char* focus;  // the control the window gave the focus
};
void PrintTo(const PlacedFocusCase& c, std::ostream* os) { *os << c.name; }

class PlacedFocusSeen : public KeysInWindows, public ::testing::WithParamInterface<PlacedFocusCase> {
public:
    void TearDown() override
    {
        s().MessageBoxWindow.reset();
        KeysInWindows::TearDown();
    }

    // Opens the window of the case and brings the focus where the window
    // places it; the window.
    QWidget* reach(const std::string& name)
    {
        const auto shown = [](QWidget* w) {
            w->show();
            w->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            return w;
        };
        if (name == "ObjectInformationAtOpening") {
            OpenDynamicForm("Information\\Bank\\1234.TXT", "ObjectInfoEditform");
            return shown(OpenDynamicForms().windows().back());
        }
        if (name == "SettingsEditorAtOpening")
            return shown(openSettings());
        if (name == "LoginAfterEnter") {
            auto* box = new LoginBox;
            m_owned.reset(box);
            shown(box);
            box->Text_UserName->setFocus();
            QTest::keyClicks(box->Text_UserName, "anna");
            QTest::keyClick(box->Text_UserName, Qt::Key_Return);
            QTest::keyClicks(box->Text_Password, "secret");
            QTest::keyClick(box->Text_Password, Qt::Key_Return);
            return box;
        }
        if (name == "EntryFormAfterEnter") {
            OpenTranslationTableEditor("Bank", 0);
            TranslationTableEditor* e = OpenTranslationEditors().back();
            editorState().CodeParameterEditMode = 1;
            editorState().CodeParameterEditForm = e;
            // The editor owns its entry form.
            auto* form = new CodeEntryForm(e);
            shown(form);
            form->box(0)->setFocus();
            QTest::keyClicks(form->box(0), "1400");
            for (int i = 0; i < 20 && QApplication::focusWidget() != form->findChild<QWidget*>("Command_Ok"); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return form;
        }
        if (name == "CommentWindowAfterNo") {
            auto question = std::make_shared<AnsweringMessageBox>();
            question->Answer = AnswerNo;
            s().MessageBoxWindow = question;
            auto a = alarm(1, DateSerial(2024, 1, 1));
            a->m_TranslationFile = "Bank";
            a->m_IdCode = "1234";
            windowServices().SetBlockForAlarm(a, 0, "K1");
            OpenCommentBox(true);
            CommentBox* box = OpenCommentBoxes().windows().back();
            shown(box);
            // End alarm clicked, "End this alarm?" answered No.
            auto* end = box->findChild<QPushButton*>("Command_EndAlarm");
            QTest::mouseClick(end, Qt::LeftButton);
            EXPECT_EQ(question->Asked.size(), 1u);
            return shown(box);
        }
        return nullptr;
    }

    // The pixels of the control that change when the focus leaves it for no
    // other control.
    static int markPixels(QWidget* control)
    {
        const QImage with = control->grab().toImage();
        control->clearFocus();
        QApplication::processEvents();
        const QImage without = control->grab().toImage();
        control->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        int changed = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    ++changed;
        return changed;
    }

private:
    std::unique_ptr<QWidget> m_owned;
};

TEST_P(PlacedFocusSeen, TheControlWithTheFocusShowsItsMark)
{
    const PlacedFocusCase& c = GetParam();
    QWidget* window = reach(c.name);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    // The control the window gives the focus when it is active (the
    // offscreen platform does not always give it back when a window shows
    // again: it is given as an activation would).
    QWidget* focus = window->focusWidget();
    ASSERT_NE(focus, nullptr);
    if (!focus->hasFocus()) {
        QApplication::setActiveWindow(window);
        focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    ASSERT_TRUE(focus->hasFocus());
    screenshotIfAsked(*window, c.name);
    EXPECT_EQ(focus->objectName().toStdString(), c.focus);
    // A mark around it: most of a line along its edges.
    EXPECT_GT(markPixels(focus), (focus->width() + focus->height()) / 2)
        << focus->objectName().toStdString() << " of " << focus->width() << "x" << focus->height();
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, PlacedFocusSeen,
                         ::testing::Values(PlacedFocusCase{"ObjectInformationAtOpening", "Command_Save"},
                                           PlacedFocusCase{"SettingsEditorAtOpening", "Combo_IniFile"},
                                           PlacedFocusCase{"LoginAfterEnter", "Command_Ok"},
                                           PlacedFocusCase{"EntryFormAfterEnter", "Command_Ok"},
                                           PlacedFocusCase{"CommentWindowAfterNo", "Command_EndAlarm"}),
                         [](const ::testing::TestParamInfo<PlacedFocusCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Tab leaves every text box of a form
// ---------------------------------------------------------------------------

struct TabWalkCase {
    const char* name;
    const char* window;
    const char* box;    // the text box the walk starts in
    bool forward;       // Tab (else Shift+Tab)
    bool ctrl;          // the first key with Ctrl (the window's own text keeps Tab)
};
void PrintTo(const TabWalkCase& c, std::ostream* os) { *os << c.name; }

class TabWalk : public WindowOpener, public ::testing::WithParamInterface<TabWalkCase> {};

// From the box, the key leaves it without typing into it, and Tab (Shift+Tab)
// goes on through every control that takes the focus and back to the box.
TEST_P(TabWalk, TheKeysLeaveTheBoxAndReachEveryControl)
{
    const TabWalkCase& c = GetParam();
    QWidget* window = open(c.window);
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* box = window->findChild<QPlainTextEdit*>(c.box);
    ASSERT_NE(box, nullptr) << c.box;
    std::set<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == window &&
            !w->focusProxy())
            stops.insert(w);
    box->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), box);
    const QString text = box->toPlainText();
    const Qt::Key key = c.forward ? Qt::Key_Tab : Qt::Key_Backtab;
    const Qt::KeyboardModifiers shift = c.forward ? Qt::NoModifier : Qt::ShiftModifier;
    QTest::keyClick(box, key, shift | (c.ctrl ? Qt::ControlModifier : Qt::NoModifier));
    EXPECT_NE(QApplication::focusWidget(), box) << "the key leaves the box";
    EXPECT_EQ(box->toPlainText(), text) << "and types nothing into it";
    std::set<QWidget*> reached{box};
    for (size_t i = 0; i < 2 * stops.size() && QApplication::focusWidget() != box; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), key, shift);
    }
    EXPECT_EQ(QApplication::focusWidget(), box) << "the walk comes round to the box";
    for (QWidget* w : stops)
        EXPECT_TRUE(reached.count(w)) << w->objectName().toStdString() << " is not reached";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TabWalk,
    ::testing::Values(
        TabWalkCase{"ObjectInformationForward", "ObjectInformation", "DynamicObject_Multiline_1", true, false},
        TabWalkCase{"ObjectInformationCtrlForward", "ObjectInformation", "DynamicObject_Multiline_1", true, true},
        TabWalkCase{"TextEditorCtrlForward", "TextEditor", "Text_Edit", true, true},
        TabWalkCase{"TextEditorCtrlBack", "TextEditor", "Text_Edit", false, true}),
    [](const ::testing::TestParamInfo<TabWalkCase>& i) { return std::string(i.param.name); });

// The text editor's own text keeps Tab: it is typed there.
TEST_F(WindowOpener, TheTextEditorsOwnTextTakesTab)
{
    QWidget* window = open("TextEditor");
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* text = window->findChild<QPlainTextEdit*>("Text_Edit");
    text->setFocus(Qt::TabFocusReason);
    text->moveCursor(QTextCursor::End);
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_TRUE(text->toPlainText().endsWith('\t')) << text->toPlainText().toStdString();
}

// ---------------------------------------------------------------------------
// Esc closes About and the map window
// ---------------------------------------------------------------------------

struct EscCase {
    const char* name;
};
void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }

class EscCloses : public KeysInWindows, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscCloses, EscClosesTheWindow)
{
    const std::string name = GetParam().name;
    QPointer<QWidget> window;
    if (name == "About")
        window = new AboutBox;
    else
        window = new MapBox;
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    screenshotIfAsked(*window, name.c_str());
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
    QTest::keyClick(focus, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(!window || !window->isVisible()) << "closed by Esc";
    if (window) {
        window->hide();
        window->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(Windows, EscCloses, ::testing::Values(EscCase{"About"}, EscCase{"Map"}),
                         [](const ::testing::TestParamInfo<EscCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
