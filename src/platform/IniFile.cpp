#include "platform/IniFile.h"

#include "platform/Blanks.h"
#include "platform/Cp1252.h"
#include "platform/files/FileStamp.h"
#include "platform/files/ReadFile.h"
#include "platform/files/RewriteInPlace.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace orvane {

namespace {

enum class Kind { Blank, Comment, Section, Key, Other };

struct Line {
    size_t begin = 0; // first byte of the line
    size_t end = 0;   // end of its text (before CR LF / LF)
    size_t next = 0;  // first byte of the following line
    Kind kind = Kind::Blank;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

std::vector<Line> parse(std::string_view text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    // A byte-order mark in front of the first line is not part of it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    while (pos < text.size()) {
        Line l;
        l.begin = pos;
        const size_t lf = text.find('\n', pos);
        l.next = lf == std::string_view::npos ? text.size() : lf + 1;
        l.end = lf == std::string_view::npos ? text.size() : lf;
        if (l.end > l.begin && text[l.end - 1] == '\r')
            --l.end;
        const std::string_view t = TrimBlanks(text.substr(l.begin, l.end - l.begin));
        if (t.empty()) {
            l.kind = Kind::Blank;
        } else if (t[0] == ';') {
            l.kind = Kind::Comment;
        } else if (t[0] == '[' && t.find(']') != std::string_view::npos) {
            l.kind = Kind::Section;
            l.name = TrimBlanks(t.substr(1, t.find(']') - 1));
        } else if (const size_t eq = t.find('='); eq != std::string_view::npos) {
            l.kind = Kind::Key;
            l.name = TrimBlanks(t.substr(0, eq));
            l.value = TrimBlanks(t.substr(eq + 1));
        } else {
            l.kind = Kind::Other;
        }
        lines.push_back(l);
        pos = l.next;
    }
    return lines;
}

// Index range [first, last) of the body of the first section of that name;
// false when there is none. headerIndex gets the "[...]" line.
bool findSection(const std::vector<Line>& lines, std::string_view section, size_t& headerIndex,
                 size_t& first, size_t& last)
{
    const std::string_view want = TrimBlanks(section);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::Section && equalsNoCase(lines[i].name, want)) {
            headerIndex = i;
            first = i + 1;
            last = first;
            while (last < lines.size() && lines[last].kind != Kind::Section)
                ++last;
            return true;
        }
    }
    return false;
}

// Index of the first key line of the name in [first, last), or last.
size_t findKey(const std::vector<Line>& lines, size_t first, size_t last, std::string_view key)
{
    const std::string_view want = TrimBlanks(key);
    for (size_t i = first; i < last; ++i)
        if (lines[i].kind == Kind::Key && equalsNoCase(lines[i].name, want))
            return i;
    return last;
}

std::string cut(std::string_view s, size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    return std::string(s.substr(0, bufferSize - 1));
}

// The line ending the text already uses; CR LF for a new text.
std::string_view lineEndOf(std::string_view text)
{
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos || (lf > 0 && text[lf - 1] == '\r'))
        return "\r\n";
    return "\n";
}

// A name or value must stay on its line: a line break in it would start a
// new line of the file (and could add keys nobody meant to write).
std::string oneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// Makes sure the text ends with a line ending before something is added.
void terminate(std::string& text, std::string_view eol)
{
    if (!text.empty() && text.back() != '\n')
        text += eol;
}

std::string getString(const std::vector<Line>& lines, std::string_view section, std::string_view key,
                      std::string_view def, size_t bufferSize)
{
    size_t header = 0, first = 0, last = 0;
    if (findSection(lines, section, header, first, last)) {
        const size_t k = findKey(lines, first, last, key);
        if (k < last) {
            std::string_view v = lines[k].value;
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return cut(v, bufferSize);
        }
    }
    size_t e = def.size();
    while (e > 0 && IsBlank(def[e - 1]))
        --e;
    return cut(def.substr(0, e), bufferSize);
}

