#pragma once
// The reload pass that brings the loaded translations in line with what the
// ports name and what the translation files hold, and builds the
// translation tree anew; and the walk over a port's translations of one kind.

#include <cstdint>
#include <memory>

namespace orvane {

class cPort;
class cTranslate;

// Mark, reload through every port, sweep what is no longer confirmed,
// rebuild the tree and select the previously selected node again.
void RebuildTranslationTree(bool FirstLoad);

// The translation after Current in Port's list of Kind (the first when
// Current is none); none at the end. Without a port: DefaultTranslation
// once, then none.
std::shared_ptr<cTranslate> GetNextTranslation(cPort* Port, int16_t Kind,
                                               const std::shared_ptr<cTranslate>& Current);

// With ViewAliveTestStatusInTree on: every tree node gets image 8, then the
// nodes of each translation with an expired alive test (its name, compared
// without regard to case), their parents and grandparents get image 5.
void UpdateTranslationTreeIcons();

} // namespace orvane
