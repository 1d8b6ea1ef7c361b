#include "platform/SoundPlayer.h"

#include <QTimer>

namespace orvane {

namespace {
std::unique_ptr<SoundPlayer> g_player;
} // namespace

void SoundPlayer::postDone(int16_t NotifyCode)
{
    // With this object as context the notice is dropped if the device goes
    // away before the event loop delivers it.
    QMetaObject::invokeMethod(
        this,
        [this, NotifyCode] {
            if (OnDone)
                OnDone(NotifyCode);
        },
        Qt::QueuedConnection);
}

bool HeadlessSoundPlayer::Open()
{
    if (FileName.empty())
        return true;
    m_open = true;
    if (OnNoAudioOutput)
        OnNoAudioOutput(FileName);
    return true;
}

void HeadlessSoundPlayer::Close()
{
    Stop();
    m_open = false;
}

void HeadlessSoundPlayer::Stop()
{
    if (m_playing)
        finish(2);
}

void HeadlessSoundPlayer::Play()
{
    // A play that is still running is cut short by the new one.
    if (m_playing)
        finish(2);
    m_playing = true;
    m_notifyPending = Notify;
    const uint64_t number = ++m_playNumber;
    QTimer::singleShot(0, this, [this, number] {
        if (m_playing && number == m_playNumber)
            finish(1);
    });
}

int16_t HeadlessSoundPlayer::Mode() const
{
    if (m_playing)
        return ModePlaying;
    return m_open ? ModeStopped : ModeNotOpen;
}

void HeadlessSoundPlayer::finish(int16_t code)
{
    m_playing = false;
    if (m_notifyPending) {
        m_notifyPending = false;
        postDone(code);
    }
}

SoundPlayer& soundPlayer()
{
    if (!g_player)
        g_player = std::make_unique<HeadlessSoundPlayer>();
    return *g_player;
}

void InstallSoundPlayer(std::unique_ptr<SoundPlayer> Player)
{
    if (g_player)
        g_player->Close();
    g_player = std::move(Player);
}

} // namespace orvane
