#include "alarms/translation/LastEvents.h"

#include "alarms/AlarmViews.h"
#include "alarms/cAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/SlicedJob.h"
#include "foundation/Station.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/files/PiecewiseFileWriter.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

std::string LastEventsFilePath(std::string_view name)
{
    return station().DataPath + "Data/" + std::string(name) + ".LastEvents";
}

std::string LastEventsJournalPath(std::string_view name)
{
    return station().DataPath + "Data/" + std::string(name) + ".LastEvents.journal";
}

std::string LastEventsOldJournalPath(std::string_view name) { return LastEventsJournalPath(name) + ".old"; }

std::string ServiceOutFilePath(std::string_view name)
{
    return station().DataPath + "Data/" + std::string(name) + ".ServiceOut";
}

std::string FormatStamp14(double date) { return FormatVbDate(date, "YYYYMMDDHHNNSS"); }

double ParseStamp14(std::string_view text)
{
    if (text.empty())
        return 0;
    auto part = [text](size_t from, size_t n) -> int {
        if (from >= text.size())
            return 0;
        return int(CLng(Val(text.substr(from, n))));
    };
    return DateSerial(part(0, 4), part(4, 2), part(6, 2))
           + TimeSerial(part(8, 2), part(10, 2), part(12, 2));
}

namespace {

// A journal that has grown past the last-events file, and past this, is
// folded into a whole new last-events file: writing the whole file then
// costs no more than the journal lines written since the last one.
constexpr int64_t MinFoldBytes = 1 << 20;

// An object heard since its alive test runs, one whose alive test has
// failed (heard or not: its alarm was raised and must not be raised again
// after a restart), and one in service mode.
bool WorthKeeping(const cIDCode& o)
{
    const bool failed = o.m_AliveTestIntervalHasExceeded || o.m_AliveTest2IntervalHasExceeded;
    return ((o.AliveTestIsToBeUsed(1) || o.AliveTestIsToBeUsed(2)) && (o.m_LastIncomingEvent > 0 || failed))
           || o.m_ServiceMode != 0;
}

void appendLine(std::string& text, const cIDCode& o)
{
    text += o.m_IdCode;
    text += ';';
    text += FormatStamp14(o.m_LastIncomingEvent);
    text += ';';
    text += FormatStamp14(o.GetNextAliveTestExpirationTime(1));
    text += o.m_AliveTestIntervalHasExceeded ? ";-1;" : ";0;";
    text += Str(o.m_ServiceMode);
    text += ';';
    text += FormatStamp14(o.m_ServicePeriodBegin);
    text += ';';
    text += FormatStamp14(o.m_ServicePeriodEnd);
    text += ';';
    text += FormatStamp14(o.GetNextAliveTestExpirationTime(2));
    text += o.m_AliveTest2IntervalHasExceeded ? ";-1" : ";0";
    text += "\r\n";
}

// The journal record of an ID code: what a whole last-events file written
// now holds of it. A restore applies every line of an ID code to its first
// object, the later line winning, so the line of the last object kept under
// it is what counts. Replace stands in for one object (an alarm on its way).
std::string recordOf(const cTranslate& t, const std::string& idCode, const cIDCode* replace = nullptr,
                     const cIDCode* with = nullptr)
{
    const auto& positions = t.PositionsWithIdCodeKey(t.IdCodeKey(idCode));
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const cIDCode* o = t.m_IdCodes[size_t(*it)].get();
        if (!o || o->m_IdCode != idCode)
            continue;
        if (o == replace)
            o = with;
        if (WorthKeeping(*o)) {
            std::string record = "=";
            appendLine(record, *o);
            return record;
        }
    }
    return "-" + idCode + "\r\n";
}

// A text as hex digits (two a byte), so that no separator of a journal
// line can be in it, and back (a digit pair that is no hex digits is
// passed over).
std::string toHex(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::string fromHex(std::string_view hex)
{
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high >= 0 && low >= 0)
            text.push_back(static_cast<char>(high * 16 + low));
    }
    return text;
}

