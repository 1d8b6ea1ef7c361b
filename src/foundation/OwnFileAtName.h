#pragma once
// A file of the station's own looked at by its name before it is opened:
// only the plain file is ever read. Anything else there (a link, wherever
// it leads, a folder, a pipe) is not followed but set aside under another
// name, unread, and said once in the system log.
#include <string>

namespace orvane {

enum class OwnFileName { Nothing, PlainFile, SetAside, NotSetAside };

// Subject names the file in the log ("The note X of ..."); Then ends the
// line where it was set aside (", and a new note is made"), IfStuck where
// it could not be (": it is not followed, and ...").
OwnFileName LookAtOwnFileName(const std::string& Path, const std::string& Subject, const std::string& Then,
                              const std::string& IfStuck);

} // namespace orvane
