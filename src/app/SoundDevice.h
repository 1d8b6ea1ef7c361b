#pragma once
// The alarm sound device as the station uses it: prepared at start-up,
// opened on the alarm sound file, played by the system timer's sound state
// machine, and closed at shut-down. The device is the program's
// SoundPlayer (platform/SoundPlayer.h).
#include <cstdint>

namespace orvane {

// Start-up: the device is prepared (no completion notice, commands wait, not
// shared) and its completion notices go to MMControl_Done.
void PrepareSoundDevice();
// Start-up, after the stored alarms: the device is opened on AlarmSoundFile
// when that is set; every failure is ignored.
void OpenAlarmSoundFile();
// Shut-down: no completion notice, commands wait, "Close".
void CloseSoundDevice();

// The device's completion notice: a single play has ended (state 2 -> 0), a
// repeated play has ended (state 4 -> 3 unless the device plays again).
void MMControl_Done(int16_t NotifyCode);

} // namespace orvane
