#include "app/PasswordCommand.h"

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/ServiceLog.h"
#include "app/Station.h"
#include "app/Startup.h"
#include "network/UsersFile.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/files/SecretFiles.h"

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
    // Refusals go where the station's own go (standard error and syslog): a
    // command run by a service manager or a script leaves them in the journal.
    std::string data;
    if (!toCp1252Exactly(folder, data)) {
        TellEnd(ExitFolderNotCarried, "the folder " + folder.toStdString() +
                                          " holds characters outside Windows-1252; no password was hashed");
        return ExitFolderNotCarried;
    }
    // The file holds the hashes: written anew owner-only, whatever it was.
    NameStationSecretFiles();
    const std::string file = FindPathNoCase(data + "/Settings/Users.INI");
    const HashFileResult r = HashPlainPasswords(file);
    if (!r.Ok) {
        TellEnd(ExitPasswordsNotHashed, "No password was hashed: " + fromCp1252(r.Error).toStdString());
        return ExitPasswordsNotHashed;
    }
    // Kept to the station's user also where nothing was to be hashed: the
    // hashes are for it alone.
    std::string found;
    if (!KeepSecretFileToOwner(file, found)) {
        std::fprintf(stderr, "%s was found %s and could not be kept to the station's user\n", file.c_str(),
                     found.c_str());
        std::fflush(stderr);
        return ExitPasswordsNotHashed;
    }
    if (!found.empty())
        std::printf("%s was found %s: it is kept to the station's user only from now on\n", file.c_str(),
                    found.c_str());
    std::printf("%s: %d password(s) hashed, %d already hashed\n", file.c_str(), r.Converted, r.AlreadyHashed);
    return ExitPasswordsHashed;
}

} // namespace orvane
