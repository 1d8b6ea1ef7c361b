// The alarm collection's indexes against plain walks over the same alarms.
// Random sequences of alarms and commands (added, inserted, removed, fields
// written directly, whole alarms assigned; in the processing cases new
// alarms, resets, repeats, closing, commenting, archiving, trimming, purging
// and a reload from disk) are run, and after every step each question the
// indexes answer is also answered by a walk from position 0: the lists, the
// first and last matches, the positions and the counts must be the same.
// Some sequences give the whole history to one object, the case in which
// every question is answered among thousands of alarms of the same object.
#include "ProcessingFixture.h"

#include "alarms/store/AlarmIndex.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/intake/ResetMatching.h"
#include "alarms/store/EventStore.h"
#include "foundation/Helpers.h"
#include "platform/VbValue.h"
#include "alarms/translation/TranslationProtocol.h"

#include <cmath>
#include <random>

namespace orvane {

// A failing comparison names the alarms by their keys, not their bytes.
void PrintTo(const cAlarm& a, std::ostream* os)
{
    *os << "alarm " << a.m_FilePointer << " status " << a.m_Status << " id '" << a.m_IdCode << "' reset id '"
        << a.m_ResetIdCode << "' translation '" << a.m_TranslationFile << "' type '" << a.m_TypeCode << "'";
}

namespace test {
namespace {

namespace TP = TranslationProtocol;
using Alarms = std::vector<std::shared_ptr<cAlarm>>;

// ---- the plain walks, written from the rules ---------------------------------

bool activeStatus(int16_t s) { return s >= New && s <= WaitingForResetCommented; }
bool waitingStatus(int16_t s) { return s == WaitingForReset || s == WaitingForResetCommented; }

// Earlier alarm x may be reset by event e (before the match by kind).
bool qualifiesForReset(const cAlarm& x, const cAlarm& e)
{
    return activeStatus(x.m_Status) &&
           (x.m_IdCode == e.m_IdCode || (!x.m_ResetIdCode.empty() && x.m_ResetIdCode == e.m_IdCode)) &&
           x.m_TranslationFile == e.m_TranslationFile && waitingStatus(x.m_Status);
}

template <class Pred>
Alarms walkWhere(const Alarms& all, Pred&& pred)
{
    Alarms out;
    for (const auto& x : all)
        if (x && pred(*x))
            out.push_back(x);
    return out;
}

// The whole reset match of earlier alarm x by event e.
bool resetMatches(const cAlarm& x, const cAlarm& e)
{
    if (!qualifiesForReset(x, e))
        return false;
    switch (e.m_TranslationNumberToUse) {
    case TP::SIA:
        return x.m_ResetTypeCode == e.m_SIADataCode && x.m_SIAAddress == e.m_SIAAddress;
    case TP::ContactID:
        return e.m_Prio == "3" && !x.m_ResetTypeCode.empty() && x.m_SIAAddress == e.m_SIAAddress;
    default:
        return (x.m_ResetTypeCode == e.m_TypeCode && !e.m_TypeCode.empty()) ||
               (x.m_ResetIdCode == e.m_IdCode && !e.m_IdCode.empty());
    }
}

// Earlier alarm e is repeated by new alarm n.
bool repeats(const cAlarm& e, const cAlarm& n)
{
    const bool trim = n.m_ZeroTrim != 0;
    const std::string nId = StripLeadingZeros(n.m_IdCode, trim);
    if (!activeStatus(e.m_Status))
        return false;
    if (StripLeadingZeros(e.m_IdCode, trim) != nId &&
        (e.m_ResetIdCode.empty() || StripLeadingZeros(e.m_ResetIdCode, trim) != nId))
        return false;
    if (e.m_TranslationFile != n.m_TranslationFile || e.m_ProtocolType != n.m_ProtocolType ||
        e.m_TypeCode != n.m_TypeCode)
        return false;
    if (n.m_TranslationNumberToUse == TP::SIA)
        return e.m_SIADataCode == n.m_SIADataCode && e.m_SIAAddress == n.m_SIAAddress;
    if (n.m_TranslationNumberToUse == TP::ContactID)
        return e.m_SIAAddress == n.m_SIAAddress;
    return true;
}

std::shared_ptr<cAlarm> walkFirstRepeat(const Alarms& all, const cAlarm& n)
{
    for (const auto& e : all)
        if (e && repeats(*e, n))
            return e;
    return nullptr;
}

// Where a walk from position 0 first meets the alarm; npos when it does not.
size_t walkPosition(const Alarms& all, const cAlarm* a)
{
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].get() == a)
            return i;
    return AlarmIndex::npos;
}

int64_t walkTestAlarms(const Alarms& all, int16_t prio)
{
    int64_t n = 0;
    for (const auto& a : all)
        if (a && IsTestAlarm(*a, prio))
            ++n;
    return n;
}

// Which alarms a trimming pass removes, walking as the pass does.
Alarms walkTrim(const Alarms& all, int32_t maxAlarms, int32_t maxTestAlarms, int16_t prio)
{
    Alarms out = all;
    if (maxAlarms <= 0 && maxTestAlarms <= 0)
        return out;
    const int64_t tests = walkTestAlarms(all, prio);
    const int64_t normals = int64_t(all.size()) - tests;
    int64_t et = tests - maxTestAlarms;
    int64_t en = normals - maxAlarms;
    if (!(double(tests) > 1.05 * maxTestAlarms || double(normals) > 1.05 * maxAlarms))
        return out;
    size_t pos = 0;
    while (pos < out.size() && (et > 0 || en > 0)) {
        const bool isTest = out[pos] && IsTestAlarm(*out[pos], prio);
        int64_t& excess = isTest ? et : en;
        if (excess > 0) {
            out.erase(out.begin() + std::ptrdiff_t(pos));
            --excess;
        } else {
            ++pos;
        }
    }
    return out;
}

class Random {
public:
    explicit Random(uint32_t seed) : m_rng(seed) {}
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool chance(int percent) { return below(100) < percent; }
    const std::string& pick(const std::vector<std::string>& v) { return v[size_t(below(int(v.size())))]; }
    template <class T>
    T pickOf(std::initializer_list<T> v)
    {
        return *(v.begin() + below(int(v.size())));
    }

private:
    std::mt19937 m_rng;
};

// ---- each question both ways ------------------------------------------------------

// A selection lists the walk's alarms, in its order, with its last one.
void expectSelection(const AlarmIndex::Selection& indexed, const Alarms& walked, const std::string& what)
{
    EXPECT_EQ(indexed.All(), walked) << what;
    EXPECT_EQ(indexed.Last(), walked.empty() ? nullptr : walked.back()) << what << " (last)";
    EXPECT_EQ(indexed.empty(), walked.empty()) << what << " (empty)";
}

// Every question that event e may ask, by the index and by a walk.
void compareQuestionsOf(const IndexedAlarmCollection& c, const Alarms& all, const cAlarm& e, const std::string& where)
{
    const AlarmIndex& index = AlarmIndex::Of(c);
    const std::string& tf = e.m_TranslationFile;
    const std::string& id = e.m_IdCode;
    const std::string& address = e.m_SIAAddress;
    const std::string what = where + ": event '" + tf + "' / '" + id + "' type '" + e.m_TypeCode.str() +
                             "' address '" + address + "'";
    const auto waitingFor = [&](const cAlarm& x) {
        return waitingStatus(x.m_Status) && x.m_TranslationFile == tf &&
               (x.m_IdCode == id || (!x.m_ResetIdCode.empty() && x.m_ResetIdCode == id));
    };
    const auto byType = [&](const std::string& type) {
        return walkWhere(all, [&](const cAlarm& x) { return waitingFor(x) && x.m_ResetTypeCode == type; });
    };
    const auto byTypeAt = [&](const std::string& type) {
        return walkWhere(all, [&](const cAlarm& x) {
            return waitingFor(x) && x.m_ResetTypeCode == type && x.m_SIAAddress == address;
        });
    };
    const Alarms byObject = walkWhere(all, [&](const cAlarm& x) {
        return waitingStatus(x.m_Status) && x.m_TranslationFile == tf && !x.m_ResetIdCode.empty() &&
               x.m_ResetIdCode == id;
    });
    expectSelection(index.WaitingForResetType(tf, id, e.m_TypeCode, nullptr), byType(e.m_TypeCode),
                    what + ": waiting for this reset type code");
    expectSelection(index.WaitingForResetType(tf, id, e.m_SIADataCode, &address), byTypeAt(e.m_SIADataCode),
                    what + ": waiting for this data code at this address");
    expectSelection(index.WaitingForAnyResetTypeAt(tf, id, address), walkWhere(all, [&](const cAlarm& x) {
                        return waitingFor(x) && !x.m_ResetTypeCode.empty() && x.m_SIAAddress == address;
                    }),
                    what + ": waiting for any reset type code at this address");
    expectSelection(index.WaitingForResetObject(tf, id), byObject, what + ": waiting for this object");
    AlarmIndex::Selection either = index.WaitingForResetType(tf, id, e.m_TypeCode, nullptr);
    either |= index.WaitingForResetObject(tf, id);
    expectSelection(either, walkWhere(all, [&](const cAlarm& x) {
                        return waitingFor(x) && (x.m_ResetTypeCode == e.m_TypeCode ||
                                                 (!x.m_ResetIdCode.empty() && x.m_ResetIdCode == id));
                    }),
                    what + ": waiting for this reset type code or this object");

    const bool byAddress = e.m_TranslationNumberToUse == TP::SIA || e.m_TranslationNumberToUse == TP::ContactID;
    const bool sia = e.m_TranslationNumberToUse == TP::SIA;
    const AlarmIndex::Selection repeatable =
        index.RepeatCandidates(tf, e.m_ProtocolType, e.m_TypeCode, id, e.m_ZeroTrim != 0,
                               byAddress ? &address : nullptr, sia ? &e.m_SIADataCode.str() : nullptr);
    const std::string repeatWhat =
        what + ": repeat, kind " + std::to_string(e.m_TranslationNumberToUse) + " zero trim " +
        std::to_string(e.m_ZeroTrim);
    // Keyed by everything the rule compares: the candidates are exactly
    // the alarms it repeats.
    expectSelection(repeatable, walkWhere(all, [&](const cAlarm& x) { return repeats(x, e); }), repeatWhat);
    EXPECT_EQ(repeatable.First([&](const cAlarm& x) { return repeats(x, e); }), walkFirstRepeat(all, e))
        << repeatWhat;

    const int32_t number = e.m_FilePointer;
    const Alarms numbered = walkWhere(all, [&](const cAlarm& x) { return x.m_FilePointer == number; });
    EXPECT_EQ(index.ByFilePointer(number), numbered.empty() ? nullptr : numbered.front())
        << what << ": file number " << number;
    EXPECT_EQ(index.PositionOf(e), walkPosition(all, &e)) << what << ": position";
}

// The questions about the whole collection; the position of every alarm
// held, or of a sample of them when there are many.
void compareCollectionQuestions(const IndexedAlarmCollection& c, const Alarms& all, const std::vector<int16_t>& prios,
                                Random& r, const std::string& where)
{
    AlarmIndex& index = AlarmIndex::Of(c);
    for (int16_t prio : prios)
        EXPECT_EQ(index.TestAlarmCount(prio), walkTestAlarms(all, prio)) << where << ": setting " << prio;
    const std::vector<std::pair<const char*, std::function<bool(int16_t)>>> passing = {
        {"none", [](int16_t) { return false; }},
        {"new and waiting", [](int16_t st) { return st == New || st == WaitingForReset; }},
        {"every", [](int16_t) { return true; }}};
    for (const auto& [name, passes] : passing) {
        Alarms notSent;
        index.BeginNotSentWalk();
        while (auto a = index.NextNotSent(passes))
            notSent.push_back(a);
        EXPECT_EQ(notSent, walkWhere(all, [&](const cAlarm& x) { return x.m_SentToNimbus == 0 && passes(x.m_Status); }))
            << where << ": not sent to the paging link, statuses " << name;
    }
    const bool sample = all.size() > 64;
    for (size_t i = 0; i < (sample ? 16 : all.size()); ++i)
        if (const auto& a = all[sample ? size_t(r.below(int(all.size()))) : i]) {
            EXPECT_EQ(index.PositionOf(*a), walkPosition(all, a.get()))
                << where << ": position of alarm " << a->m_FilePointer;
        }
}

// ---- random alarms ------------------------------------------------------------

struct Pools {
    std::vector<std::string> ids;
    std::vector<std::string> translations;
    std::vector<std::string> protocols;
    std::vector<std::string> types;
    std::vector<std::string> addresses;
    std::vector<std::string> prios;
};

const Pools& basicPools()
{
    static const Pools p{{"", "7", "07", "12", "A1"},
                         {"Site", "Other", ""},
                         {"Robofon", "SIA"},
                         {"", "10", "11", "BA"},
                         {"", "1", "3"},
                         {"2", "-1", "7"}};
    return p;
}


void randomKeys(cAlarm& a, Random& r, const Pools& p)
{
    a.m_Status = r.pickOf<int16_t>({-1, 0, 1, 2, 2, 3, 4, 5});
    a.m_IdCode = r.pick(p.ids);
    a.m_ResetIdCode = r.chance(40) ? r.pick(p.ids) : std::string();
    a.m_TranslationFile = r.pick(p.translations);
    a.m_ProtocolType = r.pick(p.protocols);
    a.m_TypeCode = r.pick(p.types);
    a.m_SIAAddress = r.pick(p.addresses);
    a.m_SIADataCode = r.pickOf<const char*>({"BA", "BR"});
    a.m_ResetTypeCode = r.pickOf<const char*>({"", "11", "10", "BR", "*"});
    a.m_TranslatedPrio = r.pick(p.prios);
    a.m_Prio = r.pickOf<const char*>({"1", "3", "6"});
    a.m_TranslationNumberToUse = r.pickOf<int16_t>({TP::Robofon, TP::SIA, TP::ContactID});
    a.m_ZeroTrim = r.chance(50) ? int16_t(-1) : int16_t(0);
    a.m_FilePointer = r.below(60);
    a.m_SentToNimbus = r.chance(50) ? VbTrue : int16_t(0);
}

std::shared_ptr<cAlarm> randomAlarm(Random& r, const Pools& p)
{
    auto a = std::make_shared<cAlarm>();
    randomKeys(*a, r, p);
    return a;
}

// Writes one key field of an alarm directly, as any code may.
void writeOneField(cAlarm& a, Random& r, const Pools& p)
{
    switch (r.below(12)) {
    case 0: a.m_Status = r.pickOf<int16_t>({0, 1, 2, 3, 4, 5, -1}); break;
    case 1: a.m_IdCode = r.pick(p.ids); break;
    case 2: a.m_ResetIdCode = r.chance(50) ? r.pick(p.ids) : std::string(); break;
    case 3: a.m_TranslationFile = r.pick(p.translations); break;
    case 4: a.m_ProtocolType = r.pick(p.protocols); break;
    case 5: a.m_TypeCode = r.pick(p.types); break;
    case 6: a.m_SIAAddress = r.pick(p.addresses); break;
    case 7: a.m_ResetTypeCode = r.pickOf<const char*>({"", "11", "10", "BR", "*"}); break;
    case 8: a.m_SIADataCode = r.pickOf<const char*>({"BA", "BR"}); break;
    case 9: a.m_FilePointer = r.below(60); break;
    case 10: a.m_SentToNimbus = r.chance(50) ? VbTrue : int16_t(0); break;
    default: a.m_TranslatedPrio = r.pick(p.prios); break;
    }
}

std::vector<int16_t> prioSettings(const Pools& p)
{
    std::vector<int16_t> out{9999, 0, -1, 7};
    for (const std::string& s : p.prios)
        if (Val(s) == std::floor(Val(s)) && std::fabs(Val(s)) < 30000)
            out.push_back(int16_t(Val(s)));
    return out;
}

// ---- the collection on its own ------------------------------------------------------

struct CollectionCase {
    const char* name;
    uint32_t seed;
    int steps;
    Pools pools;
    // Weights of the commands: append, insert, erase, write a field,
    // assign a whole alarm, add an alarm already held, clear or replace all,
    // remove the oldest (as trimming does), remove several at once (as
    // archiving the selected rows does).
    std::array<int, 9> weights;
    // The first step after which the questions are asked (the index is made
    // from the alarms held then), and how often.
    int askFrom = 0;
    int askEvery = 1;
    // The index installed in steps (as after a start on stored alarms):
    // from askFrom on it is installed anew before every step and told a
    // part of the alarms, so that every change, written field and question
    // meets an index that knows only some of them.
    bool inSteps = false;
};

void PrintTo(const CollectionCase& c, std::ostream* os) { *os << c.name; }

class IndexedCollectionTest : public ::testing::TestWithParam<CollectionCase> {
protected:
    // Every question both ways, for events made from the pools and for
    // alarms held.
    void compareAll(const IndexedAlarmCollection& c, Random& r, const Pools& p, int step)
    {
        const Alarms& all = c.alarms();
        ASSERT_EQ(c.size(), all.size());
        const std::string where = "step " + std::to_string(step);
        for (int q = 0; q < 6; ++q) {
            cAlarm e;
            randomKeys(e, r, p);
            compareQuestionsOf(c, all, e, where);
        }
        if (!all.empty())
            if (const auto& held = all[size_t(r.below(int(all.size())))])
                compareQuestionsOf(c, all, *held, where + " (an alarm held)");
        compareCollectionQuestions(c, all, prioSettings(p), r, where);
    }
};

TEST_P(IndexedCollectionTest, AnswersAsAWalkDoes)
{
    const CollectionCase& tc = GetParam();
    Random r(tc.seed);
    IndexedAlarmCollection c;
    Alarms plain;
    int total = 0;
    for (int w : tc.weights)
        total += w;
    for (int step = 0; step < tc.steps; ++step) {
        if (tc.inSteps && step >= tc.askFrom) {
            // Anew before every change, told a part of the alarms.
            c.SetIndexInSteps(std::make_unique<AlarmIndex>(c));
            c.FileIntoIndex(size_t(r.below(int(c.size()) + 1)));
        }
        int pick = r.below(total);
        int command = 0;
        while (pick >= tc.weights[size_t(command)])
            pick -= tc.weights[size_t(command++)];
        // The same change to the collection and to a plain list.
        switch (command) {
        case 0: {
            const auto a = r.chance(3) ? nullptr : randomAlarm(r, tc.pools);
            c.push_back(a);
            plain.push_back(a);
            break;
        }
        case 1: {
            const size_t at = size_t(r.below(int(c.size()) + 1));
            const auto a = randomAlarm(r, tc.pools);
            c.insert(at, a);
            plain.insert(plain.begin() + std::ptrdiff_t(at), a);
            break;
        }
        case 2:
        case 7:
            if (!c.empty()) {
                const size_t at = command == 7 ? 0 : size_t(r.below(int(c.size())));
                c.erase(at);
                plain.erase(plain.begin() + std::ptrdiff_t(at));
            }
            break;
        case 3:
            if (!c.empty()) {
                const auto& x = c[size_t(r.below(int(c.size())))];
                if (x)
                    writeOneField(*x, r, tc.pools);
            }
            break;
        case 4:
            if (!c.empty()) {
                const auto& x = c[size_t(r.below(int(c.size())))];
                if (x)
                    *x = *randomAlarm(r, tc.pools);
            }
            break;
        case 5:
            if (!c.empty()) {
                const size_t at = size_t(r.below(int(c.size()) + 1));
                const auto a = c[size_t(r.below(int(c.size())))];
                c.insert(at, a);
                plain.insert(plain.begin() + std::ptrdiff_t(at), a);
            }
            break;
        case 8:
            if (!c.empty()) {
                std::vector<size_t> at;
                for (int k = r.below(5); k >= 0; --k)
                    at.push_back(size_t(r.below(int(c.size()))));
                c.EraseAt(at);
                std::sort(at.begin(), at.end());
                at.erase(std::unique(at.begin(), at.end()), at.end());
                for (auto it = at.rbegin(); it != at.rend(); ++it)
                    plain.erase(plain.begin() + std::ptrdiff_t(*it));
            }
            break;
        default:
            if (r.chance(50)) {
                c.clear();
                plain.clear();
            } else {
                std::reverse(plain.begin(), plain.end());
                c.assign(plain);
            }
            break;
        }
        ASSERT_EQ(c, plain) << "step " << step << ": the alarms themselves";
        if (step < tc.askFrom || (step - tc.askFrom) % tc.askEvery != 0)
            continue;
        compareAll(c, r, tc.pools, step);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IndexedCollectionTest,
    ::testing::Values(
        CollectionCase{"EvenMix", 11, 600, basicPools(), {30, 10, 15, 30, 5, 5, 1, 0, 0}},
        CollectionCase{"FieldWritesOnAFullCollection", 12, 600, basicPools(), {10, 2, 3, 70, 10, 2, 0, 0, 0}},
        CollectionCase{"InsertRemoveAnywhere", 13, 600, basicPools(), {10, 40, 40, 5, 2, 10, 1, 0, 0}},
        CollectionCase{"OldestRemovedFirst", 17, 1500, basicPools(), {40, 2, 3, 10, 2, 2, 0, 40, 0}},
        CollectionCase{"SeveralRemovedAtOnce", 19, 800, basicPools(), {40, 5, 5, 20, 2, 5, 0, 5, 20}},
        CollectionCase{"IndexMadeFromAFullCollection", 18, 700, basicPools(), {40, 10, 10, 30, 5, 5, 0, 0, 0}, 400},
        CollectionCase{"IndexMadeInStepsWhileAlarmsChange", 21, 1500, basicPools(), {30, 10, 15, 30, 5, 5, 0, 5, 5},
                       300, 25, true},
        CollectionCase{"IndexMadeInStepsWhileFieldsAreWritten", 22, 1200, basicPools(), {15, 2, 2, 60, 15, 2, 0, 2, 2},
                       400, 40, true},
        CollectionCase{"IndexMadeInStepsWhileTheOldestLeave", 23, 2000, basicPools(), {40, 2, 3, 10, 2, 2, 0, 40, 1},
                       500, 30, true},
        CollectionCase{"LeadingZeros", 14, 500,
                       Pools{{"", "0", "00", "000", "7", "07", "007", "70", "0070"},
                             {"Site"},
                             {"Robofon"},
                             {"10", "11"},
                             {"1"},
                             {"2"}},
                       {30, 10, 10, 40, 5, 5, 0, 0, 0}},
        CollectionCase{"SiaAndContactIdAddresses", 15, 500,
                       Pools{{"1234", "01234", "5678"},
                             {"Site", "Other"},
                             {"SIA", "ContactID"},
                             {"BA", "BR", "130"},
                             {"", "3", "03", "Zone 3", "zone 3"},
                             {"2"}},
                       {30, 10, 10, 40, 5, 5, 0, 0, 0}},
        CollectionCase{"TestAlarmPriorities", 16, 500,
                       Pools{{"7"},
                             {"Site"},
                             {"Robofon"},
                             {"10"},
                             {""},
                             {"-1", " -1", "-1.0", "-01", "7", "07", "7.0", "7.5", " 7", "x", "", "-7", "99999"}},
                       {30, 10, 15, 40, 5, 5, 1, 0, 0}},
        // Thousands of alarms of one object, of every status and type code,
        // the oldest leaving as the newest come.
        CollectionCase{"OneObjectsHistory", 31, 9000,
                       Pools{{"000001"},
                             {"Site"},
                             {"Robofon", "SIA"},
                             {"10", "11", "20", "30", "BA"},
                             {"", "1", "3"},
                             {"2", "-1", "4"}},
                       {60, 2, 3, 20, 2, 1, 0, 8, 4}, 4000, 200},
        // The same with the object's code spelt with and without leading
        // zeros, which only a zero trim makes one object.
        CollectionCase{"OneObjectsHistoryWithLeadingZeros", 32, 8000,
                       Pools{{"000001", "000001", "000001", "1", "01"},
                             {"Site"},
                             {"Robofon"},
                             {"10", "11", "20"},
                             {"", "3"},
                             {"2", "-1"}},
                       {60, 2, 3, 20, 2, 1, 0, 8, 4}, 4000, 200}),
    [](const ::testing::TestParamInfo<CollectionCase>& i) { return std::string(i.param.name); });

// ---- the processing on a station -------------------------------------------------------

struct ProcessingCase {
    const char* name;
    uint32_t seed;
    int steps;
    int16_t autoAckResetEvents;
    bool autoCloseResetEvents;
    int32_t autoAckRepeatedEvents;
    int32_t maxAlarms;
    int32_t maxTestAlarms;
    // The object codes of the events: several objects, or one object's
    // history (where the clock moves in seconds, not days, and a reload from
    // disk is rarer, so that thousands of its alarms are kept). In the
    // history a few events come from a second object, which the first
    // one's alarms name as their reset ID code.
    bool oneObject = false;
};

void PrintTo(const ProcessingCase& c, std::ostream* os) { *os << c.name; }

class IndexedProcessingTest : public ProcessingFixture, public ::testing::WithParamInterface<ProcessingCase> {
protected:
    // A new alarm as the intake hands it to reset matching and presentation.
    std::shared_ptr<cAlarm> translatedEvent(Random& r)
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        a->m_TranslationNumberToUse = r.pickOf<int16_t>({TP::Robofon, TP::Robofon, TP::SIA, TP::ContactID});
        a->m_ProtocolType = a->m_TranslationNumberToUse == TP::Robofon ? "Robofon" : "Receiver";
        a->m_TranslationFile = r.pickOf<const char*>({"Site", "Other"});
        const bool one = GetParam().oneObject;
        a->m_IdCode = one ? (r.chance(97) ? "000001" : "000002") : r.pickOf<const char*>({"7", "07", "12", ""});
        a->m_ZeroTrim = r.chance(50) ? int16_t(-1) : int16_t(0);
        a->m_TypeCode = r.pickOf<const char*>({"10", "11", "BA", "BR"});
        a->m_SIADataCode = a->m_TypeCode.substr(0, 2);
        a->m_SIAAddress = r.pickOf<const char*>({"1", "3"});
        a->m_Prio = r.pickOf<const char*>({"1", "3", "6"});
        a->m_TranslatedPrio = r.pickOf<const char*>({"2", "2", "2", "-1", "7"});
        a->m_ResetTypeCode = r.pickOf<const char*>({"", "", "11", "BR", "*"});
        a->m_ResetIdCode = r.chance(25) ? (one ? "000002" : r.pickOf<const char*>({"7", "12"})) : "";
        a->m_TranslatedIDCode = "Object " + a->m_IdCode;
        a->m_TranslatedTypeCode = "Type " + a->m_TypeCode;
        a->m_AlarmCodeToStore = a->m_IdCode + a->m_TypeCode;
        a->m_ExtraText = "extra " + std::to_string(r.below(1000));
        a->m_TranslationIsOk = true;
        if (r.chance(10))
            a->m_Status = Closed;  // an object in service
        else if (!a->m_ResetTypeCode.empty() || !a->m_ResetIdCode.empty())
            a->m_Status = WaitingForReset;
        return a;
    }

    // A random alarm of the collection for which want(status) holds.
    std::shared_ptr<cAlarm> anyWith(Random& r, bool (*want)(int16_t))
    {
        Alarms found;
        for (const auto& a : s().AlarmCollection)
            if (a && want(a->m_Status))
                found.push_back(a);
        return found.empty() ? nullptr : found[size_t(r.below(int(found.size())))];
    }

    // A new alarm through reset matching and presentation, each decision
    // checked against the walk over the alarms as they were at that moment.
    void newAlarm(Random& r, int step)
    {
        const ProcessingCase& c = GetParam();
        const auto e = translatedEvent(r);
        const Alarms before = s().AlarmCollection.alarms();
        std::vector<int16_t> statusBefore;
        Alarms targets;
        std::shared_ptr<cAlarm> textsFrom;
        for (const auto& x : before) {
            statusBefore.push_back(x ? int16_t(x->m_Status) : int16_t(0));
            if (x && resetMatches(*x, *e)) {
                targets.push_back(x);
                if (e->m_TranslationNumberToUse != TP::SIA && e->m_TranslationNumberToUse != TP::ContactID &&
                    x->m_ResetIdCode == e->m_IdCode && !e->m_IdCode.empty())
                    textsFrom = x;
            }
        }
        // The event shows the texts of the last alarm it resets by its reset ID code.
        const std::string wantExtra = textsFrom ? textsFrom->m_ExtraText : e->m_ExtraText;
        const std::string wantObject = textsFrom ? textsFrom->m_TranslatedIDCode : e->m_TranslatedIDCode;
        const int16_t eventStatus = e->m_Status;

        EXPECT_EQ(ApplyResetToEarlierAlarms(*e), !targets.empty()) << "step " << step;
        for (size_t i = 0; i < before.size(); ++i) {
            if (!before[i])
                continue;
            const bool isTarget = std::find(targets.begin(), targets.end(), before[i]) != targets.end();
            int16_t want = statusBefore[i];
            if (isTarget && c.autoAckResetEvents == 1)
                want = Closed;
            else if (isTarget && c.autoAckResetEvents == 2)
                want = Reset;
            EXPECT_EQ(before[i]->m_Status, want) << "step " << step << ", alarm " << i << " after reset matching";
        }
        EXPECT_EQ(e->m_Status, targets.empty() ? eventStatus : int16_t(c.autoCloseResetEvents ? Closed : Reset))
            << "step " << step;
        EXPECT_EQ(e->m_ExtraText, wantExtra) << "step " << step;
        EXPECT_EQ(e->m_TranslatedIDCode, wantObject) << "step " << step;

        const Alarms beforePresent = s().AlarmCollection.alarms();
        const std::shared_ptr<cAlarm> repeated = walkFirstRepeat(beforePresent, *e);
        std::vector<double> compareTimes;
        for (const auto& x : beforePresent)
            compareTimes.push_back(x ? x->m_RepeatedCompareTime : 0);
        Alarms afterTrim = beforePresent;
        afterTrim.push_back(e);
        afterTrim = walkTrim(afterTrim, s().MaxAlarms, s().MaxTestAlarms, s().AliveTest2ResetTimerPrio);

        PresentAlarm(e);
        EXPECT_EQ(e->m_Repeated != 0, repeated != nullptr) << "step " << step;
        if (c.autoAckRepeatedEvents != 0) {
            for (size_t i = 0; i < beforePresent.size(); ++i) {
                if (!beforePresent[i] || beforePresent[i] == repeated)
                    continue;
                EXPECT_EQ(beforePresent[i]->m_RepeatedCompareTime, compareTimes[i])
                    << "step " << step << ": alarm " << i << " taken for the repeated one";
            }
            if (repeated) {
                EXPECT_NE(repeated->m_RepeatedCompareTime, 0) << "step " << step;
            }
        }
        // Trimmed alarms leave the list as their files' removals come back
        // through the loop; the removers may take their time on a busy machine.
        ASSERT_TRUE(pumpUntil([] { return !AlarmRemovalJob().Running(); })) << "step " << step;
        EXPECT_EQ(s().AlarmCollection.alarms(), afterTrim) << "step " << step << ": alarms after trimming";
    }

    // The questions themselves, asked of the alarms kept as if they came
    // again (of a few of them when there are many).
    void compareQuestions(Random& r, int step)
    {
        const IndexedAlarmCollection& c = s().AlarmCollection;
        const Alarms& all = c.alarms();
        const std::string where = "step " + std::to_string(step);
        const bool sample = all.size() > 64;
        for (size_t i = 0; i < (sample ? 8 : all.size()); ++i) {
            const auto& e = all[sample ? size_t(r.below(int(all.size()))) : i];
            if (e)
                compareQuestionsOf(c, all, *e, where);
        }
        compareCollectionQuestions(c, all, {int16_t(9999), int16_t(7), int16_t(2)}, r, where);
    }
};

TEST_P(IndexedProcessingTest, DecidesAsAWalkDoes)
{
    const ProcessingCase& c = GetParam();
    s().AutoAckResetEvents = c.autoAckResetEvents;
    s().AutoCloseResetEvents = c.autoCloseResetEvents;
    s().AutoAckRepeatedEvents = c.autoAckRepeatedEvents;
    s().MaxAlarms = c.maxAlarms;
    s().MaxTestAlarms = c.maxTestAlarms;
    s().MaxAlarmDays = 2;
    Random r(c.seed);
    for (int step = 0; step < c.steps; ++step) {
        const int command = r.below(100);
        if (command < 55) {
            newAlarm(r, step);
        } else if (command < 65) {
            // The operator closes an open alarm.
            if (auto x = anyWith(r, [](int16_t st) { return st >= New && st <= Reset; }))
                CloseAlarmToAckedList(x);
        } else if (command < 72) {
            // The operator comments an alarm: 0 becomes 1, 2 becomes 3.
            if (auto x = anyWith(r, [](int16_t st) { return st == New || st == WaitingForReset; })) {
                x->m_Status = x->m_Status == New ? Commented : WaitingForResetCommented;
                x->UpdateToDisk(OLDEVENT);
            }
        } else if (command < 80) {
            // The operator archives a closed alarm.
            if (auto x = anyWith(r, [](int16_t st) { return st == Closed; })) {
                const auto& all = s().AlarmCollection.alarms();
                ArchiveAndRemoveAlarm(size_t(std::find(all.begin(), all.end(), x) - all.begin()));
            }
        } else if (command < 85) {
            // Test alarms are counted by a setting that a reload may change.
            s().AliveTest2ResetTimerPrio = s().AliveTest2ResetTimerPrio == 9999 ? 7 : 9999;
        } else if (command < 92) {
            advance(c.oneObject ? r.pickOf<int>({1, 20, 90}) : r.pickOf<int>({1, 20, 90, 3600 * 13}));
        } else if (command < 97) {
            const Alarms before = s().AlarmCollection.alarms();
            Alarms kept;
            for (const auto& a : before)
                if (!(a && a->m_ArrivedTime + s().MaxAlarmDays < Now()))
                    kept.push_back(a);
            PurgeOldAlarms();
            EXPECT_EQ(s().AlarmCollection.alarms(), kept) << "step " << step << ": alarms after purging";
        } else if (!c.oneObject || r.chance(10)) {
            LoadEventStore();
        }
        compareQuestions(r, step);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IndexedProcessingTest,
    ::testing::Values(ProcessingCase{"ResetsCloseRepeatsOpen", 21, 300, 1, false, 0, 40, 15},
                      ProcessingCase{"ResetsStayInTheListRepeatsClose", 22, 300, 2, true, 30, 40, 15},
                      ProcessingCase{"ResetsLeaveAlarmsWaiting", 23, 300, 3, false, 30, 40, 15},
                      ProcessingCase{"TightLimitsTrimOften", 24, 300, 1, true, 30, 10, 3},
                      ProcessingCase{"OnlyTestAlarmsLimited", 25, 300, 2, false, 0, 0, 4},
                      ProcessingCase{"OneObjectsResetsClose", 26, 5000, 1, false, 30, 5000, 1000, true},
                      ProcessingCase{"OneObjectsResetsLeaveAlarmsWaiting", 27, 5000, 0, true, 0, 5000, 1000, true}),
    [](const ::testing::TestParamInfo<ProcessingCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace test
} // namespace orvane

namespace orvane::test {
namespace {

// Thousands of alarms filed one by one, each in many lists: no alarm makes
// more than one shard of the lists grow (a shard that grows takes a table
// twice its size, and all of them at once held the station for tens of
// milliseconds at 40,000 alarms).
TEST(AlarmIndexGrowth, NoAlarmMakesMoreThanOneListGrow)
{
    IndexedAlarmCollection c;
    AlarmIndex& index = AlarmIndex::Of(c);
    const std::vector<size_t> first = index.ListRooms();
    std::vector<size_t> rooms = first;
    for (int i = 0; i < 40000; ++i) {
        auto a = std::make_shared<cAlarm>();
        a->m_Status = i % 2 ? WaitingForReset : New;
        a->m_IdCode = "ID" + std::to_string(i);
        a->m_ResetIdCode = "R" + std::to_string(i);
        a->m_ResetTypeCode = "11";
        a->m_TypeCode = "3";
        a->m_TranslationFile = "Objects";
        a->m_ProtocolType = "Robofon";
        a->m_SIAAddress = std::to_string(i % 7);
        a->m_FilePointer = i + 1;
        c.push_back(a);
        const std::vector<size_t> now = index.ListRooms();
        // A shard's first few buckets cost nothing; growing a shard of some
        // size takes a table twice its size.
        size_t grown = 0;
        for (size_t f = 0; f < now.size(); ++f)
            grown += now[f] != rooms[f] && rooms[f] >= 100 ? 1 : 0;
        ASSERT_LE(grown, 1u) << "alarm " << i << " made " << grown << " lists grow";
        rooms = now;
    }
    // The shards of each list, one list after the other.
    constexpr size_t shards = SteppedHashMap<std::string, int>::ShardCount;
    size_t large = 0;
    for (size_t f = 0; f < rooms.size(); f += shards) {
        size_t room = 0;
        for (size_t s = f; s < f + shards; ++s)
            room += rooms[s];
        large += room >= 3000 ? 1 : 0;
    }
    EXPECT_GE(large, 8u) << "the alarms filled many lists";
}

} // namespace
} // namespace orvane::test