uint64_t fingerprint(std::string_view record)
{
    uint64_t h = std::hash<std::string_view>{}(record);
    return h == 0 ? 1 : h;
}

std::string progressRecord(int64_t applied)
{
    return applied < 0 ? std::string(">\r\n") : ">" + std::to_string(applied) + "\r\n";
}

void reportWrite(cTranslate& t, bool ok, const std::string& path)
{
    ObjectStateJournal& j = t.m_StateJournal;
    if (ok) {
        j.WriteFailed = false;
        return;
    }
    if (!j.WriteFailed)
        WriteLog("Could not write '" + path + "'; the objects' state is written again once it can be",
                 LogFailure, LogKind::Station);
    j.WriteFailed = true;
}

// Appends whole lines to the journal in one write, after what the journal
// holds: a write cut short before (a full disk) leaves no part of a line
// behind to run into these.
bool appendToJournal(cTranslate& t, std::string_view bytes)
{
    if (bytes.empty())
        return true;
    const std::string path = LastEventsJournalPath(t.m_FileName);
    const bool ok = AppendAfterKnownEnd(path, t.m_StateJournal.JournalBytes, bytes);
    reportWrite(t, ok, path);
    return ok;
}

// The records of up to all noted changes of the translation, as the budget
// allows; written in one write. False when the budget ended the slice.
bool writeChanges(cTranslate& t, SliceBudget& budget)
{
    ObjectStateJournal& j = t.m_StateJournal;
    size_t taken = 0;
    std::string records;
    std::vector<std::pair<cIDCode*, uint64_t>> written;
    bool spent = false;
    while (taken < j.Changed.size()) {
        if (budget.Spent()) {
            spent = true;
            break;
        }
        cIDCode* o = j.Changed[taken++].get();
        if (!o)
            continue;
        std::string record = recordOf(t, o->m_IdCode);
        const uint64_t print = fingerprint(record);
        // A change that left the record as it was (a state put back) needs
        // no line.
        if (print == o->m_JournalledRecord)
            continue;
        records += record;
        written.emplace_back(o, print);
    }
    if (!appendToJournal(t, records))
        return !spent;  // the changes stay noted and are tried again at the next turn
    for (const auto& [o, print] : written)
        o->m_JournalledRecord = print;
    for (size_t i = 0; i < taken; ++i) {
        if (j.Changed.front())
            j.Changed.front()->m_StateChangeNoted = false;
        j.Changed.pop_front();
    }
    return !spent;
}

bool writeAllChanges(cTranslate& t)
{
    SliceBudget all = SliceBudget::Unlimited();
    writeChanges(t, all);
    return t.m_StateJournal.Changed.empty();
}

// Replaces the last-events file with the text, which holds every change
// the journals hold, and empties the journals (the progress of an import
// under way stays).
bool replaceFiles(cTranslate& t, const std::string& text)
{
    ObjectStateJournal& j = t.m_StateJournal;
    const std::string path = LastEventsFilePath(t.m_FileName);
    const bool written = WriteFileAtomic(path, text);
    reportWrite(t, written, path);
    if (!written)
        return false;
    j.LastEventsBytes = int64_t(text.size());
    DeleteFile(LastEventsOldJournalPath(t.m_FileName));
    const std::string journal = LastEventsJournalPath(t.m_FileName);
    if (j.ServiceInApplied < 0) {
        DeleteFile(journal);
        j.JournalBytes = FileExists(journal) ? j.JournalBytes : 0;
        return true;
    }
    const std::string rest = progressRecord(j.ServiceInApplied);
    if (WriteFileAtomic(journal, rest))
        j.JournalBytes = int64_t(rest.size());
    return true;  // else the journal stays: read after the new file it gives the same state
}

void abandonFold(cTranslate& t)
{
    ObjectStateJournal& j = t.m_StateJournal;
    j.Folding = false;
    j.FoldObjects.clear();
    j.FoldObjects.shrink_to_fit();
    j.FoldFile.reset();
}

