// What the operator reads at the shipped default sizes. A new station and a
// client set up as the README says take the shipped default settings, the
// example station its own; each here with the example's ports, translations
// and alarms of every kind the station's receivers bring, in the main
// window at its default size. Every list column shows its caption and its
// usual contents whole (the protocol and port names the station writes, the
// example's objects and event texts, the alive-test texts), measured with
// the font in use; the debug panel's controls read whole.
#include "MainWindowFixture.h"

#include "StationProcess.h"

#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/PortCreation.h"
#include "app/SettingsLoad.h"
#include "app/StartupWindows.h"
#include "app/TranslationReload.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "lists/LogLists.h"
#include "lists/TranslationTreeModel.h"
#include "mainwindow/DebugPanel.h"
#include "mainwindow/ListViews.h"
#include "platform/Cp1252.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"
#include "widgetsupport/Twips.h"
#include "platform/files/ReadFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace orvane::test {
namespace {

struct SettingsCase {
    const char* name;
    const char* file;  // below the source folder
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// The protocol names the station's decoders write into their alarms: the
// language texts of the formats and their receivers' protocols, with the
// notes some add ("(IP)", "(link)"), and the few names of its own.
std::vector<std::string> ProtocolNames()
{
    std::vector<std::string> names = {"Orvane", "File", "Text", "T1 text"};
    const auto add = [&names](const std::string& text) {
        if (!text.empty() && text.rfind("Invalid Text", 0) != 0)
            names.push_back(text);
    };
    for (int32_t id : {1038, 1156, 2226, 2237})
        add(GetLanguageText(id));
    for (const auto& [first, last] : {std::pair{2000, 2015}, std::pair{2100, 2107}, std::pair{2200, 2235}})
        for (int32_t id = first; id <= last; ++id)
            add(GetLanguageText(id));
    for (int32_t id : {2200, 2204, 2211})
        add(GetLanguageText(id) + " " + GetLanguageText(2236));
    for (int32_t id : {2233, 2234})
        add(GetLanguageText(id) + " " + GetLanguageText(2238));
    return names;
}

class ShippedWidths : public MainWindowFixture, public ::testing::WithParamInterface<SettingsCase> {
public:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        CopyFolder(sourceDir() + "examples/station", dir.path());
        std::string ini;
        ASSERT_TRUE(ReadWholeFile(sourceDir() + GetParam().file, ini));
        dir.write("Settings/Orvane.INI", ini);
        // The example's daily alive test, as objects often have it, also as
        // a second alive test.
        std::string objects;
        ASSERT_TRUE(ReadWholeFile(dir.path() + "Settings/Alarmpanels.IDCode", objects));
        const std::string daily = "5678;Warehouse north gate;1440;;;;Customer 200;;;;";
        ASSERT_NE(objects.find(daily), std::string::npos);
        objects.replace(objects.find(daily), daily.size(), daily + "1440");
        dir.write("Settings/Alarmpanels.IDCode", objects);

        SetupAlarmListColumns(*s().ListView_Unacked, "ListView_UnAcked");
        SetupAlarmListColumns(*s().ListView_Acked, "ListView_Acked");
        HeadlessStartupWindows headless(false);
        ReadSettingsBlockTwo(headless);
        CreateReceiverPorts();
        RebuildTranslationTree(true);
        for (bool* shown : {&s().Menu_Show_SysLog, &s().Menu_Show_Debug, &s().Menu_Show_IdCodes,
                            &s().Menu_Show_Types, &s().Menu_Show_DataCodes})
            *shown = true;
    }

