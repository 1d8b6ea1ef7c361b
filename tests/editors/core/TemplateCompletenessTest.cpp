// Every key the program reads from a settings file has a shipped template,
// so an integrator can set it in the settings editor. The keys are taken
// from the source itself: each call of a settings reader (or of the small
// readers some files wrap around one) whose section and key are written out
// names one key. A call whose section, key or file is computed must be
// listed in computedReads() with what it reads, so a new read can never slip
// past the check unseen.
#include "alarms/translation/TranslationProtocol.h"
#include "common/TestSupport.h"
#include "editors/core/SettingsTemplates.h"
#include "editors/core/TranslationTable.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

namespace orvane::test {
namespace {

// Port stands for the files of all ports at once, since they share one set of templates. A new
// value needs a case in fileName() and in templatePrefix(), and one in settingsFileNamed() if a
// call may write that file's name out.
enum class SettingsFile { Main, Port, Users, NimbusReceivers };

// This is the name used in failure messages. The expected texts of the TemplateRemoved cases begin
// with it, so both have to change together.
std::string fileName(SettingsFile f)
{
    switch (f) {
    case SettingsFile::Main: return "Orvane.INI";
    case SettingsFile::Port: return "Port*.ini";
    case SettingsFile::Users: return "Users.INI";
    case SettingsFile::NimbusReceivers: return "NimbusReceivers.INI";
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a value without a case.
    return {};
}

// undescribed() joins this prefix with the section and the language: Port and "General" give
// "Port_General_001.tpl".
std::string templatePrefix(SettingsFile f)
{
    switch (f) {
    case SettingsFile::Main: return "Orvane";
    case SettingsFile::Port: return "Port";
    case SettingsFile::Users: return "Users";
    case SettingsFile::NimbusReceivers: return "NimbusReceivers";
    }
    return {};
}

// A key of an open-ended section (serial devices, users): described by a
// SECTION block of the section's template.
const std::string AnyKey = "*";

// One entry that the templates must describe. The key is a name, AnyKey for a section whose keys
// are open, or empty. keys() leaves "where" unset; scanSource() fills it with the source file and
// line of the call.
struct SettingRead {
    SettingsFile file;
    std::string section;
    std::string key;  // empty: the whole section is read
    std::string where = {};
};

// ---------------------------------------------------------------------------
// The source
// ---------------------------------------------------------------------------

// A source file with its comments blanked out and the characters of its
// string and character literals marked.
struct Source {
    // The order of these members matters: code and literal are initialised from the member text,
    // because the parameter Text has been moved from by then. So text must stay declared before
    // both.
    std::string name;  // path below src/
    std::string text;
    // text, code and literal have the same length, so one position means the same character in all
    // three. callsOf() looks for the structure in code, and literalOf() takes the value from text.
    std::string code;
    std::vector<bool> literal;

    // A single pass from left to right: whatever starts first at a position is skipped as a whole.
    // So "//" inside a string starts no comment, and a quote inside a comment starts no literal.
    explicit Source(std::string Name, std::string Text)
        : name(std::move(Name)), text(std::move(Text)), code(text), literal(text.size(), false)
    {
        const size_t n = text.size();
        size_t i = 0;
        // Characters are replaced, not removed, and line breaks stay, so offsets and line numbers
        // in code remain those of text.
        auto blank = [&](size_t from, size_t to) {
            for (size_t k = from; k < to && k < n; ++k)
                if (code[k] != '\n')
                    code[k] = ' ';
        };
        auto quoted = [&](char quote) {
            size_t j = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. Without a closing quote j can run past n, which is why the marking loop
            // also checks k against n.
            while (j < n && text[j] != quote)
                j += text[j] == '\\' ? 2 : 1;
            for (size_t k = i; k <= j && k < n; ++k)
                literal[k] = true;
            i = j + 1;
        };
        while (i < n) {
            if (text.compare(i, 2, "//") == 0) {
                // On a last line without a line break find() returns npos, and min() turns that
                // into the end of the text.
                const size_t end = std::min(text.find('\n', i), n);
                blank(i, end);
                i = end;
            } else if (text.compare(i, 2, "/*") == 0) {
                const size_t close = text.find("*/", i + 2);
                const size_t end = close == std::string::npos ? n : close + 2;
                blank(i, end);
                i = end;
            } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !isWordChar(text[i - 1]))) {
                // A raw string ends at its own delimiter: for R"x(a"b)x" the text searched for is
                // )x" and the quote after a is passed over. Read as an ordinary literal it would
                // end at that inner quote and the marks after it would be wrong.
                const size_t open = std::min(text.find('(', i + 2), n);
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const size_t found = text.find(close, open);
                const size_t end = found == std::string::npos ? n : found + close.size();
                for (size_t k = i; k < end; ++k)
                    literal[k] = true;
                i = end;
            } else if (text[i] == '"' || text[i] == '\'') {
                quoted(text[i]);
            } else {
                ++i;
            }
        }
    }

