/*
 * Turns the translation lists in a port's settings into loaded translations, one list for each
 * protocol kind, and lets callers walk them. ReLoadPortTranslations must run before the getters
 * have anything to give; it rebuilds each list from the names TranslationNames reads.
 * GetNextTranslation then steps through one list by way of the getters, which answer a kind out of
 * range with an empty result.
 */
#include "alarms/intake/IntakePort.h"

#include "alarms/translation/cTranslate.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"

#include <algorithm>

namespace orvane {

std::vector<std::string> IntakePort::TranslationNames(int16_t Kind) const
{
    std::vector<std::string> names;
    const std::string value = ReadPortIniString(m_PortName, "Translate", std::string(TranslationProtocolKey(Kind)), "");
    if (value.empty())
        return names;
    // One more place than commas: "A, a,,B" has 3 commas and so 4 places, of which only A is kept,
    // as a repeats it and the third place is empty.
    size_t items = static_cast<size_t>(std::count(value.begin(), value.end(), ',')) + 1;
    for (size_t i = 0; i < items; ++i) {
        std::string item = TrimSpaces(GetField(value, static_cast<int>(i), ","));
        if (item.empty())
            break;  // an empty place ends the list
        // A repeat would trap GetNextTranslation, which finds its place by the first match: in A,
        // B, A the last A would lead to B again without end.
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return equalsNoCase(n, item); }))
            names.push_back(std::move(item));
    }
    return names;
}

void IntakePort::ReLoadPortTranslations(bool FirstLoad)
{
    for (int16_t kind = 0; kind < TranslationProtocol::Count; ++kind) {
        auto& list = m_Translations[static_cast<size_t>(kind)];
        list.clear();
        m_TranslationProtocolName[static_cast<size_t>(kind)] = std::string(TranslationProtocolKey(kind));
        for (const std::string& item : TranslationNames(kind)) {
            // A name that gives no translation is logged and left out, so the list holds no null
            // and later entries move up one index.
            std::shared_ptr<cTranslate> translation = FindOrReloadTranslation(item, FirstLoad);
            if (!translation)
                WriteLog(GetLanguageText(1094), 2, LogKind::Station);
            else
                list.push_back(std::move(translation));
        }
    }
}

int16_t IntakePort::GetTranslationCollectionCount(int16_t ProtocolType)
{
    if (ProtocolType < 0 || ProtocolType >= TranslationProtocol::Count)
        return 0;
    return static_cast<int16_t>(m_Translations[static_cast<size_t>(ProtocolType)].size());
}

std::shared_ptr<cTranslate> IntakePort::GetTranslationCollectionTranslation(int16_t ProtocolType, int16_t TranslationIndex)
{
    if (ProtocolType < 0 || ProtocolType >= TranslationProtocol::Count)
        return nullptr;
    const auto& list = m_Translations[static_cast<size_t>(ProtocolType)];
    // Indexes count from 1; testing for less than 1 first keeps a negative one from becoming huge
    // in the cast.
    if (TranslationIndex < 1 || static_cast<size_t>(TranslationIndex) > list.size())
        return nullptr;
    return list[static_cast<size_t>(TranslationIndex) - 1];
}

std::string IntakePort::GetTranslationProtocolName(int16_t ProtocolType)
{
    if (ProtocolType < 0 || ProtocolType >= TranslationProtocol::Count)
        return {};
    return m_TranslationProtocolName[static_cast<size_t>(ProtocolType)];
}

std::shared_ptr<cTranslate> GetNextTranslation(IntakePort* Port, int16_t Kind,
                                               const std::shared_ptr<cTranslate>& Current)
{
    // Without a port the station's default is the whole list: given first, then the end.
    if (!Port)
        return Current ? nullptr : station().DefaultTranslation;
    const int16_t n = Port->GetTranslationCollectionCount(Kind);
    if (!Current)
        return n > 0 ? Port->GetTranslationCollectionTranslation(Kind, 1) : nullptr;
    for (int16_t i = 1; i <= n; ++i) {
        if (Port->GetTranslationCollectionTranslation(Kind, i) == Current)
            return i < n ? Port->GetTranslationCollectionTranslation(Kind, int16_t(i + 1)) : nullptr;
    }
    // Current is no longer in the list, as can happen after a reload: the walk ends rather than
    // starting over.
    return nullptr;
}

} // namespace orvane