// One slice of making a whole new last-events file; true once it is done
// (or given up until the next bound is passed). The journal so far is set
// aside first: the new file holds what it says, and the lines from now on
// go to a journal of their own, read after both.
bool foldSlice(const std::shared_ptr<cTranslate>& tp, SliceBudget& budget)
{
    cTranslate& t = *tp;
    ObjectStateJournal& j = t.m_StateJournal;
    const std::string old = LastEventsOldJournalPath(t.m_FileName);
    if (!j.Folding) {
        // One set aside by a fold that did not end stays until one does.
        if (!FileExists(old) && RenameFile(LastEventsJournalPath(t.m_FileName), old)) {
            j.JournalBytes = 0;
            if (j.ServiceInApplied >= 0)
                appendToJournal(t, progressRecord(j.ServiceInApplied));
        }
        j.Folding = true;
        j.FoldObjects = t.m_IdCodes;
        j.FoldNext = 0;
        j.FoldBytes = 0;
        j.FoldFile = std::make_shared<PiecewiseFileWriter>(LastEventsFilePath(t.m_FileName));
    }
    std::string text;
    bool spent = false;
    while (j.FoldNext < j.FoldObjects.size()) {
        if (budget.Spent()) {
            spent = true;
            break;
        }
        const cIDCode* o = j.FoldObjects[j.FoldNext++].get();
        // An object a reload took out of the translation meanwhile is gone.
        if (o && !o->m_IsToBeDeleted && WorthKeeping(*o))
            appendLine(text, *o);
    }
    j.FoldBytes += int64_t(text.size());
    j.FoldFile->Append(text);
    if (spent)
        return false;
    // Every change made while the file was being made goes to the journal
    // after it; the lines set aside are then done with.
    const bool placed = writeAllChanges(t) && j.FoldFile->Finish();
    reportWrite(t, placed, LastEventsFilePath(t.m_FileName));
    if (placed) {
        j.LastEventsBytes = j.FoldBytes;
        DeleteFile(old);
    }
    abandonFold(t);
    return true;
}

bool foldDue(const cTranslate& t)
{
    const ObjectStateJournal& j = t.m_StateJournal;
    return j.Folding || j.JournalBytes > std::max(MinFoldBytes, j.LastEventsBytes);
}

bool journalSlice(SliceBudget& budget)
{
    const Station& s = station();
    if (s.IsNetworkClient)
        return true;
    // A copy: a reload may change the collection between two slices.
    const std::vector<std::shared_ptr<cTranslate>> translations = s.TranslationCollection;
    for (const auto& t : translations)
        if (t && !t->m_IsToBeDeleted && !writeChanges(*t, budget))
            return false;
    for (const auto& t : translations)
        if (t && !t->m_IsToBeDeleted && foldDue(*t) && !foldSlice(t, budget))
            return false;
    return true;
}

SlicedJob& journalJob()
{
    Station& s = station();
    if (!s.ObjectStateJournalJob)
        s.ObjectStateJournalJob = std::make_shared<SlicedJob>("job object-state journal", 64);
    return *s.ObjectStateJournalJob;
}

// Writes the translation's last-events file whole from the objects of now
// and empties its journal. The record each object would be written as is
// now in the file: a change that leaves it so writes no journal line.
bool foldNow(cTranslate& t)
{
    abandonFold(t);
    // The journal takes every change first: should the new file not be
    // written, it still holds the state.
    if (!writeAllChanges(t))
        return false;
    std::string text;
    std::vector<uint64_t> records;
    records.reserve(t.m_IdCodes.size());
    for (const auto& op : t.m_IdCodes) {
        if (!op) {
            records.push_back(0);
            continue;
        }
        if (WorthKeeping(*op)) {
            const size_t from = text.size();
            appendLine(text, *op);
            records.push_back(fingerprint("=" + text.substr(from)));
        } else {
            records.push_back(fingerprint("-" + op->m_IdCode + "\r\n"));
        }
    }
    if (!replaceFiles(t, text))
        return false;
    for (size_t i = 0; i < t.m_IdCodes.size(); ++i)
        if (t.m_IdCodes[i])
            t.m_IdCodes[i]->m_JournalledRecord = records[i];
    return true;
}

