/*
 * Compares the level held by the shared station object with the one a change needs; a refusal is
 * logged before the operator sees the message box.
 */
#include "foundation/ChangeLevels.h"

#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/MessageBox.h"
#include "foundation/Station.h"

namespace orvane {

bool ClientLevelAllows(int16_t Needed)
{
    const Station& s = station();
    // Equal levels pass: level 1 meets a need of 1 but not of 2.
    return !s.IsNetworkClient || s.UserLevel >= Needed;
}

void ReportChangeNeedsLevel(int16_t Needed, const std::string& What)
{
    const std::string text = GetLanguageText(1084) + " " + std::to_string(Needed);
    WriteLog(text + " (the login has " + std::to_string(station().UserLevel) + "): " + LogSafe(What), LogWarning,
             LogKind::Station);
    ShowMessageBox(text, MessageBoxInformationIcon);
}

} // namespace orvane
