#pragma once
// The maps menu: every map the station knows, collected once at start-up
// from the objects' map names and the files of each translation's maps
// folder, offered in the view menu and on the toolbar's map button. Choosing
// an entry opens its map window without a location mark.
#include <string>
#include <vector>

class QMenu;

namespace orvane {

struct MapsMenuEntry {
    std::string Caption;          // translation "\" map file, as listed
    std::string TranslationName;  // handed to the map window
    std::string MapName;          // the map file the window opens below Maps\ (or absolute)
};

// The entries in menu order: translation by translation, first the map
// files of its objects (in object order), then the files of the folder
// Maps\<name> not yet listed; captions unique ignoring case. A file found in the
// translation's folder opens that folder's file (MapName "<name>\file").
std::vector<MapsMenuEntry> BuildMapsMenuEntries();

// The submenu and its separator are shown only with entries and the
// AutoViewMap key present.
bool MapsMenuVisible(const std::vector<MapsMenuEntry>& Entries);

// Opens the entry's map window: caption language text 1503.
void ChooseMapsMenuEntry(const MapsMenuEntry& Entry);

// The entry the map button itself chooses for a translation and map name
// (field 0 of it): the first whose caption matches ignoring case; nullptr
// when none.
const MapsMenuEntry* FindMapsMenuEntry(const std::vector<MapsMenuEntry>& Entries, const std::string& TranslationName,
                                       const std::string& MapName);

// Fills a menu with one action per entry (replacing its actions) whose
// triggering opens that map.
void FillMapsMenu(QMenu& Menu, const std::vector<MapsMenuEntry>& Entries);

} // namespace orvane
