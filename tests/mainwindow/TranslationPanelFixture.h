#pragma once
// The translation panel of the real main window on a station that starts as
// the program does: one receiver port whose settings file names a text
// translation "Objects" and an alarm-panel translation for SIA and Contact
// ID, translation files on the temporary data folder, the clock fixed at
// 15 March 2024 10:00, then the window with its lists on tab 4.
#include "MainWindowFixture.h"

#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/PortCreation.h"
#include "app/SettingsLoad.h"
#include "app/TranslationReload.h"
#include "lists/TranslationLists.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/WidgetServices.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "windows/LoggingPeriod.h"

#include <QAbstractProxyModel>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

namespace orvane::test {

class TranslationPanelFixture : public MainWindowFixture {
public:
    static VbDate at(int hour, int minute, int day = 15) { return DateSerial(2024, 3, day) + TimeSerial(hour, minute, 0); }

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The folders the start makes.
        for (const char* folder : {"Data", "Information"})
            MakeDir(dir.path() + folder);
        setNow(at(10, 0));
        settings("[General]\r\nLanguage=001\r\n");
        dir.write("Settings/PortPanel.ini", "[General]\r\nPortType=UDP\r\nPortNumber=0\r\nMessageFormat=2\r\n"
                                            "PortDescription=Panel\r\n[Translate]\r\nText=Objects\r\n"
                                            "SIA=Alarmpanels\r\nContactID=Alarmpanels\r\n");
        // ID code[/originator];name;alive test;map;export code;export
        // protocol;customer;caller id required;caller id resets alive
        // test;reset ID code;alive test 2
        dir.write("Settings/Objects.IDCode", "FORMAT=1,4,0,0,5,3\r\n"
                                             "4711;Care home, room 12;;plan.png/10/20;;;Customer 400;0;0;;\r\n"
                                             "4712;Care home, room 14;60;;;;Customer 400;1;1;4711;\r\n"
                                             "4713/0701234567;Garage;08:00,12:00;;;;;0;0;;30\r\n");
        dir.write("Settings/Objects.TypeCode", "003;1;Assistance call;\r\n001;1;Door forced;\r\n"
                                               "002;2;Smoke detector fault;\r\n");
        dir.write("Settings/Alarmpanels.IDCode", "1234;Bank branch;;;;;;0;0;;\r\n");
        dir.write("Settings/Alarmpanels.TypeCode", "999;2;Alive test missing;\r\n");
        dir.write("Settings/Alarmpanels.DataCode", "[Event]\r\nBA=Burglary alarm;BR;1\r\nFA=Fire alarm;FR;1\r\n"
                                                   "130=Burglary;Z;1\r\n[Environmental]\r\nWA=Water alarm;WH;2\r\n");
        s().Menu_Show_IdCodes = true;
        s().Menu_Show_Types = true;
        s().Menu_Show_DataCodes = true;
        s().ViewAliveTestStatusInTree = true;
        s().ServiceIntervals = "30,60";
        BuildServiceIntervalCaptions();
    }
    void TearDown() override
    {
        box.reset();
        ClearClockForTests();
        MainWindowFixture::TearDown();
    }

    void setNow(VbDate when)
    {
        const QDateTime t = FromVbDate(when);
        SetClockForTests([t] { return t; });
    }

    // The station's start: ports, translations, then the window, which from
    // then on serves the lists' hooks; tab 4 shown with the tree open.
    MainBox& start()
    {
        CreateReceiverPorts();
        RebuildTranslationTree(true);
        MainBox& w = window();
        s().AlarmListViews = std::make_shared<WidgetAlarmListViews>(&w);
        w.resize(1200, 700);
        w.SSTab->setCurrentIndex(MainBox::TabIDCodes);
        w.TreeView_Translations->expandAll();
        QApplication::processEvents();
        return w;
    }

    TranslationTreeModel& tree() { return TranslationTree(s()); }
    TranslationListModels& lists() { return TranslationLists(s()); }

    // The node with this text whose parent has parentText ("" for a port).
    TranslationTreeModel::Node* node(const std::string& text, const std::string& parentText = {})
    {
        for (int i = 0; i < tree().nodeCount(); ++i) {
            TranslationTreeModel::Node* n = tree().nodeAt(i);
            if (n->text == text && (parentText.empty() || (n->parent && n->parent->text == parentText)))
                return n;
        }
        ADD_FAILURE() << "no node " << text << " under " << parentText;
        return nullptr;
    }
    TranslationTreeModel::Node* objectsNode() { return node("Objects", "Text"); }

    std::shared_ptr<cTranslate> translation(const std::string& name)
    {
        for (const auto& t : s().TranslationCollection)
            if (t->m_FileName == name)
                return t;
        return nullptr;
    }
    std::shared_ptr<cIDCode> object(const std::string& id, const std::string& name = "Objects")
    {
        const auto t = translation(name);
        return t ? t->FindIdCode(id) : nullptr;
    }