    // The cast is needed because isalnum() is undefined for negative values, which a plain char
    // above 127 can have.
    static bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    // Without a slash rfind() gives npos, and npos + 1 is 0, so the whole name is returned.
    std::string baseName() const { return name.substr(name.rfind('/') + 1); }
    int lineOf(size_t pos) const { return int(std::count(text.begin(), text.begin() + long(pos), '\n')) + 1; }
};

// Positions in the Source, with end one past the last character. An argument of blanks only has
// begin equal to end.
struct Argument {
    size_t begin = 0, end = 0;  // trimmed
};

struct Call {
    int line = 0;
    std::vector<Argument> args;
};

// The calls of the function Name: not its definitions or declarations (a
// type stands before them), and no member of that name.
std::vector<Call> callsOf(const Source& src, const std::string& Name)
{
    // The search runs over code, where comments are blank, so a call that is commented out is not
    // found.
    std::vector<Call> calls;
    const std::string& code = src.code;
    for (size_t at = code.find(Name); at != std::string::npos; at = code.find(Name, at + 1)) {
        // The name must start a word: "own" inside "known" has a word character before it. Its end
        // is checked below by asking for the opening bracket, which rules out longer names that
        // begin the same way.
        if (src.literal[at] || (at > 0 && Source::isWordChar(code[at - 1])))
            continue;
        size_t open = at + Name.size();
        while (open < code.size() && code[open] == ' ')
            ++open;
        if (open >= code.size() || code[open] != '(')
            continue;
        // Line breaks are skipped here as well, because a return type may stand on the line above
        // the name.
        size_t before = at;
        while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1])))
            --before;
        if (before >= 1 && (code[before - 1] == '.' || (before >= 2 && code.compare(before - 2, 2, "->") == 0) ||
                            (before >= 2 && code.compare(before - 2, 2, "::") == 0)))
            continue;
        // A return type that ends in ">" (std::vector<std::string> Name(...)).
        if (before >= 1 && code[before - 1] == '>')
            continue;
        size_t wordStart = before;
        while (wordStart > 0 && Source::isWordChar(code[wordStart - 1]))
            --wordStart;
        const std::string word = code.substr(wordStart, before - wordStart);
        // With "std::string own(" the word before the name is a type, so this is a definition.
        // After one of the four keywords it is a call, and after an operator, a comma, a bracket
        // or a semicolon the word is empty and it is a call too.
        if (!word.empty() && word != "return" && word != "else" && word != "do" && word != "throw")
            continue;

        Call call;
        call.line = src.lineOf(at);
        int depth = 0;
        size_t start = open + 1;
        // A comment beside an argument is blanks in code, so trimming takes it off and literalOf()
        // still sees a bare literal.
        auto add = [&](size_t end) {
            size_t b = start, e = end;
            while (b < e && std::isspace(static_cast<unsigned char>(code[b])))
                ++b;
            while (e > b && std::isspace(static_cast<unsigned char>(code[e - 1])))
                --e;
            call.args.push_back({b, e});
        };
        // Commas separate arguments only at depth 0: f(g(a, b), "c,d") has two arguments, because
        // the first comma is at depth 1 and the last lies in a literal.
        for (size_t i = open + 1; i < code.size(); ++i) {
            if (src.literal[i])
                continue;
            const char c = code[i];
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                if (depth == 0) {
                    // Nothing between the brackets means no arguments at all, not one empty
                    // argument.
                    if (i > open + 1)
                        add(i);
                    break;
                }
                --depth;
            } else if (c == ',' && depth == 0) {
                add(i);
                start = i + 1;
            }
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// The text of a string literal argument, or nothing when the argument is
// anything else (a name, a call, a literal joined with something).
std::optional<std::string> literalOf(const Source& src, const Argument& a)
{
    // The length is checked first: a blank argument has no last character to look at, and a single
    // quote must not count as both ends.
    if (a.end < a.begin + 2 || src.text[a.begin] != '"' || src.text[a.end - 1] != '"')
        return std::nullopt;
    // In "a" + "b" both ends are quotes, but the characters between the two literals are not
    // marked, so the expression counts as computed.
    for (size_t k = a.begin; k < a.end; ++k)
        if (!src.literal[k])
            return std::nullopt;
    std::string value;
    for (size_t k = a.begin + 1; k + 1 < a.end; ++k) {
        // A quote that no backslash precedes means two literals written without a gap, such as
        // "a""b". All their characters are marked, so the loop above lets them through.
        if (src.text[k] == '"')
            return std::nullopt;
        // The backslash is dropped and the character after it is taken as it stands, so "a\\b"
        // gives a\b. Taking both in one step also keeps an escaped quote from being mistaken for
        // an end.
        if (src.text[k] == '\\')
            ++k;
        value += src.text[k];
    }
    return value;
}

