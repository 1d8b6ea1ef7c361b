// The alarm page printer against a recording printer: which alarms print,
// the margin, the choice of printer, and the font directives of the template.
#include "ReactionsFixture.h"
#include "alarms/presentation/PagePrinter.h"
#include "alarms/ProcessingHelpers.h"

namespace orvane::test {
namespace {

// Every call as one line: "print:<text>", "bold:1", "printer:<name>", ...
class RecordingPrinter : public PagePrinterDevice {
public:
    // Empty unless a test fills it; the current printer is then the one chosen.
    std::vector<std::string> names;
    std::string current = "Default";
    std::vector<std::string> calls;

    std::vector<std::string> PrinterNames() const override { return names; }
    std::string CurrentPrinter() const override { return current; }
    // Changes current as well as recording the call, so a test can check both the choice and the
    // return to the former printer.
    bool SetCurrentPrinter(const std::string& n) override
    {
        current = n;
        calls.push_back("printer:" + n);
        return true;
    }
    bool SetFontName(const std::string& n) override { return add("name:" + n); }
    bool SetFontBold(bool b) override { return add(std::string("bold:") + (b ? "1" : "0")); }
    bool SetFontItalic(bool b) override { return add(std::string("italic:") + (b ? "1" : "0")); }
    bool SetFontSize(double p) override { return add("size:" + NumberText(p)); }
    bool SetOrientation(int16_t o) override { return add("orientation:" + std::to_string(o)); }
    // Copies the text, since a string_view need not stay valid after the call.
    bool Print(std::string_view t) override { return add("print:" + std::string(t)); }
    bool EndDoc() override { return add("enddoc"); }

    // The calls after the page's settings (from the first print on).
    std::vector<std::string> page() const
    {
        std::vector<std::string> out;
        bool started = false;
        for (const std::string& c : calls) {
            // Once set, the flag stays set, so font calls between two prints are kept and only the
            // set-up before the first print is dropped. rfind with position 0 tests for a prefix.
            started = started || c.rfind("print:", 0) == 0;
            if (started)
                out.push_back(c);
        }
        return out;
    }
    // Everything printed, joined.
    std::string text() const
    {
        std::string out;
        // Takes the six characters of "print:" off each print call and skips the other calls.
        for (const std::string& c : calls)
            if (c.rfind("print:", 0) == 0)
                out += c.substr(6);
        return out;
    }

private:
    // Reports success for every recorded call, so these tests see the printer accept each setting.
    bool add(std::string c)
    {
        calls.push_back(std::move(c));
        return true;
    }
};

class PagePrinterTest : public ReactionsFixture {
protected:
    void SetUp() override
    {
        ReactionsFixture::SetUp();
        printer = std::make_shared<RecordingPrinter>();
        // The device is set through a free function, not held by the fixture, so TearDown has to
        // take it out again.
        SetPagePrinterDevice(printer);
    }
    void TearDown() override
    {
        // Taken out before the base fixture is torn down, so that no later test prints to this
        // recorder.
        SetPagePrinterDevice(nullptr);
        ReactionsFixture::TearDown();
    }
    // The keys follow the section's heading directly; each needs its own line end.
    void settings(const std::string& keys) { ini("[AlarmPagePrinter]\r\n" + keys); }
    void print(const std::shared_ptr<cAlarm>& a)
    {
        // Starts a fresh record, so a test that prints several times compares only the latest
        // page.
        printer->calls.clear();
        PrintAlarmPage(a);
    }

