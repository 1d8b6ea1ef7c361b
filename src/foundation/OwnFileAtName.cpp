/*
 * Sorts what a path holds into nothing, a plain file, or something else, and moves the last kind
 * out of the way under a new name. The log is written only in that last case, once, whether or not
 * the move worked.
 */
#include "foundation/OwnFileAtName.h"

#include "foundation/Log.h"
#include "platform/Paths.h"
#include "platform/files/OwnPlainFile.h"

#include <cerrno>
#include <cstring>

namespace orvane {

OwnFileName LookAtOwnFileName(const std::string& Path, const std::string& Subject, const std::string& Then,
                              const std::string& IfStuck)
{
    std::string target;
    const NameHolds holds = WhatNameHolds(Path, &target);
    if (holds == NameHolds::Nothing)
        return OwnFileName::Nothing;
    if (holds == NameHolds::PlainFile)
        return OwnFileName::PlainFile;
    const std::string what = NameHoldsText(holds, LogSafe(target));
    const std::string aside = SetNameAside(Path, ".aside");
    // Taken before anything else runs: building the message or WriteLog could change errno, and
    // strerror would then explain the wrong failure.
    const int error = errno;
    if (aside.empty()) {
        WriteLog(Subject + " is " + what + ", not a plain file of the data folder, and could not be set aside (" +
                     std::strerror(error) + ")" + IfStuck,
                 LogFailure, LogKind::Station);
        return OwnFileName::NotSetAside;
    }
    WriteLog(Subject + " is " + what + ", not a plain file of the data folder: it is not followed but set aside, unread, as " +
                 FileNameOf(aside) + Then,
             LogFailure, LogKind::Station);
    return OwnFileName::SetAside;
}

} // namespace orvane