// Applies one last-events line to the first object of its ID code.
void applyLine(cTranslate& t, std::string_view line)
{
    const std::shared_ptr<cIDCode> op = t.FindIdCode(GetField(line, 0, ";"));
    if (!op)
        return;
    cIDCode& o = *op;
    o.m_LastIncomingEvent = ParseStamp14(GetField(line, 1, ";"));
    o.SetNextAliveTestExpirationTime(1, ParseStamp14(GetField(line, 2, ";")));
    LogAliveTestChange("AliveTest was changed by FindOrReloadTranslation (LastEvents) '", o, 1);
    o.m_AliveTestIntervalHasExceeded = Val(GetField(line, 3, ";")) != 0;
    o.m_ServiceMode = CInt(Val(GetField(line, 4, ";")));
    o.m_ServicePeriodBegin = ParseStamp14(GetField(line, 5, ";"));
    o.m_ServicePeriodEnd = ParseStamp14(GetField(line, 6, ";"));
    o.SetNextAliveTestExpirationTime(2, ParseStamp14(GetField(line, 7, ";")));
    LogAliveTestChange("AliveTest2 was changed by FindOrReloadTranslation (LastEvents) '", o, 2);
    o.m_AliveTest2IntervalHasExceeded = Val(GetField(line, 8, ";")) != 0;
}

} // namespace

void ObjectStateChanged(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode)
{
    if (!Translation || !IdCode)
        return;
    alarmViews().RefreshIDCodeListRow(Translation, IdCode);
    NoteObjectStateChanged(*Translation, IdCode);
}

void NoteObjectStateChanged(cTranslate& Translation, const std::shared_ptr<cIDCode>& IdCode)
{
    if (!IdCode || station().IsNetworkClient || IdCode->m_StateChangeNoted)
        return;
    IdCode->m_StateChangeNoted = true;
    Translation.m_StateJournal.Changed.push_back(IdCode);
}

void NoteObjectRemoved(cTranslate& Translation, const std::shared_ptr<cIDCode>& IdCode)
{
    if (!IdCode)
        return;
    // Nothing kept of it, or kept as having none: nothing to take back.
    const uint64_t kept = IdCode->m_JournalledRecord;
    if (kept == 0 || kept == fingerprint("-" + IdCode->m_IdCode + "\r\n"))
        return;
    NoteObjectStateChanged(Translation, IdCode);
}

void WriteObjectStateChanges()
{
    const Station& s = station();
    if (s.IsNetworkClient)
        return;
    SlicedJob& job = journalJob();
    if (job.Running())
        return;
    const bool work = std::any_of(s.TranslationCollection.begin(), s.TranslationCollection.end(), [](const auto& t) {
        return t && (!t->m_StateJournal.Changed.empty() || foldDue(*t));
    });
    if (work)
        job.Start(journalSlice);
}

bool SaveLastEvents()
{
    Station& s = station();
    if (s.ObjectStateJournalJob)
        s.ObjectStateJournalJob->Stop();
    // The file and its journal hold the state already: the stop adds what
    // changed since the journal was last written and leaves the fold to
    // the next start, so that it takes no longer with more objects. A fold
    // under way is given up; the journal it set aside is read at the start.
    bool written = true;
    for (const auto& t : s.TranslationCollection)
        if (t) {
            abandonFold(*t);
            written = writeAllChanges(*t) && written;
        }
    return written;
}