    // Shared with the printing code; the fixture's own pointer keeps the calls readable after the
    // device is taken out.
    std::shared_ptr<RecordingPrinter> printer;
};

TEST_F(PagePrinterTest, PriorityAndStatusListsChooseTheAlarms)
{
    // An alarm prints only when both lists admit it. Priorities compare as text, so "01" does not
    // admit "1", but statuses compare as numbers, so "00" admits New. A list ends at its first
    // empty entry: "1,,3" admits 1 and not 3.
    struct Case {
        const char* name;
        const char* prios;
        const char* statuses;
        const char* prio;
        int16_t status;
        bool prints;
    } cases[] = {
        {"listed priority and status", "1,2,3", "0", "2", New, true},
        {"priority with a leading blank", "1,2,3", "0", " 2", New, false},
        {"closed alarm", "1,2,3", "0", "2", Closed, false},
        {"00 is status 0", "1", "00,5", "1", New, true},
        {"and 5 still counts", "1", "00,5", "1", Closed, true},
        {"list ends at the empty entry", "1,,3", "0", "3", New, false},
        {"before the empty entry", "1,,3", "0", "1", New, true},
        {"priorities compare as text", "01", "0", "1", New, false},
        {"no priorities", "", "0", "1", New, false},
        {"no statuses", "1", "", "1", New, false},
    };
    for (const Case& c : cases) {
        // The file is rewritten for each row, so the rows hold only if each print goes by the
        // settings as they now stand.
        dir.write("Settings/Orvane.INI", "[AlarmPagePrinter]\r\nPrioToPrint=" + std::string(c.prios) +
                                             "\r\nStatusToPrint=" + c.statuses + "\r\nFormat=page\r\n");
        print(alarm("A", c.prio, c.status));
        // Looks for any call, not just a print: an alarm that is filtered out must not even change
        // the printer or its font.
        EXPECT_EQ(!printer->calls.empty(), c.prints) << c.name;
    }
}

TEST_F(PagePrinterTest, PageIsSetUpFromTheSettingsAndTheMarginStartsEveryLine)
{
    // [13][10] makes a full line end and [10] a bare line feed. The margin of 10 goes before the
    // first line and after the full line end, but not after the bare line feed.
    settings("PrioToPrint=3\r\nStatusToPrint=0\r\nMargin=10\r\nFontName=Arial\r\nFontBold=1\r\n"
             "FontItalic=0\r\nFontSize=12.5\r\nOrientation=2\r\n"
             "Format=Alarm [AlarmCodeToStore][13][10][TrIDCode][10]lone line feed\r\n");
    print(alarm("P1"));
    const std::string m(10, ' ');
    // The whole order counts: printer, font, orientation, text, end of the document, and last the
    // former printer again.
    EXPECT_EQ(printer->calls,
              (std::vector<std::string>{"printer:Default", "name:Arial", "bold:1", "italic:0", "size:12.5",
                                        "orientation:2", "print:" + m + "Alarm P1\r\n" + m + "Shop P1\nlone line feed",
                                        "enddoc", "printer:Default"}));
}

TEST_F(PagePrinterTest, DefaultsAndValuesThatCannotBeSet)
{
    // setup holds the calls expected between choosing the printer and printing; margin is the
    // exact run of blanks before the text.
    struct Case {
        const char* name;
        const char* keys;
        std::vector<std::string> setup;
        const char* margin;
    } cases[] = {
        {"defaults", "", {"name:Courier New", "bold:0", "italic:0", "size:10", "orientation:1"}, "          "},
        {"orientation not a number", "Orientation=landscape\r\nMargin=0\r\n",
         {"name:Courier New", "bold:0", "italic:0", "size:10"}, ""},
        {"margin too large for 16 bits", "Margin=40000\r\n",
         {"name:Courier New", "bold:0", "italic:0", "size:10", "orientation:1"}, ""},
        {"negative margin", "Margin=-3\r\n",
         {"name:Courier New", "bold:0", "italic:0", "size:10", "orientation:1"}, ""},
    };
    for (const Case& c : cases) {
        // The row's keys come last in the section, after those that let the alarm print, so an
        // empty string tests the defaults.
        dir.write("Settings/Orvane.INI",
                  "[AlarmPagePrinter]\r\nPrioToPrint=3\r\nStatusToPrint=0\r\nFormat=X\r\n" + std::string(c.keys));
        print(alarm("D"));
        // Builds the full call list around the row's own part. An orientation that is no number
        // leaves its call out, while margins of 40000 and -3 give no blanks rather than the
        // default ten.
        std::vector<std::string> expected = {"printer:Default"};
        expected.insert(expected.end(), c.setup.begin(), c.setup.end());
        expected.push_back("print:" + std::string(c.margin) + "X");
        expected.push_back("enddoc");
        expected.push_back("printer:Default");
        EXPECT_EQ(printer->calls, expected) << c.name;
    }
}

TEST_F(PagePrinterTest, FontDirectivesSwitchTheFontWithinTheLine)
{
    // Directive names match in any case. [Font SIZE:20] and [FontCOLOR:1] set nothing, but they
    // still vanish from the text and split it, hence D, E and F as separate prints. A value ends
    // at a second colon, so the name is Times, and italic 2 counts as on.
    settings("PrioToPrint=3\r\nStatusToPrint=0\r\nMargin=0\r\n"
             "Format=A[FontBOLD:1]B[FontBOLD:0]C[fontsize:14]D[Font SIZE:20]E[FontCOLOR:1]F"
             "[FontNAME:Times:ignored][FontITALIC:2]G\r\n");
    print(alarm("F1"));
    EXPECT_EQ(printer->page(), (std::vector<std::string>{"print:A", "bold:1", "print:B", "bold:0", "print:C",
                                                         "size:14", "print:D", "print:E", "print:F",
                                                         "name:Times", "italic:1", "print:G", "enddoc",
                                                         "printer:Default"}));
}

TEST_F(PagePrinterTest, DirectivesComeFromTheTemplateNeverFromExpandedValues)
{
    // The template is split at its directives before the fields are filled in. Done the other way
    // round, brackets inside an alarm's text would change the font.
    settings("PrioToPrint=3\r\nStatusToPrint=0\r\nMargin=0\r\n"
             "Format=<[ExtraText]>[FontBOLD:1][TrIDCode:0-3]\r\n");
    auto a = alarm("V1");
    a->m_ExtraText = "[FontSIZE:40]";
    a->m_TranslatedIDCode = "[FontBOLD:0]";
    print(a);
    // The range 0-3 includes both ends, so "[FontBOLD:0]" is cut to the four characters "[Fon".
    EXPECT_EQ(printer->page(), (std::vector<std::string>{"print:<[FontSIZE:40]>", "bold:1", "print:[Fon",
                                                         "enddoc", "printer:Default"}));
}

TEST_F(PagePrinterTest, AFontDirectiveWithoutItsBracketPrintsTheRestAsText)
{
    settings("PrioToPrint=3\r\nStatusToPrint=0\r\nMargin=2\r\n"
             "Format=A[FontBOLD:1]B [TrIDCode][13][10][FontSIZE:9 end\r\n");
    print(alarm("U1"));
    // B gets no margin because it continues the line that A began; the margin of 2 returns only
    // after the line end. The directive without a bracket stays in the last piece of text.
    EXPECT_EQ(printer->page(), (std::vector<std::string>{"print:  A", "bold:1", "print:B Shop U1\r\n  [FontSIZE:9 end",
                                                         "enddoc", "printer:Default"}));
}

TEST_F(PagePrinterTest, ThePrinterIsChosenByNameAndTheCurrentOneComesBack)
{
    struct Case {
        const char* name;
        std::vector<std::string> printers;
        const char* wanted;
        // The name expected back: an exact match in any case wins even when an ending match is
        // listed first, then the first ending match, then the current printer.
        const char* chosen;
    } cases[] = {
        {"exact match before an ending match", {"Office Laser", "LASER"}, "Laser", "LASER"},
        {"ending match", {"Office Laser", "Ink"}, "laser", "Office Laser"},
        {"first ending match", {"Office Laser", "Lab Laser"}, "Laser", "Office Laser"},
        {"no match: the current printer", {"Ink"}, "Laser", "Default"},
        {"empty name: the current printer", {"Ink"}, "", "Default"},
        {"no printers at all", {}, "Laser", "Default"},
    };
    for (const Case& c : cases) {
        printer->names = c.printers;
        EXPECT_EQ(FindPrinterByName(*printer, c.wanted), c.chosen) << c.name;
    }

    printer->names = {"Office Laser", "Front Desk"};
    // "desk" matches only the end of "Front Desk", so this takes the ending match through a real
    // print.
    settings("PrioToPrint=3\r\nStatusToPrint=0\r\nDeviceName=desk\r\nFormat=x\r\n");
    print(alarm("C1"));
    EXPECT_EQ(printer->calls.front(), "printer:Front Desk");
    EXPECT_EQ(printer->calls.back(), "printer:Default");
    EXPECT_EQ(printer->current, "Default");
}

TEST_F(PagePrinterTest, EveryPresentedAlarmReachesThePagePrinterWhateverItsStatus)
{
    // Status 5 is listed so that N2, closed by its priority -1, can print. N2 shows 5, not 0, so
    // the status is settled before the page is made. N3 has a listed priority, but its status
    // Reset is in neither place of the list.
    settings("PrioToPrint=3,-1\r\nStatusToPrint=0,5\r\nMargin=0\r\nFormat=[AlarmCodeToStore];[Status]|\r\n");
    present(alarm("N1"));
    present(alarm("N2", "-1"));  // closed at once, still printed
    present(alarm("N3", "3", Reset));
    EXPECT_EQ(printer->text(), "N1;0|N2;5|");
}

TEST_F(PagePrinterTest, WithoutAPrinterNothingHappens)
{
    // PrintAlarmPage must simply return when no device is set, even though the settings admit the
    // alarm.
    SetPagePrinterDevice(nullptr);
    settings("PrioToPrint=3\r\nStatusToPrint=0\r\nFormat=x\r\n");
    PrintAlarmPage(alarm("Q1"));
    EXPECT_TRUE(printer->calls.empty());
}

TEST(PageTemplate, SplitsAtTheDirectives)
{
    // Texts holds one piece more than Directives, each directive standing between two pieces. The
    // unclosed "[Font e" is no directive and stays in the last piece.
    const PageTemplateParts p = SplitPageTemplate("a[FontBold:1]b[FONTsize:7:x]c[Font]d[Font e");
    EXPECT_EQ(p.Texts, (std::vector<std::string>{"a", "b", "c", "d[Font e"}));
    ASSERT_EQ(p.Directives.size(), 3u);
    // Keys are stored in capitals without the leading "Font", whatever the template's spelling.
    EXPECT_EQ(p.Directives[0].Key, "BOLD");
    EXPECT_EQ(p.Directives[0].Value, "1");
    EXPECT_EQ(p.Directives[1].Key, "SIZE");
    EXPECT_EQ(p.Directives[1].Value, "7");
    // "[Font]" still counts as a directive and splits the text; the flag tells it from one with an
    // empty value.
    EXPECT_FALSE(p.Directives[2].HasColon);
}

} // namespace
} // namespace orvane::test