std::vector<std::string> getSection(std::string_view text, const std::vector<Line>& lines, std::string_view section)
{
    std::vector<std::string> out;
    size_t header = 0, first = 0, last = 0;
    if (!findSection(lines, section, header, first, last))
        return out;
    for (size_t i = first; i < last; ++i) {
        if (lines[i].kind == Kind::Key || lines[i].kind == Kind::Other)
            out.emplace_back(TrimBlanks(text.substr(lines[i].begin, lines[i].end - lines[i].begin)));
    }
    return out;
}

std::string writeString(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                        std::string_view key, std::string_view value)
{
    const std::string_view eol = lineEndOf(text);
    const std::string v = oneLine(value);
    size_t header = 0, first = 0, last = 0;
    std::string out(text);

    if (!findSection(lines, section, header, first, last)) {
        terminate(out, eol);
        out += "[" + oneLine(TrimBlanks(section)) + "]";
        out += eol;
        out += oneLine(TrimBlanks(key)) + "=" + v;
        out += eol;
        return out;
    }

    const size_t k = findKey(lines, first, last, key);
    if (k < last) {
        const Line& l = lines[k];
        if (l.value == v)
            return out; // same value: the line stays as it is written
        // The key keeps the spelling it has in the file.
        out.replace(l.begin, l.end - l.begin, std::string(l.name) + "=" + v);
        return out;
    }

    // New key: after the section's last key line, else after its header.
    size_t after = header;
    for (size_t i = first; i < last; ++i)
        if (lines[i].kind == Kind::Key || lines[i].kind == Kind::Other)
            after = i;
    const Line& l = lines[after];
    std::string insert = oneLine(TrimBlanks(key)) + "=" + v;
    if (l.next == l.end) {
        // The line has no line ending (end of the file).
        out.insert(l.end, std::string(eol) + insert + std::string(eol));
    } else {
        out.insert(l.next, insert + std::string(eol));
    }
    return out;
}

std::string deleteKey(std::string_view text, const std::vector<Line>& lines, std::string_view section,
                      std::string_view key)
{
    size_t header = 0, first = 0, last = 0;
    std::string out(text);
    if (!findSection(lines, section, header, first, last))
        return out;
    const size_t k = findKey(lines, first, last, key);
    if (k < last)
        out.erase(lines[k].begin, lines[k].next - lines[k].begin);
    return out;
}

// Whether the two texts of one length differ only in bytes that play no
// part in taking the lines apart (no line breaks, section or key marks,
// comment marks or blanks, and not a byte-order mark), so that both have
// the same lines at the same places.
bool onlyPlainBytesDiffer(std::string_view a, std::string_view b)
{
    const auto plain = [](char c) {
        return c != '\r' && c != '\n' && c != '[' && c != ']' && c != '=' && c != ';' && !IsBlank(c);
    };
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && (i < 3 || !plain(a[i]) || !plain(b[i])))
            return false;
    return true;
}

// A settings file's text with its lines taken apart.
struct SettingsText {
    std::string text;
    std::vector<Line> lines;  // views into text
    FileStamp stamp;
    bool stampSeen = false;   // stamp is that of the file under the name as given, holding text
    uint64_t ownChanges = 0;  // OwnFileChanges() when the stamp was last seen
    uint64_t keptRead = 0;    // the read of the kept file that gave text (ReadOpenFileWhole); 0 none
    void seen() { ownChanges = OwnFileChanges(); }
    void setText(std::string t)
    {
        text = std::move(t);
        lines = parse(text);
    }
    // The text after a write of the same length: a value's plain bytes
    // changed in place (a counter stepped) leave every line where it was,
    // so the lines are not taken apart again.
    void changeText(std::string t)
    {
        if (t.size() == text.size() && onlyPlainBytesDiffer(text, t))
            std::copy(t.begin(), t.end(), text.begin());  // in place: the views stay valid
        else
            setText(std::move(t));
    }
};

// What the open read scopes keep, by the path as the callers give it. Each
// entry lives in its own allocation, so its lines keep pointing into its text.
int g_readScopes = 0;

