/*
 * Replaces the startup windows with text output, to the service log or standard error, and answers
 * every question No.
 */
#include "app/ServiceLog.h"
#include "app/StartupWindows.h"

#include "platform/Cp1252.h"

#include <cstdio>

namespace orvane {

void HeadlessStartupWindows::ShowMessage(const std::string& Text, int Icon)
{
    if (m_service) {
        WriteServiceLog(Text, ServiceLogLevelOfIcon(Icon));
        return;
    }
    const QByteArray utf8 = fromCp1252(Text).toLocal8Bit();
    std::fprintf(stderr, "orvane: %s\n", utf8.constData());
    std::fflush(stderr);
}

bool HeadlessStartupWindows::AskYesNo(const std::string& Text)
{
    // The question is put out together with its answer, so the output shows what was decided.
    ShowMessage(Text + " (no one to answer: No)", MessageIconNone);
    return false;
}

} // namespace orvane
