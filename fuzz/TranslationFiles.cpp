// The translation file reader: "<IDCode file> NUL <TypeCode file> NUL
// <LastEvents file>" loaded as a translation's first load, then its objects
// looked up as the intake does.
#include "FuzzStation.h"

#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "platform/files/WriteFileAtomic.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Station& s = fuzz::RunStation();
    const std::vector<std::string> p = fuzz::SplitInput(data, size, 3);
    WriteFileAtomic(s.DataPath + "Settings/F.IDCode", p[0]);
    WriteFileAtomic(s.DataPath + "Settings/F.TypeCode", p[1]);
    WriteFileAtomic(LastEventsFilePath("F"), p[2]);
    s.TranslationCollection.clear();
    const std::shared_ptr<cTranslate> t = FindOrReloadTranslation("F", true);
    if (t) {
        for (const auto& o : t->m_IdCodes) {
            if (!o)
                continue;
            t->FindIdCode(o->m_IdCode);
            t->FindAliveTestCallerId(o->m_Originator);
        }
    }
    s.TranslationCollection.clear();
    return 0;
}