    // Alarms in both lists with every usual content: each protocol name the
    // station writes, each of the example's ports with its receiver's line,
    // objects and event texts, the alarm codes its receivers bring,
    // priorities of one and two digits.
    void listUsualAlarms()
    {
        const std::vector<std::string> protocols = ProtocolNames();
        std::vector<std::string> ports, objects, events;
        // A port's name, and with the receiver's line that the Sur-Gard,
        // Robofon and DED-02 receivers name.
        for (const auto& port : s().PortCollection) {
            ports.push_back(port->m_PortDescription);
            ports.push_back(port->m_PortDescription + " (1:1)");
        }
        for (const auto& t : s().TranslationCollection) {
            for (const auto& o : t->m_IdCodes)
                objects.push_back(o->m_ObjectName);
            for (const auto& e : t->m_TypeCodes)
                events.push_back(e.m_Name);
        }
        ASSERT_FALSE(ports.empty());
        ASSERT_FALSE(objects.empty());
        ASSERT_FALSE(events.empty());
        const std::vector<std::string> codes = {"123418113001015", "4711001 Door forced", "5678999"};
        const std::vector<std::string> priorities = {"1", "-1", "9"};
        const size_t count = std::max({protocols.size(), ports.size(), objects.size(), events.size()});
        for (size_t i = 0; i < 2 * count; ++i) {
            auto a = std::make_shared<cAlarm>();
            a->m_FilePointer = int32_t(i + 1);
            a->m_Status = i < count ? New : Closed;
            a->m_TimeStamp = DateSerial(2024, 12, 28) + TimeSerial(22, 58, 59);
            a->m_ArrivedTime = a->m_TimeStamp;
            if (a->m_Status == Closed)
                a->m_AckedTime = a->m_TimeStamp;
            a->m_ProtocolType = protocols[i % protocols.size()];
            a->m_PortDescription = ports[i % ports.size()];
            a->m_TranslatedIDCode = objects[i % objects.size()];
            a->m_TranslatedTypeCode = events[i % events.size()];
            a->m_AlarmCodeToStore = codes[i % codes.size()];
            a->m_TranslatedPrio = priorities[i % priorities.size()];
            s().AlarmCollection.push_back(a);
            alarmViews().ShowAlarmInList("", a, false, false);
        }
    }

    // The columns of a list (from first on) that cut their caption or what
    // a row of the list shows, each with the width it would need, in twips.
    static std::string cutColumns(QTreeView* list, int first)
    {
        std::ostringstream out;
        const double tpp = TwipsPerPixelX(list);
        QHeaderView* header = list->header();
        for (int c = first; c < header->count(); ++c) {
            const QString caption = list->model()->headerData(c, Qt::Horizontal).toString();
            const int need = std::max(header->sectionSizeHint(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c));
            if (header->sectionSize(c) < need)
                out << "\n  " << list->objectName().toStdString() << " column " << c + 1 << " '"
                    << caption.toStdString() << "' is " << qRound(header->sectionSize(c) * tpp) << " twips, needs "
                    << qRound(need * tpp);
        }
        return out.str();
    }