    // A click of the mouse on a cell of a view (the right button also asks
    // for the context menu, as a press of it does on the desktop).
    static void click(QTreeView* view, const QModelIndex& index, Qt::MouseButton button)
    {
        view->scrollTo(index);
        const QPoint p = view->visualRect(index).center();
        QTest::mousePress(view->viewport(), button, {}, p);
        QTest::mouseRelease(view->viewport(), button, {}, p);
        if (button == Qt::RightButton) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, p, view->viewport()->mapToGlobal(p));
            QApplication::sendEvent(view->viewport(), &menu);
        }
        QApplication::processEvents();
    }
    void clickNode(MainBox& w, TranslationTreeModel::Node* n, Qt::MouseButton button = Qt::LeftButton)
    {
        click(w.TreeView_Translations, tree().indexOf(n), button);
    }
    // A click on the row of the object list with this ID code.
    void clickObject(MainBox& w, const std::string& idCode, Qt::MouseButton button = Qt::LeftButton)
    {
        int row = -1;
        for (int r = 0; r < lists().IDCodes.rows(); ++r)
            if (lists().IDCodes.cell(r, 0) == idCode)
                row = r;
        ASSERT_GE(row, 0) << idCode << " is not listed";
        auto* proxy = static_cast<const QAbstractProxyModel*>(w.ListView_IDCodes->model());
        click(w.ListView_IDCodes, proxy->mapFromSource(lists().IDCodes.index(row, 0)), button);
    }
    // The shown translation with an object chosen by a left click.
    MainBox& startWithObject(const std::string& idCode)
    {
        MainBox& w = start();
        clickNode(w, objectsNode());
        clickObject(w, idCode);
        return w;
    }

    // The row of the object list with this ID code.
    int rowOf(const std::string& idCode)
    {
        for (int r = 0; r < lists().IDCodes.rows(); ++r)
            if (lists().IDCodes.cell(r, 0) == idCode)
                return r;
        return -1;
    }
    std::string cell(const std::string& idCode, int column) { return lists().IDCodes.cell(rowOf(idCode), column); }
    int icon(const std::string& idCode) { return rowOf(idCode) < 0 ? -1 : lists().IDCodes.row(rowOf(idCode)).icon; }

    // The picture numbers of a node and its ancestors, from the node up.
    std::vector<int> pictures(const TranslationTreeModel::Node* n)
    {
        std::vector<int> out;
        for (; n; n = n->parent)
            out.push_back(n->image);
        return out;
    }

    // Opens a menu as the desktop does (its preparation runs) and closes it.
    static void openMenu(QMenu* menu)
    {
        menu->popup(QPoint(10, 10));
        QApplication::processEvents();
        menu->hide();
    }
    static QAction* actionNamed(QMenu* menu, const QString& name) { return menu->findChild<QAction*>(name); }

    // Answers the next service period picker with the period, or cancels it.
    // The answer is owner's and ends with it.
    static void answerPeriodPicker(QObject& owner, VbDate begin, VbDate end, bool ok = true)
    {
        repeatUntilDone(owner, 10, [begin, end, ok] {
            auto* picker = qobject_cast<LoggingPeriod*>(QApplication::activeModalWidget());
            if (!picker)
                return false;
            if (!ok) {
                picker->CancelButton()->click();
                return true;
            }
            const QDateTime b = FromVbDate(begin);
            const QDateTime e = FromVbDate(end);
            picker->StartDate()->setDate(b.date());
            picker->StartTime()->setTime(b.time());
            picker->StopDate()->setDate(e.date());
            picker->StopTime()->setTime(e.time());
            picker->OkButton()->click();
            return true;
        });
    }

    // A stand-in editor: it writes its argument count and arguments, each
    // followed by "|", to editor-args.txt.
    std::string standInEditor()
    {
        const std::string script = dir.path() + "editor.sh";
        dir.write("editor.sh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + dir.path() + "editor-args.txt'\n");
        QFile::setPermissions(QString::fromStdString(script),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }
    // What the stand-in editor was started with; "" when it did not start
    // within the time given.
    std::string editorArguments(int ms = PatientMs)
    {
        pumpUntil([&] { return dir.exists("editor-args.txt") && !dir.read("editor-args.txt").empty(); }, ms);
        return dir.exists("editor-args.txt") ? dir.read("editor-args.txt") : std::string();
    }

    std::string log() { return systemLogText(dir.path()); }
    std::string serviceOut(const std::string& name = "Objects")
    {
        return dir.exists("Data/" + name + ".ServiceOut") ? dir.read("Data/" + name + ".ServiceOut") : std::string();
    }
};

} // namespace orvane::test
