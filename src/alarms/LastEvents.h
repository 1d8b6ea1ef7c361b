#pragma once
// Object state kept beyond the running program: Data/<name>.LastEvents
// (last event, alive-test expiries and flags, service mode and period of
// each object worth keeping: heard, or with a failed alive test, or in
// service mode), read back by the first translation load and rewritten
// whole within a second of every change, so that a kill or a power cut
// does not forget it; and Data/<name>.ServiceOut (one line appended per
// service-mode change, for an outside program).

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class cTranslate;
class cIDCode;

// Writes Data/<name>.LastEvents of every translation, replacing the file
// (at the stop). Returns false when a file could not be written (the rest
// of the save is then skipped).
bool SaveLastEvents();

// Writes the file of each translation whose objects' state changed since
// this run last wrote it (and of each not yet written by this run). Called
// by the port timer once a second; a file that cannot be written is tried
// again at the next call. Nothing on a client station.
void SaveChangedLastEvents();

// Restores the objects of one translation from its .LastEvents file; a file
// that cannot be read restores nothing.
void RestoreLastEvents(cTranslate& translation);

// Appends "<ID code>;<mode>;<begin>;<end>" to Data/<name>.ServiceOut.
// Does nothing when either argument is none or on a client station.
void AppendServiceOut(const std::shared_ptr<cTranslate>& Translation,
                      const std::shared_ptr<cIDCode>& IdCode);

// The system-log line (category 3) of a change of an object's service mode
// or period: the object, its new mode and period, and who made the change
// (By: an operator, a file, the clock). Putting an object into service
// suppresses its alarms, so every such change leaves this trace.
void LogServiceModeChange(std::string_view By, const cTranslate& Translation, const cIDCode& IdCode);
// Who changed a service mode when the clock did, by the mode it reached: a
// period that began puts the object into mode 1 ("the beginning of its
// service period"), one that ended into mode 0 ("the end of ...").
std::string_view ServicePeriodByClock(int16_t NewMode);

std::string LastEventsFilePath(std::string_view name);
std::string ServiceOutFilePath(std::string_view name);

// A date as the 14 digits "YYYYMMDDHHNNSS" (0 gives 18991230000000), and back.
std::string FormatStamp14(double date);
double ParseStamp14(std::string_view text);

} // namespace orvane
