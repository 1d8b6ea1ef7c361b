#pragma once
// Pieces of the system timer's tick that other parts call as well.
#include <memory>

namespace orvane {

class cTranslate;

// The reload of the Update command: every translation read again from its
// files, the translation tree rebuilt, on a server the translations and the
// tree sent to every client station again, the reload logged.
void ReloadTranslationsFromFiles();

// Takes over Data/<translation>.ServiceIn: renamed to ".ServiceIn$$$", read,
// and deleted. Each line "<ID code>;<mode>;<begin>;<end>" (times as
// YYYYMMDDHHNNSS) sets the service mode and period of the first object
// whose ID code matches the way the translation's lookups match (capitals,
// leading zeros as the translation trims them); a server passes each change
// to its client stations. Nothing is logged and nothing is written to the
// .ServiceOut file; leftover ".ServiceIn$$$" files are deleted before and
// after.
void ImportServiceInFile(const std::shared_ptr<cTranslate>& Translation);

} // namespace orvane
