/*
 * Reduces a stat result to the fields that tell file states apart; StampOfFile looks a name up and
 * hands what it finds to stampOf.
 */
#include "platform/files/FileStamp.h"

#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/files/SharedSteps.h"

#include <sys/stat.h>

namespace orvane {

namespace filesteps {

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    s.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    s.changedSeconds = int64_t(st.st_ctim.tv_sec);
    s.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
    s.mode = uint32_t(st.st_mode);
    return s;
}

} // namespace filesteps

bool StampOfFile(const std::string& path, FileStamp& out)
{
    struct stat st {};
    // stat follows links, so a link yields its target's stamp; on false, out keeps what it held.
    if (sys::stat(NativePathBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out = filesteps::stampOf(st);
    return true;
}

} // namespace orvane
