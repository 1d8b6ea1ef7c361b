#pragma once
// A receiving port as the event intake and the translation tree know it:
// its name and description, the default priorities and caller-id texts that
// the intake applies, and its translation lists per kind. Every receiver
// port (ports/cPort.h) is one; the event intake gets it as the event's
// PortObject.
#include "alarms/translation/TranslationProtocol.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class cTranslate;

class IntakePort {
public:
    IntakePort() = default;
    IntakePort(const IntakePort&) = delete;
    IntakePort& operator=(const IntakePort&) = delete;

    std::string m_PortName;         // settings file name up to its first "."
    std::string m_PortDescription;  // for logs, lists and the tree

    // Priorities an event of the port starts with: the port's default, the
    // SIA "N" and "O" blocks, an SMS that confirms a paged alarm.
    int16_t m_DefaultPrio = 0;
    int16_t m_DefaultSIAPrioN = 0;
    int16_t m_DefaultSIAPrioO = 0;
    int16_t m_DefaultNimbusAckSMSPrio = 0;
    bool m_UseSenderAsIDCode = false;
    std::string m_CLIdUnknownIDCodeAliveTestType;
    std::string m_CLIdUnknownIDCodeAliveTestPrio;
    std::string m_CLIdTranslatedSIAAliveTestTypeReset;
    std::string m_CLIdTranslatedContactIDAliveTestTypeReset;
    std::string m_CLIdTranslatedDefaultAliveTestTypeReset;

    // Translation lists per kind (0..40), in the order of [Translate].
    std::array<std::vector<std::shared_ptr<cTranslate>>, TranslationProtocol::Count> m_Translations;
    std::array<std::string, TranslationProtocol::Count> m_TranslationProtocolName;
    // Other names of the same lists.
    decltype(m_Translations)& m_TranslationCollections = m_Translations;
    decltype(m_TranslationProtocolName)& m_TranslationProtocolNames = m_TranslationProtocolName;

    // The TranslationIndex-th translation (from 1) of the list of a kind.
    std::shared_ptr<cTranslate> GetTranslationCollectionTranslation(int16_t ProtocolType, int16_t TranslationIndex);
    // Number of translations in the list of a kind; 0 when never filled.
    int16_t GetTranslationCollectionCount(int16_t ProtocolType);
    // Key name of a kind; "" until ReLoadPortTranslations has run.
    std::string GetTranslationProtocolName(int16_t ProtocolType);
    // Rebuilds the 41 translation lists from [Translate] of the port
    // settings file.
    void ReLoadPortTranslations(bool FirstLoad);
    // The translation names [Translate] gives for a kind, in order: an empty
    // place ends the list, a name given again (without regard to case)
    // counts once.
    std::vector<std::string> TranslationNames(int16_t Kind) const;

protected:
    ~IntakePort() = default;
};

// The translation after Current in Port's list of Kind (the first when
// Current is none); none at the end. Without a port: DefaultTranslation
// once, then none.
std::shared_ptr<cTranslate> GetNextTranslation(IntakePort* Port, int16_t Kind,
                                               const std::shared_ptr<cTranslate>& Current);

} // namespace orvane