std::string textOf(const Source& src, const Argument& a) { return src.text.substr(a.begin, a.end - a.begin); }

// A settings reader: the station's own ones and those that a source file
// wraps around them for one section.
struct Reader {
    const char* name;
    const char* localTo;  // the one source file (name) that defines and uses it; nullptr: every file
    SettingsFile file;    // the file it reads unless its file argument names another
    const char* section;  // the section it always reads; nullptr: argument sectionArg
    int sectionArg;
    int keyArg;   // -1: a whole section is read
    int fileArg;  // the argument naming the file (optional where -1 is not given); -1: none
    // If true, a call without the file argument is treated as computed. If false, such a call
    // reads the file given above.
    bool fileArgNeeded;
};

// Argument numbers count from 0. A name need not be unique: own() is listed for two source files
// with different arguments, and localTo keeps each entry to its own file. A new wrapper needs an
// entry here, and one in computedReads() for the call in its body that passes the caller's key on.
const Reader readers[] = {
    {"ReadIniString", nullptr, SettingsFile::Main, nullptr, 0, 1, 3, false},
    {"ReadMainIniString", nullptr, SettingsFile::Main, nullptr, 0, 1, -1, false},
    {"ReadPortIniString", nullptr, SettingsFile::Port, nullptr, 1, 2, -1, false},
    {"ReadIniSection", nullptr, SettingsFile::Main, nullptr, 0, -1, 3, true},
    {"ReadLocalIniSection", nullptr, SettingsFile::Main, nullptr, 0, -1, 3, true},
    {"GetPrivateProfileString", nullptr, SettingsFile::Main, nullptr, 0, 1, 3, true},
    {"GetPrivateProfileSection", nullptr, SettingsFile::Main, nullptr, 0, -1, 1, true},
    {"own", "SettingsLoad.cpp", SettingsFile::Main, "General", -1, 0, -1, false},
    {"main", "SettingsLoad.cpp", SettingsFile::Main, "General", -1, 0, -1, false},
    {"cyclicPeriod", "SettingsLoad.cpp", SettingsFile::Main, "General", -1, 0, -1, false},
    {"own", "Startup.cpp", SettingsFile::Main, nullptr, 0, 1, -1, false},
    {"netKey", "NetworkRole.cpp", SettingsFile::Main, "NetWork", -1, 0, -1, false},
    {"printerKey", "AlarmListPrint.cpp", SettingsFile::Main, "General", -1, 0, -1, false},
    {"readSetting", "PagePrinter.cpp", SettingsFile::Main, "AlarmPagePrinter", -1, 0, -1, false},
    {"read", "cPort.cpp", SettingsFile::Port, "General", -1, 0, -1, false},
};

// The files that define the station's own readers: their bodies call one
// another with the caller's arguments.
const std::set<std::string> readerDefinitions = {"foundation/Settings.cpp", "platform/IniFile.cpp"};