std::unordered_map<std::string, std::unique_ptr<SettingsText>>& cachedFiles()
{
    static std::unordered_map<std::string, std::unique_ptr<SettingsText>> kept;
    return kept;
}

// What the last scopes kept, by the same path. A later scope takes it as it
// is while the system's notices vouch that the file's bytes did not change
// since they were read (OpenFileUnchangedSinceRead): the main settings file,
// read for every alarm, is then neither read nor taken apart. Else it reads
// the file, and takes the lines already taken apart when the file holds the
// same bytes (a settings file of a few hundred keys costs more to take apart
// than to read).
std::unordered_map<std::string, std::unique_ptr<SettingsText>>& readBefore()
{
    static std::unordered_map<std::string, std::unique_ptr<SettingsText>> before;
    return before;
}

// The changes an open write batch has gathered, by the path as the callers
// give it: the text as it will be written (what reads see meanwhile) and
// each change in order, made again on the file as it is when the batch ends.
struct GatheredWrites {
    std::string text;
    std::vector<std::function<std::string(const std::string&)>> changes;
};
int g_writeBatches = 0;

std::map<std::string, GatheredWrites>& gatheredWrites()
{
    static std::map<std::string, GatheredWrites> gathered;
    return gathered;
}

// The file's text: the copy a read scope keeps while the file's stamp is
// the one it was read with, else read now (and kept, inside a scope, when
// it was found under the name as given, which is the name the stamp is
// taken of). `readable` is false when the file cannot be read (the text is
// then empty).
const SettingsText& settingsText(const std::string& file, SettingsText& local, bool& readable,
                                 bool forWriting = false)
{
    readable = true;
    if (g_writeBatches > 0)
        if (const auto it = gatheredWrites().find(file); it != gatheredWrites().end()) {
            local.setText(it->second.text);
            return local;
        }
    if (g_readScopes > 0) {
        auto& kept = cachedFiles();
        if (auto it = kept.find(file); it != kept.end()) {
            // Nothing the station wrote since: the scope's copy holds for
            // reading. A write always looks at the file's name first, however
            // lately it was read: another program may have put a new file
            // under the name (an editor saves by rename) a moment ago, and a
            // counter stepped in the file it replaced would be lost, its
            // number given out again.
            if (!forWriting && it->second->ownChanges == OwnFileChanges())
                return *it->second;
            FileStamp now;
            if (StampOfFile(file, now) && now == it->second->stamp) {
                it->second->seen();
                return *it->second;
            }
            kept.erase(it);
        }
        FileStamp stamp;
        // A write looks at the file itself (above), also at a scope's start.
        if (!forWriting)
            if (auto before = readBefore().find(file); before != readBefore().end())
                if (OpenFileUnchangedSinceRead(file, before->second->keptRead, stamp)) {
                    std::unique_ptr<SettingsText> entry = std::move(before->second);
                    readBefore().erase(before);
                    entry->stamp = stamp;
                    entry->stampSeen = true;
                    entry->seen();
                    return *kept.emplace(file, std::move(entry)).first->second;
                }
        std::string bytes;
        bool foundAsGiven = false;
        uint64_t read = 0;
        readable = ReadOpenFileWhole(file, bytes, stamp, foundAsGiven, MostSettingsFileBytes, &read);
        if (readable && foundAsGiven) {
            std::unique_ptr<SettingsText> entry;
            if (auto before = readBefore().find(file); before != readBefore().end()) {
                if (before->second->text == bytes)
                    entry = std::move(before->second);
                readBefore().erase(before);
            }
            if (!entry) {
                entry = std::make_unique<SettingsText>();
                entry->setText(std::move(bytes));
            }
            entry->keptRead = read;
            entry->stamp = stamp;
            entry->stampSeen = true;
            entry->seen();
            return *kept.emplace(file, std::move(entry)).first->second;
        }
        local.setText(std::move(bytes));
        return local;
    }
    std::string bytes;
    bool foundAsGiven = false;
    readable = ReadWholeFile(file, bytes, local.stamp, foundAsGiven, MostSettingsFileBytes);
    local.stampSeen = readable && foundAsGiven;
    local.setText(std::move(bytes));
    return local;
}

