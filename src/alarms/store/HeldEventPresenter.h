#pragma once
// A reset event held before the stop that waits no longer at the start
// (holding has been switched off since) resets what it finds among the
// stored alarms and is presented. Both are the rooms above the store's: the
// intake installs what does it (through InstallStationHooks). Without it the
// event is held in the list again, where the system timer's pass finds it
// once holding is on: nothing of it is lost.
#include <functional>
#include <memory>

namespace orvane {

class cAlarm;

// An empty function removes it.
void SetHeldResetEventPresenter(std::function<void(const std::shared_ptr<cAlarm>& Event)> present);

} // namespace orvane
