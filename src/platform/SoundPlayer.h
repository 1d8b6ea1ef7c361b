#pragma once
// The sound device that plays the alarm sound, with the commands and the
// state the station's sound state machine uses: a wave file opened on the
// device, "Stop", "Prev" (back to the start), "Play" with or without a
// completion notice, the present mode (ModePlaying while a play runs), and
// the completion notice itself, which arrives as an event of its own when a
// play issued with Notify set ends or is cut short by a later command.
//
// One device per program (soundPlayer()). A desktop installs a player on Qt
// Multimedia; without one (service, tests, no display) the headless player
// is used: it has no audio output, says so (OnNoAudioOutput) when a file
// is opened on it, and still delivers the completion of every play, so
// the state machine runs as with a real device.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    // Modes of the device.
    static constexpr int16_t ModeNotOpen = 524;
    static constexpr int16_t ModeStopped = 525;
    static constexpr int16_t ModePlaying = 526;

    ~SoundPlayer() override = default;

    // Flags the next command uses: Notify asks for the completion notice of
    // a play; Wait makes a command return only once it has completed.
    bool Notify = false;
    bool Wait = true;
    bool Shareable = false;
    std::string DeviceType;  // "WaveAudio" for wave files
    std::string FileName;

    // "Open" with FileName (an empty name prepares the device only); false
    // when the file cannot be used. "Close" stops and releases the file.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual void Stop() = 0;
    virtual void Prev() = 0;
    virtual void Play() = 0;
    virtual int16_t Mode() const = 0;

    // The completion notice (notify code 1 when the play ended, 2 when a
    // later command cut it short). Runs from the event loop, never inside a
    // command.
    std::function<void(int16_t NotifyCode)> OnDone;
    // Called by Open when the device has no audio output to play FileName
    // on; the station reports it (once) in its system log.
    std::function<void(const std::string& FileName)> OnNoAudioOutput;

protected:
    // Delivers the notice from the event loop.
    void postDone(int16_t NotifyCode);
};

// A device without audio output: every play "ends" at the next pass of the
// event loop. Opening a file reports that there is no audio output.
class HeadlessSoundPlayer : public SoundPlayer {
    Q_OBJECT
public:
    bool Open() override;
    void Close() override;
    void Stop() override;
    void Prev() override {}
    void Play() override;
    int16_t Mode() const override;

private:
    void finish(int16_t code);

    bool m_open = false;
    bool m_playing = false;
    bool m_notifyPending = false;
    uint64_t m_playNumber = 0;
};

// The program's sound device; the headless player until another is installed.
SoundPlayer& soundPlayer();
// Replaces the program's sound device (the previous one is closed).
void InstallSoundPlayer(std::unique_ptr<SoundPlayer> Player);

} // namespace orvane