void RestoreLastEvents(cTranslate& t)
{
    ObjectStateJournal& j = t.m_StateJournal;
    std::string file;
    const bool haveFile = ReadWholeFile(LastEventsFilePath(t.m_FileName), file);
    j.LastEventsBytes = haveFile ? int64_t(file.size()) : 0;
    // A journal set aside by a fold that a kill cut short comes first.
    std::string oldJournal, journal;
    ReadWholeFile(LastEventsOldJournalPath(t.m_FileName), oldJournal);
    ReadWholeFile(LastEventsJournalPath(t.m_FileName), journal);

    // The lines a whole file written at the last journal line would hold:
    // the file's, each ID code's replaced by its latest journal record.
    std::vector<std::string_view> lines;
    std::vector<bool> live;
    std::unordered_map<std::string, std::vector<size_t>> byIdCode;
    auto add = [&](std::string_view line) {
        byIdCode[GetField(line, 0, ";")].push_back(lines.size());
        lines.push_back(line);
        live.push_back(true);
    };
    auto drop = [&](const std::string& idCode) {
        const auto it = byIdCode.find(idCode);
        if (it == byIdCode.end())
            return;
        for (size_t i : it->second)
            live[i] = false;
        it->second.clear();
    };
    size_t pos = 0;
    while (pos < file.size())
        add(NextLine(file, pos));

    // The alarms on their way of each ID code since its last whole record,
    // in journal order: each line holds all the object's changes up to it,
    // and the alarms are stored in the order they were numbered, so the
    // settling keeps the line of the last of them that was stored.
    std::unordered_map<std::string, std::vector<ObjectStateJournal::AlarmOnItsWay>> onTheirWay;
    std::vector<std::string> order;  // ID codes of alarms on their way, in journal order
    j.ServiceInApplied = -1;
    auto onItsWay = [&](ObjectStateJournal::AlarmOnItsWay a) {
        a.IdCode = GetField(a.Line, 0, ";");
        if (onTheirWay.find(a.IdCode) == onTheirWay.end())
            order.push_back(a.IdCode);
        onTheirWay[a.IdCode].push_back(std::move(a));
    };
    // The whole lines of a journal, in order; a line cut short by a power
    // cut (without its end) was never completed. How far they reach.
    auto read = [&](const std::string& text) {
        size_t at = 0, whole = 0;
        while (at < text.size()) {
            std::string_view line = NextLine(text, at);
            if (text[at - 1] != '\n')
                break;
            whole = at;
            if (line.empty())
                continue;
            const char tag = line.front();
            line.remove_prefix(1);
            if (tag == '=') {
                const std::string idCode = GetField(line, 0, ";");
                drop(idCode);
                onTheirWay.erase(idCode);
                add(line);
            } else if (tag == '-') {
                drop(std::string(line));
                onTheirWay.erase(std::string(line));
            } else if (tag == '?') {
                const size_t first = line.find(';');
                const size_t second = first == std::string_view::npos ? first : line.find(';', first + 1);
                if (second == std::string_view::npos)
                    continue;
                ObjectStateJournal::AlarmOnItsWay a;
                a.AlarmId = CLng(Val(line.substr(0, first)));
                a.Time = std::string(line.substr(first + 1, second - first - 1));
                a.Line = std::string(line.substr(second + 1));
                onItsWay(std::move(a));
            } else if (tag == '!') {
                // The number, the time and the protocol type in hex digits.
                size_t at3 = 0;
                std::string_view fields[3];
                bool whole3 = true;
                for (std::string_view& f : fields) {
                    const size_t end = line.find(';', at3);
                    if (end == std::string_view::npos) {
                        whole3 = false;
                        break;
                    }
                    f = line.substr(at3, end - at3);
                    at3 = end + 1;
                }
                if (!whole3)
                    continue;
                ObjectStateJournal::AlarmOnItsWay a;
                a.AlarmId = CLng(Val(fields[0]));
                a.Time = std::string(fields[1]);
                a.ProtocolType = fromHex(fields[2]);
                a.SetOffByEvent = true;
                a.Line = std::string(line.substr(at3));
                onItsWay(std::move(a));
            } else if (tag == '>') {
                j.ServiceInApplied = line.empty() ? -1 : int64_t(Val(line));
            }
        }
        return whole;
    };
    read(oldJournal);
    j.JournalBytes = int64_t(read(journal));

    for (size_t i = 0; i < lines.size(); ++i)
        if (live[i])
            applyLine(t, lines[i]);
    j.AlarmsOnTheirWay.clear();
    for (const std::string& idCode : order) {
        const auto it = onTheirWay.find(idCode);
        if (it == onTheirWay.end())
            continue;  // taken already (the ID code came again after a whole record)
        for (ObjectStateJournal::AlarmOnItsWay& a : it->second)
            j.AlarmsOnTheirWay.push_back(std::move(a));
        onTheirWay.erase(it);
    }
}