// Every write of the station's own goes through forgetCached or keepWritten:
// what the last scopes kept of the file is no longer what a read gave, so
// the next scope reads the file (not waiting for the system's notice of the
// write, which the present piece of work may not read).
void notAsRead(const std::string& file)
{
    if (auto before = readBefore().find(file); before != readBefore().end())
        before->second->keptRead = 0;
}

void forgetCached(const std::string& file)
{
    notAsRead(file);
    if (g_readScopes > 0)
        cachedFiles().erase(file);
}

// The written text replaces the kept one, with the stamp the write left.
void keepWritten(const std::string& file, std::string text, const FileStamp& stamp)
{
    notAsRead(file);
    if (g_readScopes == 0)
        return;
    auto& kept = cachedFiles();
    const auto it = kept.find(file);
    if (it == kept.end())
        return;
    it->second->changeText(std::move(text));
    it->second->keptRead = 0;
    it->second->stamp = stamp;
    it->second->stampSeen = true;
    it->second->seen();
}

} // namespace

SettingsReadScope::SettingsReadScope()
{
    ++g_readScopes;
}

SettingsReadScope::~SettingsReadScope()
{
    if (--g_readScopes > 0)
        return;
    // Kept for the next scope's reads only as lines to take again when the
    // file still holds the same bytes; a few files at most.
    auto& before = readBefore();
    for (auto& [file, text] : cachedFiles()) {
        if (before.size() >= 8 && !before.contains(file))
            before.clear();
        before[file] = std::move(text);
    }
    cachedFiles().clear();
}

std::string IniTextGetString(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view def, size_t bufferSize)
{
    return getString(parse(text), section, key, def, bufferSize);
}

std::vector<std::string> IniTextGetSection(std::string_view text, std::string_view section)
{
    return getSection(text, parse(text), section);
}

std::string IniTextWriteString(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value)
{
    return writeString(text, parse(text), section, key, value);
}

std::string IniTextDeleteKey(std::string_view text, std::string_view section, std::string_view key)
{
    return deleteKey(text, parse(text), section, key);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& file, size_t bufferSize)
{
    SettingsText local;
    bool readable = false;
    // A missing file reads as empty: the default comes back.
    const SettingsText& f = settingsText(file, local, readable);
    return getString(f.lines, section, key, def, bufferSize);
}

std::vector<std::string> GetPrivateProfileSection(std::string_view section, const std::string& file)
{
    SettingsText local;
    bool readable = false;
    const SettingsText& f = settingsText(file, local, readable);
    return getSection(f.text, f.lines, section);
}

