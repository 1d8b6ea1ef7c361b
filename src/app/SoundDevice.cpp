/*
 * Sets up the program's sound player, opens it on the alarm sound file and closes it at the stop.
 * PrepareSoundDevice comes first, since it installs the handlers through which the player reports
 * back into the station's sound state and the main loop's marks.
 */
#include "app/SoundDevice.h"

#include "app/MainLoop.h"
#include "app/Station.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "platform/SoundPlayer.h"

namespace orvane {

namespace {

void reportNoAudioOutput(const std::string& fileName)
{
    Station* st = Station::current();
    if (!st)
        return;
    MainLoopState& loop = mainLoop();
    // While this mark stays set, further failures are not logged, so a repeating alarm sound
    // cannot fill the system log.
    if (loop.NoAudioOutputReported)
        return;
    loop.NoAudioOutputReported = true;
    WriteLog(GetLanguageText(3801) + " (" + fileName + ")", LogWarning, LogKind::Station);
}

} // namespace

void PrepareSoundDevice()
{
    SoundPlayer& mm = soundPlayer();
    mm.OnDone = [](int16_t code) {
        // A notice may arrive after its station has gone (tests).
        if (Station::current())
            MMControl_Done(code);
    };
    mm.OnNoAudioOutput = reportNoAudioOutput;
    mm.Notify = false;
    mm.Wait = true;
    mm.Shareable = false;
    mm.FileName.clear();
    mm.Open();
}

void OpenAlarmSoundFile()
{
    const Station& st = station();
    if (st.AlarmSoundFile.empty())
        return;
    SoundPlayer& mm = soundPlayer();
    mm.DeviceType = "WaveAudio";
    // PrepareSoundDevice has already opened the player without a file name, so it is closed before
    // the name changes.
    mm.Close();
    mm.FileName = st.AlarmSoundFile;
    mm.Open();
}

void CloseSoundDevice()
{
    SoundPlayer& mm = soundPlayer();
    mm.Notify = false;
    mm.Wait = true;
    mm.Close();
}

// The notice's code is ignored; SoundPlaying is cleared even when state 4 stays because the player
// is playing again.
void MMControl_Done(int16_t)
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    if (st.AlarmSoundState == 2)
        st.AlarmSoundState = 0;
    if (st.AlarmSoundState == 4 && soundPlayer().Mode() != SoundPlayer::ModePlaying)
        st.AlarmSoundState = 3;
    loop.SoundPlaying = false;
}

} // namespace orvane
