#pragma once
// The reload pass that brings the loaded translations in line with what the
// ports name and what the translation files hold, and builds the
// translation tree anew.

namespace orvane {

// Mark, reload through every port, sweep what is no longer confirmed,
// rebuild the tree and select the previously selected node again.
void RebuildTranslationTree(bool FirstLoad);

} // namespace orvane
