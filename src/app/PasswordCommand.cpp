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
    if (const auto path = PathSwitchAsGiven(Line))
        folder = QDir(QString::fromStdString(*path)).absolutePath();
    // A folder the station's text cannot name would be another folder.
    std::string data;
    if (!toCp1252Exactly(folder, data)) {
        std::fprintf(stderr, "orvane: the folder %s holds characters outside Windows-1252; no password was hashed\n",
                     folder.toStdString().c_str());
        return ExitFolderNotCarried;
    }
    const std::string file = FindPathNoCase(data + "/Settings/Users.INI");
    const HashFileResult r = HashPlainPasswords(file);
    if (!r.Ok) {
        std::fprintf(stderr, "%s\n", r.Error.c_str());
        return ExitPasswordsNotHashed;
    }
    std::printf("%s: %d password(s) hashed, %d already hashed\n", file.c_str(), r.Converted, r.AlreadyHashed);
    return ExitPasswordsHashed;
}

} // namespace orvane
