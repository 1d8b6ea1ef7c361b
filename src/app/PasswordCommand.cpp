#include "app/PasswordCommand.h"

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "network/UsersFile.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace orvane {

int RunHashPasswordsCommand(const CommandLine& Line)
{
    QString folder = QCoreApplication::applicationDirPath();
    if (const auto path = PathSwitchValue(Line))
        folder = QDir(fromCp1252(*path)).absolutePath();
    const std::string file = FindPathNoCase(toCp1252(folder) + "/Settings/Users.INI");
    const HashFileResult r = HashPlainPasswords(file);
    if (!r.Ok) {
        std::fprintf(stderr, "%s\n", r.Error.c_str());
        return ExitPasswordsNotHashed;
    }
    std::printf("%s: %d password(s) hashed, %d already hashed\n", file.c_str(), r.Converted, r.AlreadyHashed);
    return ExitPasswordsHashed;
}

} // namespace orvane
