#pragma once
// The desktop's sound device: wave files played through Qt Multimedia. A
// machine without an audio output plays nothing, reports that when a file is
// opened, and still completes every play, like the headless device.
#include "platform/SoundPlayer.h"

#include <memory>

class QSoundEffect;

namespace orvane {

class QtSoundPlayer : public SoundPlayer {
    Q_OBJECT
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;

    bool Open() override;
    void Close() override;
    void Stop() override;
    void Prev() override {}
    void Play() override;
    int16_t Mode() const override;

private:
    void finish(int16_t code);
    void onPlayingChanged();

    std::unique_ptr<QSoundEffect> m_effect;
    bool m_open = false;
    bool m_hasOutput = false;
    bool m_playing = false;
    bool m_notifyPending = false;
    uint64_t m_playNumber = 0;
};

} // namespace orvane
