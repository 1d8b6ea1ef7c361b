// A translation's lookups of its objects: by ID code (zero-trimmed, in
// capitals, or exactly as written), by reset ID code and by the caller ID of
// an alive test, built once over the objects and let go a slice at a time.
#include "alarms/translation/cTranslate.h"

#include "alarms/translation/TranslationParts.h"
#include "foundation/Helpers.h"
#include "foundation/SlicedJob.h"
#include "platform/Cp1252.h"

namespace orvane {

namespace {

// Lookups that find nothing return a reference to this one empty list, which outlives the call,
// where a local list would leave the reference dangling.
const std::vector<int32_t> kNoPositions;

} // namespace

std::string cTranslate::IdCodeKey(std::string_view idCode) const
{
    // With the zero trim on, "00ab1" gives the key "AB1"; with it off, "00AB1".
    return StripLeadingZeros(toUpperCp1252(idCode), m_ZeroTrim != 0);
}

void cTranslate::ObjectIndex::Reserve(size_t objects)
{
    byIdKey.reserve(objects);
    byIdCode.reserve(objects);
}

void cTranslate::ObjectIndex::Add(const std::string& IdCode, const std::string& ResetIdCode,
                                  bool MatchCLIDForAliveTest, const std::string& Originator)
{
    // The position is the count before this object, so objects have to be added in list order, the
    // first as 0. This also keeps the position lists ascending.
    const int32_t i = int32_t(count++);
    const bool strip = zeroTrim != 0;
    byIdKey[StripLeadingZeros(IdCode, strip)].push_back(i);
    // try_emplace keeps the entry already there: of two objects with the same code at 3 and 7,
    // position 3 stays, as a scan from the front would find it.
    byIdCode.try_emplace(IdCode, i);
    if (!ResetIdCode.empty())
        byResetKey[StripLeadingZeros(toUpperCp1252(ResetIdCode), strip)].push_back(i);
    if (MatchCLIDForAliveTest)
        byAliveTestCallerId.try_emplace(Originator, i);
}

void translation::ReleaseIndex(cTranslate::ObjectIndex& index)
{
    ReleaseShardsInSlices(index.byIdKey);
    ReleaseShardsInSlices(index.byResetKey);
    ReleaseShardsInSlices(index.byIdCode);
    ReleaseShardsInSlices(index.byAliveTestCallerId);
    // Count and zero trim go back to 0 as well, so a rebuild sets the zero trim again before the
    // first Add.
    index = cTranslate::ObjectIndex();
}

void cTranslate::AdoptIndex(ObjectIndex&& Index)
{
    translation::ReleaseIndex(m_index);
    m_index = std::move(Index);
    m_indexValid = true;
}

void cTranslate::ReleaseObjectsInSlices()
{
    ReleaseInSlices(std::move(m_IdCodes));
    m_IdCodes.clear();
    translation::ReleaseIndex(m_index);
    m_indexValid = false;
}

void cTranslate::LeaveObjectsToExit()
{
    LeaveToExit(std::move(m_IdCodes));
    m_IdCodes.clear();
    LeaveToExit(std::move(m_index));
    m_index = ObjectIndex();
    m_indexValid = false;
}

void cTranslate::EnsureIndex() const
{
    // Size and zero trim are compared too, so an added object or a changed trim forces a rebuild
    // even without InvalidateIndex(). An object re-keyed in place alters neither and is noticed
    // only through the flag.
    if (m_indexValid && m_index.count == m_IdCodes.size() && m_index.zeroTrim == m_ZeroTrim)
        return;
    translation::ReleaseIndex(m_index);
    m_index.zeroTrim = m_ZeroTrim;
    m_index.Reserve(m_IdCodes.size());
    for (const auto& op : m_IdCodes) {
        const cIDCode& o = *op;
        m_index.Add(o.m_IdCode, o.m_ResetIdCode, o.m_MatchCLIDForAliveTest, o.m_Originator);
    }
    m_indexValid = true;
}

// The reference points into the index and holds only until that is rebuilt or released; a caller
// that changes the objects while walking the positions needs a copy.
const std::vector<int32_t>& cTranslate::PositionsWithIdCodeKey(std::string_view key) const
{
    EnsureIndex();
    const auto* positions = m_index.byIdKey.find(std::string(key));
    return positions ? *positions : kNoPositions;
}

int32_t cTranslate::FirstPositionWithResetIdCodeKey(std::string_view key) const
{
    const std::vector<int32_t>& positions = PositionsWithResetIdCodeKey(key);
    // Positions ascend, so the front one is the first object in the list.
    return positions.empty() ? -1 : positions.front();
}

const std::vector<int32_t>& cTranslate::PositionsWithResetIdCodeKey(std::string_view key) const
{
    EnsureIndex();
    const auto* positions = m_index.byResetKey.find(std::string(key));
    return positions ? *positions : kNoPositions;
}

int32_t cTranslate::FirstPositionWithIdCode(std::string_view idCode) const
{
    EnsureIndex();
    const int32_t* position = m_index.byIdCode.find(std::string(idCode));
    return position ? *position : -1;
}

// Neither capitals nor zero trim are applied here: "AB1" does not find an object stored as
// "00AB1", even with the trim on.
std::shared_ptr<cIDCode> cTranslate::FindIdCode(std::string_view idCode) const
{
    const int32_t i = FirstPositionWithIdCode(idCode);
    return i < 0 ? nullptr : m_IdCodes[size_t(i)];
}

std::shared_ptr<cIDCode> cTranslate::FindAliveTestCallerId(std::string_view callerId) const
{
    EnsureIndex();
    const int32_t* position = m_index.byAliveTestCallerId.find(std::string(callerId));
    return position ? m_IdCodes[size_t(*position)] : nullptr;
}

} // namespace orvane
