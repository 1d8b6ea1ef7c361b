#pragma once
// The reload pass that brings the loaded translations in line with what the
// ports name and what the translation files hold, and builds the
// translation tree anew.

#include <functional>

namespace orvane {

// Mark, reload through every port, sweep what is no longer confirmed,
// rebuild the tree and select the previously selected node again, all now
// (the start; a reload under way in slices gives way to it).
void RebuildTranslationTree(bool FirstLoad);

// The same pass while the station runs, without holding it: the files of
// every translation the ports name are read and set against the loaded
// objects a slice at a time (alarms/translation/cTranslate.h), events meanwhile are
// translated as before, and the pass then puts everything in place at once
// and runs Done. Files changed while they were read are read again. A
// reload asked for while one is under way starts it anew.
void StartTranslationReload(std::function<void()> Done);
bool TranslationReloadUnderWay();

} // namespace orvane
