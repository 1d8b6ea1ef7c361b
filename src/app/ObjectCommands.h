#pragma once
// What the operator's commands on one object do to the station: service
// modes and periods, the restart of its alive tests. The object popup menu
// of the main window and the toolbar's service drop-down call these; they
// work on any station:
// - a stand-alone station applies the change;
// - a server applies it and then sends the object's resulting mode and
//   period (or its restarted alive tests) to every client station, so that
//   every station shows the same;
// - a client changes nothing itself and asks its server, whose answer
//   brings the change to every client, this one included; while its
//   operator's login is below level 1 it sends nothing and tells the
//   operator (foundation/ChangeLevels.h).
#include "platform/OleDate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

class cIDCode;
class cTranslate;

// Who gives an operator command, for the system log: on a client the
// logged-in operator, elsewhere the account the station runs under.
std::string OperatorName();

// The user-level rules of a client station (stand-alone stations and
// servers apply no levels): the object and translation popup menus open
// from level 1; the editing entries (translation tables, object information
// and object-specific texts) are offered, and run, from level 2.
bool PopupAllowedByUserLevel();
bool EditingAllowedByUserLevel();

// The service-mode change of one object as a command makes it. A station
// that is not a client sets mode, begin and end, appends the object's
// .ServiceOut line when the mode changed (always with RecordAlways), writes
// the log line (LogServiceModeChange) when anything changed, rewrites the
// object's row and, on a server, then sends the object's state to every
// client. A client sends the request to its server only.
void ChangeServiceMode(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                       int16_t Mode, VbDate Begin, VbDate End, bool RecordAlways, const std::string& By);

// "In use": mode 0, the period kept. An object in use already is only
// redrawn (nothing is recorded or sent).
void ServiceModeInUse(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode);

// "Logging only": Index 0 without end (mode 3, the period kept); Index k
// above 0 for the k-th duration of ServiceIntervals from Now (mode 1, the
// end moved, the begin kept; a missing or non-numeric duration counts as 0
// minutes). Sent on even when the mode stays; a new end alone is not a
// .ServiceOut line.
void ServiceModeLoggingOnly(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                            int Index, VbDate Now);

// A period chosen in the service period picker: mode 2 from Begin to End,
// always recorded.
void ServiceModePeriod(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                       VbDate Begin, VbDate End);

// The ends by the clock that the service menu applies as it opens: mode 1
// whose end has passed becomes 0; mode 2 whose begin has passed becomes 1,
// and 0 when its end has passed too. A change is recorded and passed on
// like a command's (a client sends it; it has changed its own copy
// already). True when the mode changed.
bool EndServicePeriodsByClock(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                              VbDate Now);

// Restarts both alive tests of the object from Now and clears both expiry
// flags, when it has an alive test at all; a server then tells every client.
// A client asks its server instead. The tree pictures are recomputed in
// every case.
void ResetAliveTestTimers(const std::shared_ptr<cTranslate>& Translation, const std::shared_ptr<cIDCode>& IdCode,
                          VbDate Now);

} // namespace orvane
