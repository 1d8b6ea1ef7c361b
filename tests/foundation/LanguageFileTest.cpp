// The shipped language file must hold every language text the code asks for
// by number, so an operator never sees "Invalid Text (n)".
#include "common/TestSupport.h"
#include "foundation/Language.h"
#include "platform/files/ReadFile.h"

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

// The text between the parentheses of a call whose "(" is at open, or ""
// when they do not close.
std::string argumentOf(const std::string& text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return text.substr(open + 1, i - open - 1);
    }
    return {};
}

// Language text numbers that the sources pass to GetLanguageText or another
// function whose name contains "LanguageText", per source file: a literal
// that is the whole argument or a whole branch of a "? :" choice
// (GetLanguageText(sent ? 1018 : 1019)), and a constexpr constant defined
// with a literal (GetLanguageText(TextPortFileSkipped)). A literal inside
// arithmetic ("910 + k") is not a text number by itself and is left out.
std::map<int, std::set<std::string>> numbersUsedInSources()
{
    std::map<std::string, std::string> sources;
    QDirIterator it(QString::fromStdString(test::sourceDir() + "src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            sources[path.toStdString().substr(test::sourceDir().size())] = f.readAll().toStdString();
    }

    static const std::regex defined(R"(\bconstexpr\s+[\w:]+\s+([A-Za-z_]\w*)\s*=\s*(-?\d+)\s*;)");
    std::map<std::string, int> constants;
    for (const auto& [file, text] : sources)
        for (auto m = std::sregex_iterator(text.begin(), text.end(), defined); m != std::sregex_iterator(); ++m)
            constants.try_emplace((*m)[1].str(), std::stoi((*m)[2].str()));

    static const std::regex call(R"(\b\w*LanguageText\w*\s*\()");
    static const std::regex literal(R"((?:^|[?:,])\s*(-?\d+)\s*(?=$|[?:,]))");
    static const std::regex name(R"(^\s*([A-Za-z_]\w*)\s*$)");
    std::map<int, std::set<std::string>> used;
    for (const auto& [file, text] : sources) {
        for (auto c = std::sregex_iterator(text.begin(), text.end(), call); c != std::sregex_iterator(); ++c) {
            const std::string arg = argumentOf(text, size_t(c->position() + c->length() - 1));
            for (auto m = std::sregex_iterator(arg.begin(), arg.end(), literal); m != std::sregex_iterator(); ++m)
                used[std::stoi((*m)[1].str())].insert(file);
            std::smatch n;
            if (std::regex_match(arg, n, name))
                if (const auto k = constants.find(n[1].str()); k != constants.end())
                    used[k->second].insert(file);
        }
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
