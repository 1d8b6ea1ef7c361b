// The shipped language file must hold every language text the code asks for
// by number, so an operator never sees "Invalid Text (n)".
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "platform/FileIo.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace orvane;

namespace {

std::string shippedFile()
{
    std::string bytes;
    ReadWholeFile(test::sourceDir() + "resources/OX_Lang.001", bytes);
    return bytes;
}

// Literal numbers passed to GetLanguageText or another function whose name
// contains "LanguageText", per source file.
std::map<int, std::set<std::string>> numbersUsedInSources()
{
    static const std::regex call(R"(\b\w*LanguageText\w*\s*\(\s*(-?\d+)\s*[,)])");
    std::map<int, std::set<std::string>> used;
    QDirIterator it(QString::fromStdString(test::sourceDir() + "src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const std::string text = f.readAll().toStdString();
        for (auto m = std::sregex_iterator(text.begin(), text.end(), call); m != std::sregex_iterator(); ++m)
            used[std::stoi((*m)[1].str())].insert(path.toStdString().substr(test::sourceDir().size()));
    }
    return used;
}

TEST(ShippedLanguageFile, HoldsEveryNumberTheCodeUses)
{
    LanguageTable table;
    table.parse(shippedFile());
    ASSERT_GT(table.size(), 0u) << "resources/OX_Lang.001 is missing or empty";

    const auto used = numbersUsedInSources();
    ASSERT_FALSE(used.empty()) << "the scan found no language text numbers at all";
    std::string missing;
    for (const auto& [id, files] : used)
        if (!table.find(id)) {
            missing += "\n  " + std::to_string(id) + " (used in";
            for (const std::string& f : files)
                missing += " " + f;
            missing += ")";
        }
    EXPECT_TRUE(missing.empty()) << "numbers missing from resources/OX_Lang.001:" << missing;
}

TEST(ShippedLanguageFile, IsWellFormed)
{
    const std::string bytes = shippedFile();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.rfind("0=English\r\n", 0), 0u) << "the file starts with its language name";

    std::set<int> seen;
    std::string problems;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < bytes.size()) {
        ++lineNo;
        const size_t lf = bytes.find('\n', pos);
        if (lf == std::string::npos) {
            problems += "\n  last line has no CR LF";
            break;
        }
        if (lf == pos || bytes[lf - 1] != '\r')
            problems += "\n  line " + std::to_string(lineNo) + " does not end in CR LF";
        const std::string line = bytes.substr(pos, lf - pos - (lf > pos && bytes[lf - 1] == '\r' ? 1 : 0));
        pos = lf + 1;
        static const std::regex entry(R"((\d+)=([^=]*))");
        std::smatch m;
        if (!std::regex_match(line, m, entry)) {
            problems += "\n  line " + std::to_string(lineNo) + " is not id=text: " + line;
            continue;
        }
        if (!seen.insert(std::stoi(m[1].str())).second)
            problems += "\n  id " + m[1].str() + " appears twice (line " + std::to_string(lineNo) + ")";
        if (m[2].str().empty())
            problems += "\n  id " + m[1].str() + " has no text";
    }
    EXPECT_TRUE(problems.empty()) << problems;
}

TEST(ShippedLanguageFile, IsCopiedBesideTheProgram)
{
    std::string built;
    ASSERT_TRUE(ReadWholeFile(test::binaryDir() + "OX_Lang.001", built));
    EXPECT_EQ(built.rfind("0=English\r\n", 0), 0u);
}

} // namespace
