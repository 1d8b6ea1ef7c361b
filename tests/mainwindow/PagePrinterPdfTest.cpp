// The alarm page printed for real through Qt Print Support into a PDF file,
// read back with poppler's pdftotext and pdffonts.
#include "Poppler.h"

#include "alarms/presentation/PagePrinter.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/cAlarm.h"
#include "app/Station.h"
#include "common/TestSupport.h"
#include "platform/OleDate.h"
#include "widgetsupport/QtPagePrinter.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace orvane::test {
namespace {

// Prints through the real Qt device, but into a file in the temporary folder. The device is
// registered for the whole process, so each test installs its own and takes it out again.
class PagePrinterPdfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        st = std::make_unique<ScopedStation>(dir.path());
        // These formats give "2024-03-15" and "10:20:30" for the alarm below; NN stands for the
        // minutes.
        st->get().AlarmDateFormat = "YYYY-MM-DD";
        st->get().AlarmTimeFormat = "HH:NN:SS";
        pdf = QString::fromStdString(dir.path() + "page.pdf");
        device = std::make_shared<QtPagePrinter>();
        device->SetOutputFile(pdf);
        SetPagePrinterDevice(device);
    }
    void TearDown() override
    {
        // Unregisters the device first, then ends the station while its folder still exists.
        SetPagePrinterDevice(nullptr);
        st.reset();
    }

    std::shared_ptr<cAlarm> alarm()
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = DateSerial(2024, 3, 15) + TimeSerial(10, 20, 30);
        a->m_TranslatedPrio = "3";
        a->m_TranslatedIDCode = "Shop 12";
        a->m_TranslatedTypeCode = "Fire";
        a->m_AlarmCodeToStore = "F12";
        // Looks like a font directive on purpose: it must come out as plain text and not change
        // the size.
        a->m_ExtraText = "[FontSIZE:40]smoke";
        return a;
    }

    // Declared first and so destroyed last, after the station and the device that use the folder.
    TempFolder dir;
    std::unique_ptr<ScopedStation> st;
    QString pdf;
    std::shared_ptr<QtPagePrinter> device;
};

TEST_F(PagePrinterPdfTest, PageShowsTheTemplateTextWithItsFontSwitches)
{
    // [13][10] ends a line with CR LF, while the [10] before "edge" is a lone line feed. Margin=2
    // puts two spaces before a line.
    dir.write("Settings/Orvane.INI",
              "[AlarmPagePrinter]\r\nPrioToPrint=3\r\nStatusToPrint=0\r\nMargin=2\r\nFontName=DejaVu Sans Mono\r\n"
              "FontSize=11\r\nFormat=Alarm [FontBOLD:1][TrIDCode][FontBOLD:0] at [Date] [Time][13][10]"
              "[FontITALIC:1][FontSIZE:16][TrTypeCode][FontITALIC:0][FontSIZE:11] [ExtraText][13][10]end[10]edge\r\n");
    PrintAlarmPage(alarm());

    // "-layout" keeps the leading spaces, which the margin checks need, and "-" sends the text to
    // standard output.
    const std::string text = poppler("pdftotext", {"-layout", pdf, "-"});
    ASSERT_FALSE(text.empty()) << "no PDF text (is poppler-utils installed?)";
    EXPECT_NE(text.find("  Alarm Shop 12 at 2024-03-15 10:20:30"), std::string::npos) << text;
    EXPECT_NE(text.find("Fire"), std::string::npos) << text;
    // A directive inside a received value is printed as text.
    EXPECT_NE(text.find("[FontSIZE:40]smoke"), std::string::npos) << text;
    EXPECT_NE(text.find("  end"), std::string::npos) << text;
    EXPECT_NE(text.find("\nedge"), std::string::npos) << text;  // a lone line feed gets no margin
    EXPECT_EQ(text.find("[FontBOLD"), std::string::npos) << text;

    const std::string fonts = poppler("pdffonts", {pdf});
    EXPECT_NE(fonts.find("DejaVuSansMono-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("DejaVuSansMono-Oblique"), std::string::npos) << fonts;
    // The space after the name keeps the Bold and Oblique faces from matching.
    EXPECT_NE(fonts.find("DejaVuSansMono "), std::string::npos) << fonts;  // the plain face too
}

// The alarm has priority 3 and only 1 is listed. StatusToPrint is the same as in the test above,
// so the priority alone stops the page.
TEST_F(PagePrinterPdfTest, AlarmsOutsideTheListsPrintNoPage)
{
    dir.write("Settings/Orvane.INI", "[AlarmPagePrinter]\r\nPrioToPrint=1\r\nStatusToPrint=0\r\nFormat=x\r\n");
    PrintAlarmPage(alarm());
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PagePrinterPdfTest, LandscapeOrientationTurnsThePage)
{
    dir.write("Settings/Orvane.INI",
              "[AlarmPagePrinter]\r\nPrioToPrint=3\r\nStatusToPrint=0\r\nOrientation=2\r\nFormat=wide\r\n");
    PrintAlarmPage(alarm());
    const std::string info = poppler("pdfinfo", {pdf});
    ASSERT_FALSE(info.empty());
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    double w = 0, h = 0;
    // A blank in the format matches any run of spaces, so the padding after the colon does not
    // matter. The result 2 means both numbers were read.
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << info;
    // A page is landscape when its width is the larger number, whatever the paper size.
    EXPECT_GT(w, h) << info;
}

} // namespace
} // namespace orvane::test
