// The alarms the notes of presented input name (alarms/store/ReadNoteNames.h).
#include "alarms/store/ReadNoteNames.h"

#include <algorithm>

namespace orvane {

namespace {

// The notes naming alarms now: a few (one a port at most).
std::vector<const ReadNoteNames*>& listed()
{
    static std::vector<const ReadNoteNames*> notes;
    return notes;
}

} // namespace

ReadNoteNames::~ReadNoteNames() { Forget(); }

void ReadNoteNames::Name(int32_t First, const std::vector<int32_t>& Further)
{
    m_ids.assign(1, First);
    m_ids.insert(m_ids.end(), Further.begin(), Further.end());
    if (!m_listed)
        listed().push_back(this);
    m_listed = true;
}

void ReadNoteNames::Forget()
{
    m_ids.clear();
    if (!m_listed)
        return;
    auto& notes = listed();
    notes.erase(std::remove(notes.begin(), notes.end(), this), notes.end());
    m_listed = false;
}

bool NamedByReadNote(int32_t AlarmId)
{
    for (const ReadNoteNames* n : listed())
        if (std::find(n->m_ids.begin(), n->m_ids.end(), AlarmId) != n->m_ids.end())
            return true;
    return false;
}

} // namespace orvane