namespace {

struct ObjectStateSettling {
    // The alarms (and held reset events) under the numbers of alarms on
    // their way, found a slice at a time.
    std::unordered_set<int32_t> wanted;
    std::unordered_map<int32_t, std::vector<const cAlarm*>> byNumber;
    bool begun = false;
    bool walked = false;
    size_t next = 0;
    size_t translation = 0;

    bool step(SliceBudget& Budget);
};

bool ObjectStateSettling::step(SliceBudget& Budget)
{
    Station& s = station();
    if (s.IsNetworkClient)
        return true;
    if (!begun) {
        begun = true;
        for (const auto& t : s.TranslationCollection)
            if (t)
                for (const auto& a : t->m_StateJournal.AlarmsOnTheirWay)
                    wanted.insert(a.AlarmId);
    }
    if (!walked && !wanted.empty()) {
        // An item: a few dozen alarms.
        constexpr size_t AlarmsAnItem = 64;
        const size_t alarms = s.AlarmCollection.size();
        while (next < alarms) {
            if (Budget.Spent())
                return false;
            for (const size_t end = std::min(alarms, next + AlarmsAnItem); next < end; ++next)
                if (const auto& a = s.AlarmCollection[next]; a && wanted.count(a->m_AlarmId))
                    byNumber[a->m_AlarmId].push_back(a.get());
        }
        for (const auto& a : s.UnAssociatedResetEvents)
            if (a && wanted.count(a->m_AlarmId))
                byNumber[a->m_AlarmId].push_back(a.get());
    }
    walked = true;
    // A translation an item: its last-events file is written whole.
    for (; translation < s.TranslationCollection.size(); ++translation) {
        const auto& t = s.TranslationCollection[translation];
        if (!t)
            continue;
        if (Budget.Spent())
            return false;
        ObjectStateJournal& j = t->m_StateJournal;
        for (const auto& a : j.AlarmsOnTheirWay) {
            // Numbers go round: the alarm of that number is this one when
            // it is the supervision's alarm of this translation, of that
            // time and of this object, or the alarm of that protocol type
            // and time an event of the object set off.
            const auto it = byNumber.find(a.AlarmId);
            const bool stored = it != byNumber.end() &&
                                std::any_of(it->second.begin(), it->second.end(), [&](const cAlarm* alarm) {
                                    if (FormatStamp14(alarm->m_TimeStamp) != a.Time)
                                        return false;
                                    if (a.SetOffByEvent)
                                        return alarm->m_ProtocolType == a.ProtocolType;
                                    return alarm->m_ProtocolType == t->m_FileName &&
                                           std::string_view(a.IdCode).starts_with(alarm->m_IdCode);
                                });
            if (stored) {
                // As if the line had been read with the others: the load's
                // start of the alive tests applies to it as well.
                applyLine(*t, a.Line);
                if (const auto o = t->FindIdCode(a.IdCode))
                    StartAliveTestTimersOfLoad(*o, j.LoadedAt);
            }
        }
        j.AlarmsOnTheirWay.clear();
        foldNow(*t);
    }
    return true;
}

} // namespace

std::function<bool(SliceBudget& Budget)> SettleObjectStateInSteps()
{
    return InSteps<ObjectStateSettling>();
}

void SettleObjectStateAtStart()
{
    RunWhole(SettleObjectStateInSteps());
}