// A read whose section, key or file the source computes, with what it reads.
struct ComputedRead {
    const char* source;    // source file name
    const char* reader;
    // Compared as a part of the argument's text, so "ColorState_" fits an expression that joins it
    // with a number.
    const char* argument;  // found in the first argument that is not written out
    std::vector<SettingRead> reads;  // empty: no key of a settings file (see the note)
    const char* note;
};

// Builds one read for each name of a section, without a place; scanSource() adds that for each
// matching call.
std::vector<SettingRead> keys(SettingsFile file, const std::string& section, const std::vector<std::string>& names)
{
    std::vector<SettingRead> reads;
    for (const std::string& n : names)
        reads.push_back({file, section, n});
    return reads;
}

// Both ends are included: numbered("Column", 0, 2) gives Column0, Column1 and Column2. If from is
// above to, the list is empty.
std::vector<std::string> numbered(const std::string& stem, int from, int to)
{
    std::vector<std::string> names;
    for (int n = from; n <= to; ++n)
        names.push_back(stem + std::to_string(n));
    return names;
}

// Lets one table entry cover several sections. The left list is a copy that is extended and
// returned; repeated reads stay in it, since undescribed() reports a key once.
std::vector<SettingRead> operator+(std::vector<SettingRead> a, const std::vector<SettingRead>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// scanSource() takes the first entry whose source, reader and argument fit, so a narrow entry must
// stand before a wider one for the same reader. An entry that no call reaches is reported as
// stale, so it has to go when its call goes.
const std::vector<ComputedRead>& computedReads()
{
    static const std::vector<ComputedRead> table = [] {
        const SettingsFile Main = SettingsFile::Main, Port = SettingsFile::Port;
        std::vector<std::string> translationKinds;
        // The keys come from the program's own function, so a new kind of translation is expected
        // in the templates without a change here.
        for (int k = 0; k < TranslationProtocol::Count; ++k)
            translationKinds.emplace_back(TranslationProtocolKey(k));
        const std::vector<std::string> xmlFields = {
            "ParseTimeStampFromXML", "Prio", "TypeCode", "IdCode", "AlarmCode", "AlarmCodeToStore", "ExtraText",
            "TranslatedPrio", "TranslatedTypeCode", "TranslatedIDCode", "SIAStatus", "SIAAddress", "SIAModifier",
            "Originator", "User", "Customer", "LineCardNumber"};
        std::vector<SettingRead> xml;
        // Three formats, two stages and 17 fields give 102 reads, in sections such as
        // "VirtualReceiver_AfterTranslation".
        for (const char* format : {"SOSAccessV4", "VirtualReceiver", "MulticomXML"})
            for (const char* when : {"_BeforeTranslation", "_AfterTranslation"})
                xml = xml + keys(Port, std::string(format) + when, xmlFields);
        // The alarm lists have room for 41 configured columns.
        const std::vector<SettingRead> listColumns =
            keys(Main, "ListView_Unacked", numbered("Column", 1, 41)) +
            keys(Main, "ListView_Acked", numbered("Column", 1, 41)) +
            keys(Main, "ListView_SysLog", numbered("Column", 1, 3)) +
            keys(Main, "ListView_IDCodes", numbered("Column", 1, 15)) +
            keys(Main, "ListView_Types", numbered("Column", 1, 4)) +
            keys(Main, "ListView_DataCodes_SIA", numbered("Column", 0, 4)) +
            keys(Main, "ListView_DataCodes_ContactId", numbered("Column", 0, 2));
        // The count comes from the program's own column list, so a column added there asks for a
        // template entry by itself.
        const auto tableColumns = [](bool idCodes) { return int(CodeColumns(idCodes).size()); };
        // Entries with an empty list are needed as well, because their calls would otherwise be
        // reported as unfollowed. The body of a wrapper is one of these: the real keys are read
        // off the calls of the wrapper.
        return std::vector<ComputedRead>{
            {"SettingsLoad.cpp", "ReadIniString", "key", {}, "the body of own()"},
            {"SettingsLoad.cpp", "ReadMainIniString", "key", {}, "the body of main()"},
            {"SettingsLoad.cpp", "main", "key", {}, "the body of cyclicPeriod()"},
            {"SettingsLoad.cpp", "own", "ColorState_", keys(Main, "General", numbered("ColorState_", 0, 9)),
             "the colours of the ten alarm states"},
            {"Startup.cpp", "ReadIniString", "section", {}, "the body of own()"},
            {"NetworkRole.cpp", "ReadIniString", "key", {}, "the body of netKey()"},
            {"AlarmListPrint.cpp", "ReadIniString", "key", {}, "the body of printerKey()"},
            {"PagePrinter.cpp", "ReadIniString", "kSection", {}, "the body of readSetting()"},
            {"cPort.cpp", "ReadPortIniString", "key", {}, "the body of read()"},
            {"ColumnWidths.cpp", "ReadIniString", "section", listColumns, "the column widths of the lists"},
            {"AlarmListViews.cpp", "ReadIniString", "section",
             keys(Main, "ListView_UnAcked", {"Columns"}) + keys(Main, "ListView_Acked", {"Columns"}),
             "the columns of the two alarm lists"},
            {"TranslationTableEditor.cpp", "ReadIniString", "widthSection()",
             keys(Main, "ListView_Codes_IdCodes", numbered("Column", 1, tableColumns(true))) +
                 keys(Main, "ListView_Codes_TypeCodes", numbered("Column", 1, tableColumns(false))),
             "the column widths of the table editor"},
            {"IntakePort.cpp", "ReadPortIniString", "TranslationProtocolKey(Kind)",
             keys(Port, "Translate", translationKinds), "the translations of each kind"},
            {"XmlFieldMapping.cpp", "ReadPortIniString", "section", xml, "the XML field mapping sections"},
            {"PortHttp.cpp", "ReadLocalIniSection", "m_PortName", {{Port, "VirtualReceivers", ""}},
             "the virtual receivers of an HTTP port"},
            {"SerialControl.cpp", "GetPrivateProfileString", "COM", {{Main, "SerialDevices", AnyKey}},
             "the devices of the serial port numbers"},
            {"UsersFile.cpp", "GetPrivateProfileString", "UserName", {{SettingsFile::Users, "Users", AnyKey}},
             "the users of the station network"},
            {"SettingsModel.cpp", "ReadLocalIniSection", "section", {}, "the settings editor reads what templates name"},
            {"Registry.cpp", "GetPrivateProfileString", "Section", {},
             "the store of window places and filter boxes, no settings file"},
            {"SettingsModel.cpp", "GetPrivateProfileString", "section", {},
             "the settings editor reads what templates name"},
            {"SettingsTemplates.cpp", "GetPrivateProfileString", "std::to_string(n)", {},
             "the settings editor's category file"},
            {"AppendAlarm.cpp", "GetPrivateProfileString", "section", {}, "a translation's data-code file"},
            {"TranslationPanel.cpp", "ReadIniSection", ".DataCode", {}, "a translation's data-code file"},
            {"TranslationLists.cpp", "ReadIniSection", "section", {}, "a translation's data-code file"},
        };
    }();
    return table;
}

std::optional<SettingsFile> settingsFileNamed(std::string_view path)
{
    // Only the part after the last slash or backslash counts, in capitals, so "Data/Orvane.ini"
    // and "orvane.ini" give the same name. Without a separator npos + 1 is 0 and the whole text is
    // used.
    const std::string name = toUpperCp1252(path.substr(path.find_last_of("/\\") + 1));
    if (name == "ORVANE.INI")
        return SettingsFile::Main;
    if (name == "NIMBUSRECEIVERS.INI")
        return SettingsFile::NimbusReceivers;
    if (name == "USERS.INI")
        return SettingsFile::Users;
    // Port files are not recognised by name, so a call that writes one out is treated as computed,
    // like one that names an unknown file.
    return std::nullopt;
}

// The result of one scan. reads holds an entry for each call, so a key that is read in several
// places appears several times.
struct SourceScan {
    std::vector<SettingRead> reads;
    std::vector<std::string> unfollowed;  // computed reads that computedReads() does not list
    std::vector<std::string> stale;       // entries of computedReads() that match no call
};

// Loads the sources, looks in each for the calls of the readers that apply to it, and sorts every
// call found into written out, explained by computedReads(), or unfollowed. root must end with a
// slash: names are cut off right after it and compared with readerDefinitions.
SourceScan scanSource(const std::string& root)
{
    SourceScan scan;
    // used[i] belongs to entry i of computedReads(); what is still false at the end is stale.
    std::vector<bool> used(computedReads().size(), false);
    QDirIterator it(QString::fromStdString(root), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    std::vector<Source> sources;
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        const std::string name = path.substr(root.size());
        if (readerDefinitions.count(name))
            continue;
        std::string text;
        if (ReadWholeFile(path, text))
            sources.emplace_back(name, std::move(text));
    }
    for (const Source& src : sources) {
        for (const Reader& r : readers) {
            if (r.localTo && src.baseName() != r.localTo)
                continue;
            for (const Call& call : callsOf(src, r.name)) {
                const std::string where = src.name + ":" + std::to_string(call.line);
                const auto arg = [&](int i) -> std::optional<Argument> {
                    if (i < 0 || size_t(i) >= call.args.size())
                        return std::nullopt;
                    return call.args[size_t(i)];
                };
                // Section, key and file as written; the first one computed.
                std::optional<std::string> section = r.section ? std::optional<std::string>(r.section) : std::nullopt;
                // Stays empty for a reader of a whole section, which is how SettingRead marks such
                // a read.
                std::optional<std::string> key = std::string();
                std::optional<std::string> computed;
                // Only the first argument that is not written out is kept, in the order section,
                // key, file, and the table is matched against that one alone. For
                // ReadIniString(section, key) the entry must therefore name "section".
                auto take = [&](int i, std::optional<std::string>& into) {
                    const auto a = arg(i);
                    if (!a) {
                        computed = computed ? computed : std::optional<std::string>("(missing argument)");
                        into.reset();
                        return;
                    }
                    into = literalOf(src, *a);
                    if (!into && !computed)
                        computed = textOf(src, *a);
                };
                if (!r.section)
                    take(r.sectionArg, section);
                if (r.keyArg >= 0)
                    take(r.keyArg, key);
                SettingsFile file = r.file;
                // An optional file argument that is left out keeps the reader's own file. A needed
                // one goes through take() even when absent, which marks the call as computed.
                if (r.fileArg >= 0 && (r.fileArgNeeded || arg(r.fileArg))) {
                    std::optional<std::string> named;
                    take(r.fileArg, named);
                    // A name that is written out but is no known settings file also makes the call
                    // computed, so computedReads() has to explain it. An empty name keeps the
                    // reader's own file.
                    if (named && !named->empty()) {
                        if (const auto f = settingsFileNamed(*named))
                            file = *f;
                        else if (!computed)
                            computed = *named;
                    }
                }
                // Here section and key both hold a value, because take() leaves one empty only
                // when computed is set.
                if (!computed) {
                    scan.reads.push_back({file, *section, *key, where});
                    continue;
                }
                bool followed = false;
                for (size_t i = 0; i < computedReads().size(); ++i) {
                    const ComputedRead& c = computedReads()[i];
                    if (src.baseName() == c.source && std::string(r.name) == c.reader &&
                        computed->find(c.argument) != std::string::npos) {
                        used[i] = true;
                        followed = true;
                        // Each read is copied, because the table is shared and the place differs
                        // from call to call.
                        for (SettingRead read : c.reads) {
                            read.where = where;
                            scan.reads.push_back(std::move(read));
                        }
                        break;
                    }
                }
                if (!followed)
                    scan.unfollowed.push_back(where + ": " + r.name + "(" + *computed + ", ...)");
            }
        }
    }
    for (size_t i = 0; i < used.size(); ++i)
        if (!used[i])
            scan.stale.push_back(std::string(computedReads()[i].source) + ": " + computedReads()[i].reader + " " +
                                 computedReads()[i].argument);
    return scan;
}

// The scan runs once and is kept for the whole run, since both tests and each TemplateRemoved case
// use the same result.
const SourceScan& programSource()
{
    static const SourceScan scan = scanSource(sourceDir() + "src/");
    return scan;
}

// ---------------------------------------------------------------------------
// The templates
// ---------------------------------------------------------------------------

// The reads that the templates (language 001) in Folder do not describe,
// each as "<file> [<section>] <key> (<where>)".
std::vector<std::string> undescribed(const std::string& Folder, const std::vector<SettingRead>& Reads)
{
    // What one template file offers. It is filled at the first read of its section and reused for
    // the later ones.
    struct Described {
        bool found = false;
        std::set<std::string> blocks;  // in capitals
        bool openEnded = false;
    };
    std::map<std::string, Described> templates;
    std::vector<std::string> missing;
    std::set<std::string> told;
    for (const SettingRead& r : Reads) {
        const std::string name = templatePrefix(r.file) + "_" + r.section + "_001.tpl";
        // The key is in capitals, so sections that differ only in case, such as "ListView_Unacked"
        // and "ListView_UnAcked", share one entry.
        auto [it, fresh] = templates.try_emplace(toUpperCp1252(name));
        Described& d = it->second;
        if (fresh) {
            // Folder must end with a slash, as the name is added straight to it. A template that
            // is not found has no blocks, so each key of its section is reported.
            const std::string path = FindPathNoCase(Folder + name);
            d.found = FileExists(path);
            const std::string text = d.found ? ReadSettingsTemplateText(path) : std::string();
            for (const std::string& block : TemplateBlockNames(text)) {
                d.blocks.insert(toUpperCp1252(block));
                // One block of this kind describes keys of any name, so it answers for the whole
                // section.
                if (SelectKind(GetTemplateValueFromText(text, block, "Select")) == "SECTION")
                    d.openEnded = true;
            }
        }
        // A read of a whole section needs a template with at least one block, and AnyKey needs a
        // SECTION block. A named key needs its own block or a SECTION block, with case ignored.
        const bool ok = r.key.empty() ? d.found && !d.blocks.empty()
                        : r.key == AnyKey ? d.openEnded
                                          : d.openEnded || d.blocks.count(toUpperCp1252(r.key)) > 0;
        const std::string what = fileName(r.file) + " [" + r.section + "]" + (r.key.empty() ? "" : " " + r.key);
        // A key read in several places is reported once, with the first place. told is in
        // capitals, so another spelling of the same key adds no second message.
        if (!ok && told.insert(toUpperCp1252(what)).second)
            missing.push_back(what + " (" + r.where + ")");
    }
    return missing;
}

bool readsKey(const std::vector<SettingRead>& reads, SettingsFile file, const std::string& section,
              const std::string& key, const std::string& source)
{
    // Section and key must match exactly here, unlike in undescribed(). The source is looked for
    // inside "where", which also holds the folder and the line.
    return std::any_of(reads.begin(), reads.end(), [&](const SettingRead& r) {
        return r.file == file && r.section == section && r.key == key && r.where.find(source) != std::string::npos;
    });
}

TEST(TemplateCompleteness, EveryReadInTheSourceIsFollowed)
{
    // The two empty lists alone do not show that written-out calls are recognised: one that
    // callsOf() overlooked would be in neither. The samples below cover that.
    const SourceScan& scan = programSource();
    EXPECT_TRUE(scan.unfollowed.empty()) << "computed settings reads that computedReads() does not list:\n"
                                         << ::testing::PrintToString(scan.unfollowed);
    EXPECT_TRUE(scan.stale.empty()) << "computedReads() entries that match no call:\n"
                                    << ::testing::PrintToString(scan.stale);
    // Reads of every kind are found: written out, through a file's own
    // reader, and computed.
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "General", "DefaultZoom", "MapBox.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "General", "AlarmPictures", "AlarmPicture.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "General", "Printer.Orientation", "AlarmListPrint.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "NetWork", "NetworkPort", "NetworkRole.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "AlarmPagePrinter", "Orientation", "PagePrinter.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Port, "General", "XMLPassword", "XmlFormats.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Port, "General", "ReopenInterval", "cPort.cpp"));
    // Comes from the computedReads() entry for ColorState_ and is the last of its ten keys, so it
    // also checks the upper end of numbered().
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "General", "ColorState_9", "SettingsLoad.cpp"));
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::Main, "ObjectInfoEditform", "", "SettingsLoad.cpp"));
    // Reads a whole section of a file other than the main one, so it depends on the file argument
    // being recognised by name.
    EXPECT_TRUE(readsKey(scan.reads, SettingsFile::NimbusReceivers, "Receivers", "", "CommentBox.cpp"));
}

