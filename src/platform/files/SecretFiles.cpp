/*
 * Tells by a path's last component whether a file is secret, and checks or narrows the access to
 * one on disk. The names sit in one process-wide list, replaced whole and read without a lock, so
 * it has to be set before other threads ask. Until then no path counts as secret and new files get
 * their usual mode. KeepSecretFileToOwner joins the steps: it opens the file, describes its stat,
 * then rewrites or narrows it.
 */
#include "platform/files/SecretFiles.h"

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
    // Stored in upper case because HoldsSecret folds only the name it is asked about and compares
    // exactly.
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
    // 0077 covers the group and other bits: 0640 leaves 0040 and is reported, 0600 leaves nothing.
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

bool NarrowToOwner(int Fd, const struct stat& St)
{
    if ((St.st_mode & 0077) == 0)
        return true;
    if (St.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    // The mask can only take bits away: 0644 becomes 0600, 0444 becomes 0400.
    return sys::fchmod(Fd, St.st_mode & (S_IRUSR | S_IWUSR)) == 0;
}

bool KeepSecretFileToOwner(const std::string& Path, std::string& Found)
{
    Found.clear();
    const std::string real = FindPathNoCase(Path);
    const int fd = OpenPlainFile(NativePathBytes(real), O_RDONLY);
    if (fd < 0)
        return true;
    struct stat st {};
    const bool looked = sys::fstat(fd, &st) == 0;
    Found = looked ? SeenByOthers(st) : std::string();
    bool kept = true;
    // Ownership is tested before the mode, as NarrowToOwner refuses another user's file with
    // EPERM.
    if (looked && st.st_uid != ::geteuid()) {
        // Its owner could open it again whenever it liked: the station's own
        // file from now on, owner-only from its first byte (the file layer's
        // rule for secrets), holding what it held.
        std::string bytes;
        kept = ReadWholeFile(real, bytes, MostSettingsFileBytes) && WriteFileAtomic(real, bytes, true);
    } else if (looked && (st.st_mode & 0077) != 0) {
        // Narrowed on the file itself, whatever name it is reached by.
        NoteOwnFileChange();
        kept = NarrowToOwner(fd, st);
    }
    // The close may change errno, which tells the caller why keeping the file failed.
    const int error = errno;
    sys::close(fd);
    errno = error;
    return kept;
}

} // namespace orvane
