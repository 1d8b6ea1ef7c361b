#include "app/AlarmLogFile.h"

#include "app/MainLoop.h"
#include "app/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/Paths.h"

#include <QProcess>
#include <QStringList>

namespace orvane {

bool AlarmLogLineGoesToSpool(std::string_view Name)
{
    // "//" anywhere stands for the Windows "\\" of a share or a doubled
    // separator; only a single leading "/" names a file of this machine.
    if (Name.find("//") != std::string_view::npos)
        return true;
    return Name.empty() || Name.front() != '/';
}

std::string AlarmLogLineTarget()
{
    const Station& st = station();
    return AlarmLogLineGoesToSpool(st.AlarmLogFileName) ? st.DataPath + "AlarmLogFile.spl" : st.AlarmLogFileName;
}

std::string AlarmLogLineFileNow()
{
    return station().CreateLogFile ? FindPathNoCase(AlarmLogLineTarget()) : std::string();
}

AppendResult AppendToAlarmLogFile(std::string_view Line)
{
    const std::string file = AlarmLogLineFileNow();
    if (file.empty())
        return AppendResult::Written;
    // A line that cannot be written (missing folder, file in use) is lost
    // without a message; the copier is started all the same.
    std::string text(Line);
    text += "\r\n";
    const AppendResult result = AppendWholeLines(file, text);
    mainLoop().AlarmLogCopyCountdown = 0;
    return result;
}

void AlarmLogCopierStep(int32_t IntervalMs)
{
    const Station& st = station();
    if (!st.CreateLogFile)
        return;
    MainLoopState& loop = mainLoop();
    loop.AlarmLogCopyCountdown -= IntervalMs;
    if (loop.AlarmLogCopyCountdown > 0)
        return;
    const std::string program = FindPathNoCase(st.DataPath + "ORCopy.exe");
    if (FileExists(program))
        QProcess::startDetached(fromCp1252(program), QStringList{fromCp1252(st.AlarmLogFileName)},
                                fromCp1252(st.DataPath));
    loop.AlarmLogCopyCountdown = 30000;
}

} // namespace orvane
