/*
 * Collects the known maps as menu entries and opens the one chosen. The caption, translation and
 * file joined by a backslash, is the key that removes duplicates and finds an entry again. A
 * choice travels through the shared station and window services, which the map window reads when
 * it loads.
 */
#include "windows/MapsMenu.h"

#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "alarms/presentation/WindowServices.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Station.h"
#include "network/StationFiles.h"
#include "platform/Cp1252.h"
#include "windows/DetailWindows.h"

#include <QAction>
#include <QMenu>

namespace orvane {

namespace {

// The first entry with a caption wins, so an object's map takes precedence over a folder file of
// the same caption.
void addEntry(std::vector<MapsMenuEntry>& entries, MapsMenuEntry entry)
{
    for (const MapsMenuEntry& e : entries)
        if (equalsNoCase(e.Caption, entry.Caption))
            return;
    entries.push_back(std::move(entry));
}

} // namespace

std::vector<MapsMenuEntry> BuildMapsMenuEntries()
{
    std::vector<MapsMenuEntry> entries;
    StationFiles& files = stationFiles();
    for (const auto& translation : station().TranslationCollection) {
        if (!translation)
            continue;
        const std::string& name = translation->m_FileName;
        for (const auto& idCode : translation->m_IdCodes) {
            if (!idCode)
                continue;
            const std::string file = GetField(idCode->m_MapName, 0, "/");
            if (!file.empty())
                addEntry(entries, {name + "\\" + file, name, file});
        }
        const std::string list = files.ScanForFiles("Maps\\" + name + "\\*.*");
        for (int i = 0;; ++i) {
            // The list is separated by "|"; the first empty field ends it.
            const std::string file = GetField(list, i, "|");
            if (file.empty())
                break;
            addEntry(entries, {name + "\\" + file, name, name + "\\" + file});
        }
    }
    return entries;
}

bool MapsMenuVisible(const std::vector<MapsMenuEntry>& Entries)
{
    return !Entries.empty() && station().AutoViewMapKeyPresent;
}

void ChooseMapsMenuEntry(const MapsMenuEntry& Entry)
{
    WindowServices& block = windowServices();
    block.CurrentCommentTitle = GetLanguageText(1503);
    station().CurrentTranslationName = Entry.TranslationName;
    // These shared values must be set before OpenMapBox. The name carries no "/X/Y", hence no
    // cross.
    block.CurrentMapName = Entry.MapName;
    OpenMapBox();
}

const MapsMenuEntry* FindMapsMenuEntry(const std::vector<MapsMenuEntry>& Entries, const std::string& TranslationName,
                                       const std::string& MapName)
{
    // "Area" with "plan.bmp/120/80" looks for "Area\plan.bmp". The returned pointer is valid only
    // while Entries is unchanged.
    const std::string wanted = TranslationName + "\\" + GetField(MapName, 0, "/");
    for (const MapsMenuEntry& e : Entries)
        if (equalsNoCase(e.Caption, wanted))
            return &e;
    return nullptr;
}

void FillMapsMenu(QMenu& Menu, const std::vector<MapsMenuEntry>& Entries)
{
    Menu.clear();
    for (const MapsMenuEntry& e : Entries) {
        QAction* action = Menu.addAction(fromCp1252(e.Caption));
        // The entry is captured by value, so the action still works after Entries is gone.
        QObject::connect(action, &QAction::triggered, &Menu, [e] { ChooseMapsMenuEntry(e); });
    }
}

} // namespace orvane
