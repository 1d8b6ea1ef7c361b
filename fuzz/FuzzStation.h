#pragma once
// What every fuzz target stands on: one station on a temporary data folder
// for the whole run, made before the first input, and the input taken apart
// into the pieces a target needs.
#include "alarms/intake/AppendAlarm.h"
#include "app/Station.h"
#include "ports/cPort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::fuzz {

// The station of the run (its data folder has Settings, Data and LogFiles).
Station& RunStation();

// A new port "PortFuzz" of the run's station, whose events go to `events`
// instead of the intake (dropped when none is given).
std::shared_ptr<cPort> NewPort(std::function<void(const AppendAlarmArgs&)> events = {});

// The input split at its first NUL bytes into at most `parts` pieces (the
// last piece keeps any further NUL bytes); missing pieces are empty.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts);

} // namespace orvane::fuzz