TEST(TemplateCompleteness, EveryKeyTheProgramReadsHasAShippedTemplate)
{
    // Comparing with an empty list, not just its size, makes a failure print each missing key and
    // where it is read.
    EXPECT_EQ(undescribed(sourceDir() + "resources/Templates/", programSource().reads), std::vector<std::string>{});
}

// A shipped template with one entry taken away: the check names the key.
struct RemovedCase {
    const char* name;
    const char* file;   // a template file
    const char* block;  // the block taken out; nullptr: the whole file
    const char* found;  // how the check names the key
};
// GoogleTest finds this function through the namespace of the type, so it has to stay beside
// RemovedCase. It makes a failure show the case name.
void PrintTo(const RemovedCase& c, std::ostream* os) { *os << c.name; }

class TemplateRemoved : public ::testing::TestWithParam<RemovedCase> {};

// The text without the block "[Block]" (up to the next block or the end).
std::string withoutBlock(const std::string& text, const std::string& block)
{
    // A block that is not found leaves the text unchanged. The caller then finds nothing missing
    // and fails, so a misspelt case cannot pass unnoticed.
    const size_t start = text.find("[" + block + "]\r\n");
    if (start == std::string::npos)
        return text;
    // The search starts inside the header, so the line break of an empty block can already be the
    // one before the next "[". Adding 2 skips that break: "[A]\r\nx\r\n[B]\r\n" without A gives
    // "[B]\r\n".
    const size_t next = text.find("\r\n[", start + 1);
    return text.substr(0, start) + (next == std::string::npos ? std::string() : text.substr(next + 2));
}

