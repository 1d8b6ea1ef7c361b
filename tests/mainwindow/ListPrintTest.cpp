// Printing the alarm lists for real through Qt Print Support into a PDF file,
// read back with poppler's pdftotext and pdffonts: the whole list of the tab
// shown, the selected rows, the previous day's rows from the day timer, page
// breaks, the printer font dialog, and a printout with no printer.
#include "OperatorFixture.h"
#include "Poppler.h"

#include "alarms/presentation/PagePrinter.h"
#include "alarms/Templates.h"
#include "app/MainLoop.h"
#include "app/SettingsLoad.h"
#include "app/StartupWindows.h"
#include "app/Timers.h"
#include "foundation/Settings.h"
#include "widgetsupport/QtPagePrinter.h"
#include "platform/files/ReadFile.h"

#include <QAction>
#include <QFile>
#include <QFontDialog>
#include <QMenu>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <sstream>

namespace orvane::test {
namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \f") != std::string::npos)
            out.push_back(line);
    return out;
}

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a);
}

class ListPrint : public OperatorFixture {
public:
    void SetUp() override
    {
        OperatorFixture::SetUp();
        pdf = QString::fromStdString(dir.path() + "list.pdf");
        device = std::make_shared<QtPagePrinter>();
        device->SetOutputFile(pdf);
        device->SetCurrentPrinter("PDF");
        SetPagePrinterDevice(device);
        s().DumpPrinterFormat = "[Date] [Time] [TrIDCode]";
        s().PrinterDateFormat = "YYYY-MM-DD";
        s().PrinterTimeFormat = "HH:NN:SS";
        s().LeftMargin = 15;
        s().TopMargin = 2;
    }
    void TearDown() override
    {
        SetPagePrinterDevice(nullptr);
        OperatorFixture::TearDown();
    }

    MainBox& stationWithRows(const std::string& more = {})
    {
        settings("[General]\r\nPrinter.FontName=DejaVu Sans Mono\r\n" +
                 (more.empty() ? std::string("Printer.FontSize=10\r\n") : more) +
                 "[ListView_UnAcked]\r\nColumns=DATE,TRIDCODE\r\n[ListView_Acked]\r\nColumns=DATE,TRIDCODE\r\n");
        MainBox& w = window();
        for (int fp : {1, 2, 3})
            stored(fp, DateSerial(2024, 3, fp) + TimeSerial(10, fp, 0));
        return w;
    }

    // The lines pdftotext reads from the printed pages (first to last).
    std::vector<std::string> printed(int first = 0, int last = 0) const
    {
        QStringList args{"-layout"};
        if (first > 0)
            args << "-f" << QString::number(first) << "-l" << QString::number(last);
        args << pdf << "-";
        return lines(poppler("pdftotext", args));
    }

    // Where a word is first printed (points from the page's top left).
    struct PrintedWord {
        double x = -1, y = -1;
    };
    PrintedWord firstWord(const std::string& word) const
    {
        const std::string html = poppler("pdftotext", {"-bbox", pdf, "-"});
        const size_t at = html.find(">" + word + "</word>");
        const size_t start = html.rfind("<word", at);
        PrintedWord w;
        if (at == std::string::npos || start == std::string::npos)
            return w;
        std::sscanf(html.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\"", &w.x, &w.y);
        return w;
    }

    std::string captions() const
    {
        return FormatAlarmTemplate(s_const().DumpPrinterFormat, "YYYY-MM-DD", "HH:NN:SS", cAlarm(), true);
    }
    const Station& s_const() const { return const_cast<ListPrint*>(this)->s(); }

    QString pdf;
    std::shared_ptr<QtPagePrinter> device;
};

