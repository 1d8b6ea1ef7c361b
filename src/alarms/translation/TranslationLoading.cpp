// A translation found or read: FindOrReloadTranslation reads its two files
// whole (or takes what a staged reading made of them), restores the last
// events at the start and starts the alive tests of a first load.
#include "alarms/translation/cTranslate.h"

#include "alarms/translation/LastEvents.h"
#include "alarms/translation/TranslationParts.h"
#include "foundation/Helpers.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/OleDate.h"
#include "platform/VbValue.h"

namespace orvane {

using translation::FileTime;
using translation::ReadIdCodeFile;
using translation::ReadTypeCodeFile;

void LogAliveTestChange(std::string_view Prefix, const cIDCode& IdCode, int16_t AliveTestType)
{
    if (!station().AliveTestDebug)
        return;
    WriteLog(std::string(Prefix) + IdCode.m_IdCode + "' to "
                 + FormatVbDate(IdCode.GetNextAliveTestExpirationTime(AliveTestType), "General Date"),
             LogNormal, LogKind::Station);
}

std::string IdCodeFilePath(std::string_view name)
{
    return station().DataPath + "Settings/" + std::string(name) + ".IDCode";
}

std::string TypeCodeFilePath(std::string_view name)
{
    return station().DataPath + "Settings/" + std::string(name) + ".TypeCode";
}

bool StartAliveTestTimersOfLoad(cIDCode& o, double now)
{
    const Station& s = station();
    if (!o.AliveTestIsToBeUsed(1))
        return false;
    bool changed = false;
    if (o.GetNextAliveTestExpirationTime(1) == 0 || s.ResetAliveTestTimers) {
        o.CalculateNextAliveTestTime(1, now);
        LogAliveTestChange("AliveTest was changed by FindOrReloadTranslation (ResetAliveTestTimers) '", o, 1);
        o.m_AliveTestIntervalHasExceeded = false;
        changed = true;
    }
    if (o.GetNextAliveTestExpirationTime(2) == 0 || s.ResetAliveTest2Timers) {
        o.CalculateNextAliveTestTime(2, now);
        LogAliveTestChange("AliveTest2 was changed by FindOrReloadTranslation (ResetAliveTestTimers) '", o, 2);
        o.m_AliveTest2IntervalHasExceeded = false;
        changed = true;
    }
    return changed;
}

std::shared_ptr<cTranslate> FindOrReloadTranslation(const std::string& Name, bool FirstLoad)
{
    Station& s = station();
    std::shared_ptr<cTranslate> t;
    for (const auto& c : s.TranslationCollection) {
        if (equalsNoCase(c->m_FileName, Name)) {
            t = c;
            break;
        }
    }
    if (!t) {
        t = std::make_shared<cTranslate>();
        s.TranslationCollection.push_back(t);
        t->m_IsToBeDeleted = true;
        t->m_FileName = Name;
    }
    if (!t->m_IsToBeDeleted)
        return t;

    // Read a piece at a time beforehand: put in place now.
    if (translation::AdoptOfferedStaging(*t, Name, FirstLoad)) {
        t->m_IsToBeDeleted = false;
        t->PrepareIndex();
        return t;
    }

    const double now = Now();
    FileTime(IdCodeFilePath(Name), t->m_FileTimeStampIDCode);
    t->m_ZeroTrim = s.ZeroTrimObjectId ? VbTrue : 0;

    std::string text;
    if (ReadWholeFile(IdCodeFilePath(Name), text)) {
        ReadIdCodeFile(*t, text, now);
        t->InvalidateIndex();
        text.clear();

        FileTime(TypeCodeFilePath(Name), t->m_FileTimeStampTypeCode);
        t->m_TypeCodes.clear();
        if (ReadWholeFile(TypeCodeFilePath(Name), text))
            ReadTypeCodeFile(*t, text);

        // At the start the files hold the objects' state; later the
        // objects themselves hold the newest state, and the files follow it.
        if (FirstLoad && !s.StartupComplete)
            RestoreLastEvents(*t);

        if (FirstLoad) {
            t->m_StateJournal.LoadedAt = now;
            for (const auto& op : t->m_IdCodes)
                if (StartAliveTestTimersOfLoad(*op, now) && s.StartupComplete)
                    NoteObjectStateChanged(*t, op);
        }
    }
    t->InvalidateIndex();
    t->m_IsToBeDeleted = false;
    t->PrepareIndex();
    return t;
}

} // namespace orvane
