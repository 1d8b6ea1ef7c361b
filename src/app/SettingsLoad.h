#pragma once
// Reading the main settings into the station's variables at start-up, in
// the order the start relies on, each key with its default, conversion and
// limit. "Own" keys come from the station's own Settings/Orvane.INI
// (ReadIniString); the others from the main settings file, which on a
// network client is the server's copy (ReadMainIniString).
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class CommandLine;
class StartupWindows;

// Settings block one up to the loading of today's system log: list sizes,
// colours, log files, alive-test and processing keys, pictures, editors.
void ReadSettingsBlockOneFirst(const CommandLine& Line);
// Settings block one after the companion-library check: delimiter, save
// period, task bar, caller id, system timer, popups and sound, alarm log
// file, list colours, alive-test types, SIA, test telegrams, the
// object-information layout.
void ReadSettingsBlockOneSecond();
// Settings block two: view menus, status text box, debug options, sound and
// relay ranges (the relay output is opened here), printers, time formats and
// templates, cyclic writes, message queue, paging link, service intervals,
// printer font, DebugViewSize. Ends with the station's limit rules.
void ReadSettingsBlockTwo(StartupWindows& Windows);
// The end of start-up: MinColumnWidth, then (later) LeftMargin and TopMargin.
void ReadMinColumnWidth(StartupWindows& Windows);
void ReadPrintMargins();

// The relay output at rest: opened when RelayBehaviour is 1 (a failure is
// logged with language text 1046), left closed when it is 0.
void OpenRelayPort();

// Caption of a service-interval menu item: language text 603, a blank, and
// the duration in days, hours and minutes (texts 604 to 609).
std::string ServiceIntervalCaption(int32_t Minutes);
// The captions of every interval of ServiceIntervals, up to the first empty
// field.
void BuildServiceIntervalCaptions();

// Every settings variable as "Name=value" lines, for the debug dump that
// ORVANE_DUMP_SETTINGS asks for.
std::string DumpSettings();

} // namespace orvane