TEST_F(ListPrint, FilePrintPrintsTheTitleTheCaptionsAndEveryRowOfTheTabShown)
{
    MainBox& w = stationWithRows();
    w.SSTab->setCurrentIndex(MainBox::TabUnacked);
    w.Menu_File->aboutToShow();
    ASSERT_TRUE(w.Menu_File_Print->isEnabled());
    w.Menu_File_Print->trigger();

    const std::vector<std::string> text = printed();
    ASSERT_EQ(text.size(), 5u) << "title, captions and three rows (is poppler-utils installed?)";
    EXPECT_EQ(trimmed(text[0]).rfind("Unacknowledged alarms - " + FormatVbDate(Date(), "Short Date") + " ", 0), 0u)
        << text[0];
    EXPECT_EQ(trimmed(text[1]), captions());
    EXPECT_EQ(trimmed(text[2]), "2024-03-01 10:01:00 Object 1");
    EXPECT_EQ(trimmed(text[3]), "2024-03-02 10:02:00 Object 2");
    EXPECT_EQ(trimmed(text[4]), "2024-03-03 10:03:00 Object 3");
    // The margins, against the same printout without them: 15 blanks of
    // the 10-point face across, and two empty lines above the title.
    const PrintedWord withMargins = firstWord("Object");
    const PrintedWord titleWithMargins = firstWord("Unacknowledged");
    s().LeftMargin = 0;
    s().TopMargin = 0;
    w.Menu_File_Print->trigger();
    const double blank = 10 * 0.6021;  // the advance of DejaVu Sans Mono, points per point of size
    EXPECT_NEAR(withMargins.x - firstWord("Object").x, 15 * blank, 2);
    const double line = 10 * 1.1641;  // its line spacing
    EXPECT_NEAR(titleWithMargins.y - firstWord("Unacknowledged").y, 2 * line, 2);
    // The caption line is bold, the rest in the plain face.
    const std::string fonts = poppler("pdffonts", {pdf});
    EXPECT_NE(fonts.find("DejaVuSansMono-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("DejaVuSansMono "), std::string::npos) << fonts;
}

TEST_F(ListPrint, RowMenuPrintsOnlyTheSelectedRows)
{
    MainBox& w = stationWithRows();
    select(w.ListView_Unacked, {"K2"});
    w.Menu_Popup_Unacked_Print->trigger();
    const std::vector<std::string> text = printed();
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(trimmed(text[2]), "2024-03-02 10:02:00 Object 2");

    // The toolbar's print button on the acknowledged tab prints that list's
    // selection, which may be empty: title and captions only.
    w.SSTab->setCurrentIndex(MainBox::TabAcked);
    w.CalcToolBar();
    ASSERT_TRUE(w.toolbarButton("PrintSelected")->isEnabled()) << "a selection in either list counts";
    w.toolbarButton("PrintSelected")->trigger();
    const std::vector<std::string> acked = printed();
    ASSERT_EQ(acked.size(), 2u);
    EXPECT_EQ(trimmed(acked[0]).rfind("Acknowledged alarms - ", 0), 0u) << acked[0];
}

TEST_F(ListPrint, DayTimerPrintsThePreviousDaysClosedAlarms)
{
    // Across a page wide enough for the title in double size.
    MainBox& w = stationWithRows("Printer.Orientation=2\r\nPrinter.FontSize=8\r\n");
    (void)w;
    s().PrintLastDayAckedAutomatically = true;
    const VbDate yesterday = Date() - 1;
    const struct {
        int32_t fp;
        VbDate arrived;
    } rows[] = {{11, yesterday + TimeSerial(23, 59, 59)}, {12, Date() + TimeSerial(0, 0, 10)}, {13, yesterday - 1}};
    for (const auto& r : rows)
        stored(r.fp, r.arrived, "1", Closed);
    mainLoop().LastPurgeDate = yesterday;
    Timer_KeepAlive_Timer();

    const std::vector<std::string> text = printed();
    ASSERT_EQ(text.size(), 3u);
    const std::string day = FormatVbDate(yesterday, "Short Date");
    EXPECT_EQ(trimmed(text[0]), "Acknowledged alarms (" + day + " " + FormatVbDate(yesterday, "Long Time") + " - " +
                                    day + " " + FormatVbDate(yesterday + TimeSerial(23, 59, 59), "Long Time") + ")");
    EXPECT_NE(text[2].find("Object 11"), std::string::npos) << text[2];
}

TEST_F(ListPrint, LaterPagesStartWithTheCaptionsNotTheTitle)
{
    MainBox& w = stationWithRows();
    for (int fp = 4; fp <= 150; ++fp)
        stored(fp, DateSerial(2024, 3, 4) + TimeSerial(0, 0, fp));
    w.Menu_File_Print->trigger();
    const std::string info = poppler("pdfinfo", {pdf});
    ASSERT_NE(info.find("Pages:"), std::string::npos) << info;
    ASSERT_GE(std::stoi(info.substr(info.find("Pages:") + 6)), 2) << info;
    const std::vector<std::string> second = printed(2, 2);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(trimmed(second[0]), captions());
    const std::vector<std::string> all = printed();
    size_t rowLines = 0;
    for (const std::string& l : all)
        rowLines += l.find(" Object ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(rowLines, 150u) << "every row once";
}

TEST_F(ListPrint, APrintoutWithoutAPrinterIsLoggedAsAFailure)
{
    MainBox& w = stationWithRows();
    // Neither a printer of the system nor a file to print to.
    device = std::make_shared<QtPagePrinter>([] { return QString(); });
    SetPagePrinterDevice(device);
    w.Menu_File_Print->trigger();
    // The unattended daily printout too, with no printer at all.
    SetPagePrinterDevice(nullptr);
    s().PrintLastDayUnackedAutomatically = true;
    mainLoop().LastPurgeDate = Date() - 1;
    Timer_KeepAlive_Timer();

    const std::string log = systemLogText(dir.path());
    const SystemLogLine manual =
        findLogLine(log, "The list 'Unacknowledged alarms' could not be printed: no printer is set up");
    EXPECT_EQ(manual.category, 1) << log;
    const SystemLogLine daily =
        findLogLine(log, "The list 'Unacknowledged alarms' was not printed: this station has no printer");
    EXPECT_EQ(daily.category, 1) << log;
    EXPECT_FALSE(QFile::exists(pdf));
}

// A printer set up (or made the default) while the station runs is the one
// the next printout goes to; a printer named by Printer.DeviceName is used
// for its printout only.
TEST_F(ListPrint, APrintoutGoesToThePrinterThatIsTheDefaultWhenItPrints)
{
    MainBox& w = stationWithRows();
    QString systemDefault;  // no printer set up yet
    device = std::make_shared<QtPagePrinter>([&systemDefault] { return systemDefault; });
    SetPagePrinterDevice(device);
    w.Menu_File_Print->trigger();
    EXPECT_EQ(findLogLine(systemLogText(dir.path()), "The list 'Unacknowledged alarms' could not be printed: no "
                                                     "printer is set up")
                  .category,
              1);

    systemDefault = "Office";
    EXPECT_EQ(device->CurrentPrinter(), "Office");
    // Into the file, as the printer would print it.
    device->SetOutputFile(pdf);
    w.Menu_File_Print->trigger();
    EXPECT_EQ(printed().size(), 5u) << "title, captions and three rows";

    // A named printer for one printout; the default is followed again after it.
    WriteIniString("General", "Printer.DeviceName", "Office", "");
    w.Menu_File_Print->trigger();
    WriteIniString("General", "Printer.DeviceName", "", "");
    systemDefault = "Hall";
    EXPECT_EQ(device->CurrentPrinter(), "Hall");
}

// The title in double size on a portrait A4 page after its margin: too wide
// for the page in double size, it is printed smaller and whole, seconds and
// all, and still larger than the rows.
TEST_F(ListPrint, ATitleTooWideForThePageIsPrintedSmallerAndWhole)
{
    MainBox& w = stationWithRows("Printer.Orientation=1\r\nPrinter.FontSize=10\r\n");
    w.Menu_File_Print->trigger();
    const std::string boxes = poppler("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    double pageWidth = 0;
    const size_t page = boxes.find("<page width=\"");
    ASSERT_NE(page, std::string::npos) << boxes;
    std::sscanf(boxes.c_str() + page, "<page width=\"%lf\"", &pageWidth);
    // The title's words: those of the first line.
    struct Word {
        double xMin, yMin, xMax, yMax;
        std::string text;
    };
    std::vector<Word> words;
    for (size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
        Word word{};
        std::sscanf(boxes.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &word.xMin,
                    &word.yMin, &word.xMax, &word.yMax);
        const size_t open = boxes.find('>', at) + 1;
        word.text = boxes.substr(open, boxes.find("</word>", open) - open);
        words.push_back(word);
    }
    ASSERT_GE(words.size(), 4u) << boxes;
    ASSERT_EQ(words[0].text, "Unacknowledged");
    std::vector<Word> title;
    for (const Word& word : words)
        if (std::abs(word.yMin - words[0].yMin) < 1)
            title.push_back(word);
    std::string line;
    for (const Word& word : title)
        line += (line.empty() ? "" : " ") + word.text;
    const std::string today = FormatVbDate(Date(), "Short Date");
    ASSERT_EQ(line.rfind("Unacknowledged alarms - " + today + " ", 0), 0u) << line;
    const std::string time = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(std::count(time.begin(), time.end(), ':'), 2) << "the time with its seconds: " << line;
    EXPECT_LE(title.back().xMax, pageWidth) << "the title ends on the page";
    const Word& row = *std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "Object"; });
    EXPECT_GT(title.front().yMax - title.front().yMin, 1.2 * (row.yMax - row.yMin)) << "larger than the rows";
}

// The example station's settings print each list with a line per alarm.
TEST_F(ListPrint, TheExampleStationPrintsItsListsWithTheirRows)
{
    std::string example;
    ASSERT_TRUE(ReadWholeFile(sourceDir() + "examples/station/Settings/Orvane.INI", example));
    dir.write("Settings/Orvane.INI", example);
    SetupAlarmListColumns(*s().ListView_Unacked, "ListView_UnAcked");
    SetupAlarmListColumns(*s().ListView_Acked, "ListView_Acked");
    HeadlessStartupWindows headless(false);
    ReadSettingsBlockTwo(headless);
    MainBox& w = window();
    for (int fp : {1, 2})
        stored(fp, DateSerial(2024, 3, fp) + TimeSerial(10, fp, 0));
    w.Menu_File_Print->trigger();

    const std::vector<std::string> text = printed();
    ASSERT_EQ(text.size(), 4u) << "title, captions and two rows";
    EXPECT_EQ(trimmed(text[2]).rfind("2024-03-01 10:01:00", 0), 0u) << text[2];
    EXPECT_NE(text[2].find("Object 1"), std::string::npos) << text[2];
    EXPECT_NE(text[3].find("Object 2"), std::string::npos) << text[3];
}

// The font dialog answered by the operator: OK with a font, or Cancel.
void answerFontDialog(const QFont* chosen)
{
    QTimer::singleShot(0, [chosen] {
        auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (chosen) {
            dialog->setCurrentFont(*chosen);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}

TEST_F(ListPrint, PrinterFontChosenInTheDialogIsWrittenAndPrintedWith)
{
    s().AllowEdit = true;
    MainBox& w = stationWithRows();
    answerFontDialog(nullptr);
    w.Menu_Edit_PrinterFont->trigger();
    EXPECT_EQ(ReadIniString("General", "Printer.FontBold", "unset", ""), "unset") << "Cancel writes nothing";

    QFont font("DejaVu Sans Mono");
    font.setPointSizeF(12);
    font.setBold(true);
    answerFontDialog(&font);
    w.Menu_Edit_PrinterFont->trigger();
    EXPECT_EQ(ReadIniString("General", "Printer.FontName", "", ""), "DejaVu Sans Mono");
    EXPECT_EQ(ReadIniString("General", "Printer.FontBold", "", ""), "1");
    EXPECT_EQ(ReadIniString("General", "Printer.FontItalic", "", ""), "0");
    EXPECT_EQ(ReadIniString("General", "Printer.FontSize", "", ""), "12");
    EXPECT_DOUBLE_EQ(device->FontSize(), 12) << "the printer takes the font at once";

    // A size with a decimal part, with a point or the regional comma.
    for (const char* size : {"10.5", "10,5"}) {
        WriteIniString("General", "Printer.FontSize", size, "");
        w.Menu_File_Print->trigger();
        EXPECT_DOUBLE_EQ(device->FontSize(), 10.5) << size;
        EXPECT_TRUE(device->FontBold());
    }
    const std::string fonts = poppler("pdffonts", {pdf});
    EXPECT_EQ(fonts.find("DejaVuSansMono "), std::string::npos) << "everything bold: " << fonts;
}

} // namespace
} // namespace orvane::test
