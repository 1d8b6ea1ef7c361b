#include "platform/files/SecretFiles.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace orvane {

namespace {

std::vector<std::string>& secretNames()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

void SetSecretFileNames(std::vector<std::string> Names)
{
    for (std::string& n : Names)
        n = toUpperCp1252(n);
    secretNames() = std::move(Names);
}

bool HoldsSecret(std::string_view Path)
{
    if (secretNames().empty())
        return false;
    const size_t slash = Path.rfind('/');
    const std::string name = toUpperCp1252(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
    for (const std::string& n : secretNames())
        if (n == name)
            return true;
    return false;
}

mode_t ModeForNewFile(std::string_view Path, mode_t Usual)
{
    return HoldsSecret(Path) ? mode_t(S_IRUSR | S_IWUSR) : Usual;
}

std::string SeenByOthers(const struct stat& St)
{
    std::string seen;
    const auto add = [&seen](const std::string& what) { seen += (seen.empty() ? "" : ", ") + what; };
    if ((St.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(St.st_mode & 07777));
        add(std::string("readable or writable by others (mode ") + mode + ")");
    }
    if (St.st_uid != ::geteuid())
        add("owned by user " + std::to_string(St.st_uid));
    if (St.st_nlink > 1)
        add("with " + std::to_string(St.st_nlink) + " names");
    return seen;
}

bool KeepSecretFileToOwner(const std::string& Path, std::string& Found)
{
    Found.clear();
    const std::string real = FindPathNoCase(Path);
    struct stat st {};
    if (sys::lstat(NativePathBytes(real).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    Found = SeenByOthers(st);
    if (Found.empty())
        return true;
    // Written anew whole: the new file is owner-only from its first byte
    // (the file layer's rule for secrets), and whoever holds the old one
    // open keeps only what it held.
    std::string bytes;
    return ReadWholeFile(real, bytes, MostSettingsFileBytes) && WriteFileAtomic(real, bytes, true);
}

} // namespace orvane
