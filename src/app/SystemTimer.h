#pragma once
// Pieces of the system timer's tick that other parts call as well.
#include <memory>

namespace orvane {

class cTranslate;

// The reload of the Update command: every translation read again from its
// files (a slice at a time, app/TranslationReload.h), the translation tree
// rebuilt, on a server the translations and the tree sent to every client
// station again, the reload logged.
void ReloadTranslationsFromFiles();

} // namespace orvane