namespace {

// WritePrivateProfileString, or only in place when asked (NotInPlace: the
// change needs the whole file written, which is not done).
// Within a write batch: the change is gathered for the file (false when
// the file is there but cannot be read: it is never replaced with a
// fragment).
bool gather(const std::string& file, std::function<std::string(const std::string&)> change)
{
    auto& gathered = gatheredWrites();
    auto it = gathered.find(file);
    if (it == gathered.end()) {
        SettingsText local;
        bool existed = false;
        const SettingsText& f = settingsText(file, local, existed, true);
        if (!existed && FileExists(file))
            return false;
        it = gathered.emplace(file, GatheredWrites{f.text, {}}).first;
    }
    it->second.text = change(it->second.text);
    it->second.changes.push_back(std::move(change));
    return true;
}

InPlaceWrite writeKey(std::string_view section, std::string_view key, std::string_view value,
                      const std::string& file, bool inPlaceOnly)
{
    if (g_writeBatches > 0 && !inPlaceOnly)
        return gather(file, [section = std::string(section), key = std::string(key),
                             value = std::string(value)](const std::string& text) {
                   return IniTextWriteString(text, section, key, value);
               })
                   ? InPlaceWrite::Written
                   : InPlaceWrite::Failed;
    SettingsText local;
    bool existed = false;
    const SettingsText& f = settingsText(file, local, existed, true);
    if (!existed && FileExists(file))
        return InPlaceWrite::Failed; // there but unreadable: never replace it with a fragment
    std::string changed = writeString(f.text, f.lines, section, key, value);
    if (existed && changed == f.text)
        return InPlaceWrite::Written;
    if (!existed) {
        if (inPlaceOnly)
            return InPlaceWrite::NotInPlace;
        forgetCached(file);
        return WriteFileAtomic(file, changed, true) ? InPlaceWrite::Written : InPlaceWrite::Failed;
    }
    // A value that keeps its length (a counter stepping from 1234 to 1235)
    // changes only its own bytes.
    // The file's stamp was looked at for this write: a file that is still
    // the one seen gets the changed bytes through the descriptor kept open.
    FileStamp stamp;
    const InPlaceRewrite inPlace = f.stampSeen ? RewriteSeenFileBytesInPlace(file, f.stamp, f.text, changed, stamp)
                                               : RewriteFileBytesInPlace(file, f.text, changed, stamp);
    switch (inPlace) {
    case InPlaceRewrite::Written:
        keepWritten(file, std::move(changed), stamp);
        return InPlaceWrite::Written;
    case InPlaceRewrite::Unchanged:
        return InPlaceWrite::Written;
    case InPlaceRewrite::ReadOnly:
        return InPlaceWrite::Failed;
    case InPlaceRewrite::NotInPlace:
    case InPlaceRewrite::NotAsExpected:
        break;
    }
    // A file the station may not write is told as such at once, also where
    // the change would not have been made in place.
    if (inPlaceOnly)
        return f.stampSeen && (f.stamp.mode & 0222) == 0 ? InPlaceWrite::Failed : InPlaceWrite::NotInPlace;
    // The whole file is written, from the file as it is now (it may have
    // changed since the text was read).
    forgetCached(file);
    std::string now;
    if (!ReadWholeFile(file, now, MostSettingsFileBytes))
        return InPlaceWrite::Failed;
    const std::string changedNow = IniTextWriteString(now, section, key, value);
    return changedNow == now || RewriteFileBytes(file, now, changedNow) ? InPlaceWrite::Written : InPlaceWrite::Failed;
}

} // namespace

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& file)
{
    return writeKey(section, key, value, file, false) == InPlaceWrite::Written;
}

InPlaceWrite WritePrivateProfileStringInPlace(std::string_view section, std::string_view key, std::string_view value,
                                              const std::string& file)
{
    return writeKey(section, key, value, file, true);
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key, const std::string& file)
{
    if (g_writeBatches > 0)
        return gather(file, [section = std::string(section), key = std::string(key)](const std::string& text) {
            return IniTextDeleteKey(text, section, key);
        });
    SettingsText local;
    bool readable = false;
    const SettingsText& f = settingsText(file, local, readable, true);
    if (!readable)
        return !FileExists(file);
    const std::string changed = deleteKey(f.text, f.lines, section, key);
    if (changed == f.text)
        return true;
    forgetCached(file);
    return WriteFileAtomic(file, changed, true);
}

IniWriteBatch::IniWriteBatch() { ++g_writeBatches; }

IniWriteBatch::~IniWriteBatch()
{
    if (--g_writeBatches > 0)
        return;
    std::map<std::string, GatheredWrites> gathered;
    gathered.swap(gatheredWrites());
    for (const auto& [file, writes] : gathered) {
        // Made again on the file as it is now: another program may have
        // changed it meanwhile.
        forgetCached(file);
        std::string now;
        const bool existed = ReadWholeFile(file, now, MostSettingsFileBytes);
        if (!existed && FileExists(file))
            continue;
        std::string changed = now;
        for (const auto& change : writes.changes)
            changed = change(changed);
        if (existed && changed == now)
            continue;
        if (existed)
            RewriteFileBytes(file, now, changed);
        else
            WriteFileAtomic(file, changed, true);
    }
}

} // namespace orvane