    // The object, event-code and data-code lists filled for the translation
    // of this node, as the operator's click fills them.
    void click(MainBox& w, TranslationTreeModel::Node* node)
    {
        TranslationTreeModel& tree = TranslationTree(s());
        w.LastMouseButton = 1;
        w.TreeView_Translations->setCurrentIndex(tree.indexOf(node));
        w.TreeView_Translations_NodeClick(tree.indexOf(node));
        QApplication::processEvents();
    }
};

TEST_P(ShippedWidths, EveryAlarmListColumnShowsItsCaptionAndTheUsualContentsWhole)
{
    MainBox& w = window();
    listUsualAlarms();
    QApplication::processEvents();
    ASSERT_GT(w.ListView_Unacked->header()->count(), 1);
    ASSERT_GT(w.ListView_Acked->header()->count(), 1);
    // The fixed first column holds the row icon only.
    EXPECT_EQ(cutColumns(w.ListView_Unacked, 1) + cutColumns(w.ListView_Acked, 1), "");

    // The system log: its date and time as the station writes them, and
    // the text column's caption.
    WriteLog("The station started", LogNormal, LogKind::Station);
    QApplication::processEvents();
    const std::string sysLog = cutColumns(w.ListView_SysLog, 0);
    EXPECT_EQ(sysLog, "");
}

TEST_P(ShippedWidths, TheObjectEventAndDataCodeListsShowTheExamplesTranslationsWhole)
{
    MainBox& w = window();
    w.SSTab->setCurrentIndex(MainBox::TabIDCodes);
    TranslationTreeModel& tree = TranslationTree(s());
    int translations = 0;
    for (int i = 0; i < tree.nodeCount(); ++i) {
        TranslationTreeModel::Node* node = tree.nodeAt(i);
        if (!node->children.empty() || !node->parent)
            continue;
        ++translations;
        // Every object heard from, so its last event and next alive tests
        // show too.
        for (const auto& t : s().TranslationCollection)
            for (const auto& o : t->m_IdCodes) {
                o->m_LastIncomingEvent = DateSerial(2024, 12, 28) + TimeSerial(22, 58, 59);
                for (int16_t test : {1, 2})
                    o->CalculateNextAliveTestTime(test, o->m_LastIncomingEvent);
            }
        click(w, node);
        SCOPED_TRACE(TranslationTreeModel::fullPath(node));
        ASSERT_GT(w.ListView_IDCodes->model()->rowCount(), 0);
        EXPECT_EQ(cutColumns(w.ListView_IDCodes, 0) + cutColumns(w.ListView_Types, 0) +
                      cutColumns(w.ListView_DataCodes, 0),
                  "");
    }
    EXPECT_GE(translations, 3);
}

// The debug panel at the main window's default size, its sending controls
// shown: each control reads its caption whole, the port list its longest
// entry, and the row stays on the page.
TEST_P(ShippedWidths, TheDebugPanelsControlsReadWholeAtTheWindowsDefaultSize)
{
    MainBox& w = window();
    // The window's designed size (the screen here may be smaller).
    const QSize designed(TwipsToPixelsX(15360, &w), TwipsToPixelsY(10500, &w));
    w.resize(designed);
    QApplication::processEvents();
    ASSERT_EQ(w.size(), designed);
    w.SSTab->setCurrentIndex(MainBox::TabDebug);
    QApplication::processEvents();
    // Ctrl and a double click on the tab strip: the extended mode.
    QTabBar* strip = w.SSTab->tabBar();
    QTest::mouseDClick(strip, Qt::LeftButton, Qt::ControlModifier, strip->tabRect(MainBox::TabDebug).center());
    QApplication::processEvents();
    ASSERT_TRUE(w.Command_Debug_Send->isVisible());
    ASSERT_EQ(w.Combo_Debug_Ports->count(), int(s().PortCollection.size()));

    const int right = w.List_Debug->geometry().right();
    QStyle* style = w.style();
    auto textRoomOfCheckBox = [style](QCheckBox* box) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    };
    std::vector<QCheckBox*> boxes = {w.Check_Debug_HexCode, w.Check_Debug_ShowLastRow, w.Check_Debug_IgnoreResponse};
    for (QCheckBox* box : w.Check_Debug_Port)
        if (box->isVisible())
            boxes.push_back(box);
    ASSERT_GT(boxes.size(), 3u) << "the ports' filter boxes";
    for (QCheckBox* box : boxes) {
        EXPECT_GE(textRoomOfCheckBox(box), box->fontMetrics().horizontalAdvance(box->text()))
            << box->objectName().toStdString() << " '" << box->text().toStdString() << "'";
        EXPECT_LE(box->geometry().right(), right) << box->objectName().toStdString();
    }
    for (QPushButton* button : {w.Command_Debug_Clear, w.Command_Debug_Save, w.Command_Debug_Send}) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        EXPECT_GE(style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width(),
                  button->fontMetrics().horizontalAdvance(button->text()))
            << button->objectName().toStdString();
        EXPECT_LE(button->geometry().right(), right) << button->objectName().toStdString();
    }
    // Each entry of the port list reads whole when chosen.
    QComboBox* ports = w.Combo_Debug_Ports;
    QStyleOptionComboBox option;
    option.initFrom(ports);
    const int field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, ports).width();
    for (int i = 0; i < ports->count(); ++i)
        EXPECT_GE(field, ports->fontMetrics().horizontalAdvance(ports->itemText(i)))
            << "'" << ports->itemText(i).toStdString() << "'";
    EXPECT_LE(ports->geometry().right(), right);
    // The message box keeps room to type in.
    QComboBox* message = w.Combo_Debug_Message;
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(QStringLiteral("<STX>ABC")))
        << message->width();
    EXPECT_LE(message->geometry().right(), right);
    // The controls of the row stand side by side.
    const std::vector<QWidget*> row = {w.Command_Debug_Clear, w.Command_Debug_Save, w.Check_Debug_HexCode,
                                       w.Check_Debug_ShowLastRow, ports, message,
                                       w.Command_Debug_Send, w.Check_Debug_IgnoreResponse};
    for (size_t i = 1; i < row.size(); ++i)
        EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right()) << row[i]->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, ShippedWidths,
    ::testing::Values(SettingsCase{"ShippedDefaultsOfANewStationOrAReadmeClient", "resources/Orvane.Default_INI"},
                      SettingsCase{"ExampleStation", "examples/station/Settings/Orvane.INI"}),
    [](const ::testing::TestParamInfo<SettingsCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orvane::test
