#pragma once
// How the server reads what clients send, shared by the slots' intake
// (StationServerTurns.cpp) and the connections waiting for a slot
// (StationServerAdmission.cpp).
#include <QtGlobal>

#include <cstddef>

namespace orvane::stationserver {

// While whole requests of a slot wait to be handled, its buffer takes in
// at most this much more; the rest waits in the socket and the system.
inline constexpr size_t kIntakeBuffer = size_t(256) << 10;
// What is read from a socket at a time.
inline constexpr qint64 kReadPiece = qint64(256) << 10;

} // namespace orvane::stationserver
