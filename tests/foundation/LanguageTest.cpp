/*
 * Checks how language lines are parsed, how the language file is chosen and loaded, and what
 * GetLanguageText gives for an unknown number. GetLanguageText reads the table of the current
 * station, so the tests first set up a ScopedStation and then parse or load into its Language. The
 * choice comes from the INI file in the data folder, the texts from the program folder.
 */
#include "app/Station.h"
#include "common/TestSupport.h"
#include "foundation/Language.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(LanguageTable, LineRules)
{
    test::TempFolder folder;
    ScopedStation st{folder.path()};
    st->Language->parse("0=English\r\n"
                        "; a comment without an equals sign\r\n"
                        "1041=Alarm=5\r\n"
                        "7=\r\n"
                        " 77 =spaced id\r\n"
                        "abc=letters give id 0\r\n"
                        "5=A\r\n"
                        "5=B\r\n"
                        "8=  kept blanks  \r\n"
                        "99999999999=too big\r\n"
                        "12x=trailing letters\r\n"
                        "-3=negative\r\n"
                        "9=lf only\n"
                        "10=\xC5ngstr\xF6m\r\n");
    // An id is read from its leading number, so "12x" is 12 and "abc" is 0. The first line of an
    // id wins, which keeps "English" for 0. An entry without text gives "", not the invalid form.
    const struct { int32_t id; const char* expected; } cases[] = {
        {0, "English"},           // the first line of id 0 counts, not the "abc" line
        {1041, "Alarm"},          // the text ends at a second "="
        {7, ""},                  // present but empty
        {77, "spaced id"},
        {5, "A"},                 // first of two lines
        {8, "  kept blanks  "},
        {12, "trailing letters"},
        {-3, "negative"},
        {9, "lf only"},
        {10, "\xC5ngstr\xF6m"},   // Windows-1252 bytes unchanged
        {2000, "Invalid Text (2000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLanguageText(c.id), c.expected) << c.id;
}

TEST(LanguageTable, ManyEntriesLoadCompletely)
{
    test::TempFolder folder;
    ScopedStation st{folder.path()};
    std::string text;
    for (int i = 1; i <= 200; ++i)
        text += std::to_string(i) + "=text " + std::to_string(i) + "\r\n";
    st->Language->parse(text);
    EXPECT_EQ(st->Language->size(), 200u);
    EXPECT_EQ(GetLanguageText(1), "text 1");
    EXPECT_EQ(GetLanguageText(200), "text 200");
}

TEST(LanguageFile, LoadsTheChosenLanguageFromTheProgramFolder)
{
    test::TempFolder data;
    test::TempFolder program;
    ScopedStation st{data.path(), program.path()};
    EXPECT_EQ(GetLanguageText(100), "Invalid Text (100)");  // before loading

    // No language chosen.
    EXPECT_FALSE(LoadLanguageFile());
    data.write("Settings/Orvane.INI", "[General]\r\nLanguage=002\r\n");
    // Chosen but missing.
    program.write("OX_Lang.001", "0=English\r\n100=Orvane\r\n");
    // A missing file does not fall back to another language: 001 is there, but 002 was chosen.
    EXPECT_FALSE(LoadLanguageFile());
    EXPECT_EQ(GetLanguageText(100), "Invalid Text (100)");

    // The name on disk is in small letters here, so the file must be found in any case.
    program.write("ox_lang.002", "0=Svenska\r\n100=Orvane SV\r\n");
    EXPECT_TRUE(LoadLanguageFile());
    EXPECT_EQ(GetLanguageText(0), "Svenska");
    EXPECT_EQ(GetLanguageText(100), "Orvane SV");

    // A network client still takes its language from its own file.
    st->IsNetworkClient = true;
    // 001 exists in the program folder, so reading this server text by mistake would give
    // "English" below.
    st->ServerIniText = "[General]\r\nLanguage=001\r\n";
    EXPECT_TRUE(LoadLanguageFile());
    EXPECT_EQ(GetLanguageText(0), "Svenska");
}

TEST(LanguageFile, FileWithoutEntriesLoads)
{
    test::TempFolder data;
    test::TempFolder program;
    ScopedStation st{data.path(), program.path()};
    data.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
    program.write("OX_Lang.001", "just a note\r\n\r\n");
    // Success means that the file was read, not that it held any entry.
    EXPECT_TRUE(LoadLanguageFile());
    EXPECT_EQ(st->Language->size(), 0u);
    EXPECT_EQ(GetLanguageText(0), "Invalid Text (0)");
}

TEST(LanguageFile, NoStationGivesTheInvalidForm)
{
    // The current station is shared by the whole process. It is put back at the end, and EXPECT,
    // unlike ASSERT, does not leave the test before that.
    Station* previous = Station::current();
    Station::setCurrent(nullptr);
    EXPECT_EQ(GetLanguageText(5), "Invalid Text (5)");
    Station::setCurrent(previous);
}

} // namespace
