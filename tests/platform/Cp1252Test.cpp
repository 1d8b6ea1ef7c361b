#include <gtest/gtest.h>

#include "platform/Cp1252.h"

using namespace orvane;

TEST(Cp1252, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = fromCp1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toCp1252(text), all);
}

TEST(Cp1252, HighBytesMapToTheirCharacters)
{
    struct Case { unsigned char byte; char16_t ch; };
    const Case cases[] = {
        {0x80, u'€'}, {0x85, u'…'}, {0x8A, u'Š'}, {0x91, u'‘'}, {0x96, u'–'}, {0x99, u'™'},
        {0x9F, u'Ÿ'}, {0xA3, u'£'}, {0xC5, u'Å'}, {0xE4, u'ä'}, {0xFF, u'ÿ'},
        // undefined in Windows-1252: kept as the C1 control of the same value
        {0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F}, {0x90, 0x90}, {0x9D, 0x9D},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromCp1252(std::string(1, char(c.byte))), QString(QChar(c.ch))) << int(c.byte);
        EXPECT_EQ(toCp1252(QString(QChar(c.ch))), std::string(1, char(c.byte))) << int(c.byte);
    }
}

TEST(Cp1252, CharactersWithoutAByteBecomeQuestionMarks)
{
    EXPECT_EQ(toCp1252(QStringLiteral("a\u0100b\u4E2Dc")), "a?b?c");
    // one character outside the basic plane is one '?', not two
    EXPECT_EQ(toCp1252(QString::fromUtf8("x\xF0\x9F\x98\x80y")), "x?y");
    // the C1 controls that Windows-1252 uses for printable characters do not
    // come back as those characters
    EXPECT_EQ(toCp1252(QString(QChar(0x80))), "?");
}

TEST(Cp1252, CaseMappingCoversWindows1252Letters)
{
    EXPECT_EQ(toUpperCp1252("abc xyz \xE5\xE4\xF6 \x9A\x9C\x9E\xFF \xDF\xB5\xF7"),
              "ABC XYZ \xC5\xC4\xD6 \x8A\x8C\x8E\x9F \xDF\xB5\xF7");
    EXPECT_EQ(toLowerCp1252("ABC XYZ \xC5\xC4\xD6 \x8A\x8C\x8E\x9F \xD7"),
              "abc xyz \xE5\xE4\xF6 \x9A\x9C\x9E\xFF \xD7");
    EXPECT_TRUE(equalsNoCase("General", "GENERAL"));
    EXPECT_TRUE(equalsNoCase("\xC5sa", "\xE5SA"));
    EXPECT_FALSE(equalsNoCase("abc", "abd"));
    EXPECT_FALSE(equalsNoCase("abc", "ab"));
    EXPECT_FALSE(equalsNoCase("[", "{")); // not a letter: no case folding by bit
}