TEST_P(TemplateRemoved, IsFoundByTheCheck)
{
    const RemovedCase& c = GetParam();
    TempFolder dir;
    const std::string shipped = sourceDir() + "resources/Templates/";
    // All templates are copied, as any other one left out would add its own keys to the result.
    // With no block given, the named file is not written at all.
    for (const std::string& name : ListFiles(shipped, "*")) {
        std::string text;
        ASSERT_TRUE(ReadWholeFile(shipped + name, text)) << name;
        if (name != c.file)
            dir.write(name, text);
        else if (c.block)
            dir.write(name, withoutBlock(text, c.block));
    }
    const std::vector<std::string> missing = undescribed(dir.path(), programSource().reads);
    // Exactly one key may be missing, so this also fails if the shipped set itself lacks an entry.
    // It must stop the test here, since front() needs an element.
    ASSERT_EQ(missing.size(), 1u) << ::testing::PrintToString(missing);
    // Only the beginning is compared, because the message goes on with the source file and line,
    // which change with the program.
    EXPECT_EQ(missing.front().substr(0, std::string(c.found).size()), c.found) << missing.front();
}

// The cases take different paths: keys written out in a call, ColorState_7 from a computed read,
// and two open-ended sections reported with "*", one losing its SECTION block and the other its
// whole file.
INSTANTIATE_TEST_SUITE_P(
    Entries, TemplateRemoved,
    ::testing::Values(RemovedCase{"MapZoom", "Orvane_General_001.tpl", "DefaultZoom", "Orvane.INI [General] DefaultZoom"},
                      RemovedCase{"PagingLinkAddress", "Orvane_Nimbus_001.tpl", "BindSocketToAddress",
                                  "Orvane.INI [Nimbus] BindSocketToAddress"},
                      RemovedCase{"PortNumber", "Port_General_001.tpl", "PortNumber", "Port*.ini [General] PortNumber"},
                      RemovedCase{"StateColour", "Orvane_General_001.tpl", "ColorState_7",
                                  "Orvane.INI [General] ColorState_7"},
                      RemovedCase{"SerialDevices", "Orvane_SerialDevices_001.tpl", "SerialDevices",
                                  "Orvane.INI [SerialDevices] *"},
                      RemovedCase{"UsersFile", "Users_Users_001.tpl", nullptr, "Users.INI [Users] *"}),
    [](const ::testing::TestParamInfo<RemovedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::test
