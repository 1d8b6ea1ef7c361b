#pragma once
// What both ends of the station network do with an object message: find the
// object it names, and restart its alive tests or set its service mode. The
// server applies a client's request this way and sends the result to every
// client, which applies it the same way.
#include <memory>
#include <string>

namespace orvane {

class cIDCode;
class cTranslate;
struct ObjectMessage;

// The first translation of exactly that name and, in it, the first object of
// exactly that ID code; false when either is missing (another translation of
// the same name is not looked at).
bool FindObject(const std::string& TranslationName, const std::string& IdCode,
                std::shared_ptr<cTranslate>& Translation, std::shared_ptr<cIDCode>& Object);

// Both alive tests restarted from now, their expiry flags cleared, the
// object's row and the tree icons redrawn.
void ApplyAliveTestReset(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& Object);

// The message's service mode and period, the expiry flags cleared, the
// object's row and the tree icons redrawn.
void ApplyServiceMode(const ObjectMessage& Message, const std::shared_ptr<cTranslate>& Translation,
                      const std::shared_ptr<cIDCode>& Object);

} // namespace orvane