void JournalAlarmOnItsWay(cTranslate& Translation, const cIDCode& IdCode, const cIDCode& After, int32_t AlarmId,
                          double AlarmTime)
{
    if (station().IsNetworkClient)
        return;
    std::string record = recordOf(Translation, IdCode.m_IdCode, &IdCode, &After);
    if (record.front() != '=')
        return;  // nothing to keep of it either way
    appendToJournal(Translation,
                    "?" + std::to_string(AlarmId) + ";" + FormatStamp14(AlarmTime) + ";" + record.substr(1));
}

void JournalEventAlarmOnItsWay(cTranslate& Translation, const cIDCode& IdCode, const cIDCode& After,
                               int32_t AlarmId, double AlarmTime, std::string_view ProtocolType)
{
    if (station().IsNetworkClient)
        return;
    std::string record = recordOf(Translation, IdCode.m_IdCode, &IdCode, &After);
    if (record.front() != '=')
        return;  // nothing to keep of it either way
    appendToJournal(Translation, "!" + std::to_string(AlarmId) + ";" + FormatStamp14(AlarmTime) + ";" +
                                     toHex(ProtocolType) + ";" + record.substr(1));
}

int64_t ServiceInApplied(const cTranslate& Translation) { return Translation.m_StateJournal.ServiceInApplied; }

bool JournalServiceInProgress(cTranslate& Translation, int64_t Applied)
{
    ObjectStateJournal& j = Translation.m_StateJournal;
    if (station().IsNetworkClient) {
        j.ServiceInApplied = Applied;
        return true;
    }
    std::string records;
    for (size_t i = 0; i < j.Changed.size(); ++i) {
        const std::shared_ptr<cIDCode>& o = j.Changed[i];
        if (!o)
            continue;
        std::string record = recordOf(Translation, o->m_IdCode);
        o->m_JournalledRecord = fingerprint(record);
        records += record;
    }
    records += progressRecord(Applied);
    if (!appendToJournal(Translation, records)) {
        for (size_t i = 0; i < j.Changed.size(); ++i)
            if (j.Changed[i])
                j.Changed[i]->m_JournalledRecord = 0;
        return false;
    }
    for (size_t i = 0; i < j.Changed.size(); ++i)
        if (j.Changed[i])
            j.Changed[i]->m_StateChangeNoted = false;
    j.Changed.clear();
    j.ServiceInApplied = Applied;
    return true;
}

void AppendServiceOut(const std::shared_ptr<cTranslate>& Translation,
                      const std::shared_ptr<cIDCode>& IdCode)
{
    if (!Translation || !IdCode || station().IsNetworkClient)
        return;
    const cIDCode& o = *IdCode;
    AppendToFile(ServiceOutFilePath(Translation->m_FileName),
                 o.m_IdCode + ";" + Str(o.m_ServiceMode) + ";" + FormatStamp14(o.m_ServicePeriodBegin)
                     + ";" + FormatStamp14(o.m_ServicePeriodEnd) + "\r\n");
}

void LogServiceModeChange(std::string_view By, const cTranslate& Translation, const cIDCode& IdCode, LogKind Kind)
{
    static const char* const names[] = {"in use", "logging only until the end of the period",
                                        "logging only within the period", "logging only"};
    const int16_t mode = IdCode.m_ServiceMode;
    const std::string name = mode >= 0 && mode <= 3 ? names[mode] : "unknown";
    auto when = [](double date) {
        return date == 0 ? std::string("none") : FormatVbDate(date, "Short Date") + " " + FormatVbDate(date, "Long Time");
    };
    WriteLog("Service mode of " + Translation.m_FileName + "/" + IdCode.m_IdCode + " set to " + Str(mode) + " (" +
                 name + "), period " + when(IdCode.m_ServicePeriodBegin) + " - " + when(IdCode.m_ServicePeriodEnd) +
                 ", by " + std::string(By),
             LogWarning, Kind);
}

std::string_view ServicePeriodByClock(int16_t NewMode)
{
    return NewMode == LoggingOnlyUntilEnd ? "the beginning of its service period" : "the end of its service period";
}

} // namespace orvane
