/*
 * Plays one wave file at a time through a QSoundEffect and reports the end of a play once. Open
 * prepares the effect, Play starts it, and the effect's signals, Stop or a newer Play lead to
 * finish, which clears the playing state and posts the code. Without a usable effect a zero timer
 * stands in for the sound, so a caller waiting for the end still gets it.
 */
#include "mainwindow/QtSoundPlayer.h"

#include "platform/Cp1252.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace orvane {

QtSoundPlayer::QtSoundPlayer() = default;
QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::Open()
{
    // An empty name counts as success and leaves a file that is already open as it was.
    if (FileName.empty())
        return true;
    Close();
    m_open = true;
    m_hasOutput = !QMediaDevices::audioOutputs().isEmpty();
    if (!m_hasOutput) {
        if (OnNoAudioOutput)
            OnNoAudioOutput(FileName);
        return true;
    }
    m_effect = std::make_unique<QSoundEffect>();
    connect(m_effect.get(), &QSoundEffect::playingChanged, this, [this] { onPlayingChanged(); });
    connect(m_effect.get(), &QSoundEffect::statusChanged, this, [this] {
        // A file that cannot be played ends its play at once.
        if (m_effect && m_effect->status() == QSoundEffect::Error && m_playing)
            finish(1);
    });
    m_effect->setSource(QUrl::fromLocalFile(fromCp1252(FileName)));
    return true;
}

void QtSoundPlayer::Close()
{
    // Stopping first ends a running play, with its notice, while the effect still exists.
    Stop();
    m_effect.reset();
    m_open = false;
}

void QtSoundPlayer::Stop()
{
    if (m_effect)
        m_effect->stop();
    if (m_playing)
        finish(2);
}

void QtSoundPlayer::Play()
{
    if (m_playing)
        finish(2);
    m_playing = true;
    m_notifyPending = Notify;
    // Ties a delayed end to its own play: if play 2 starts before the timer of play 1 fires, that
    // timer finds 1 against 2 and does nothing.
    const uint64_t number = ++m_playNumber;
    if (m_effect && m_effect->status() != QSoundEffect::Error) {
        m_effect->play();
        return;
    }
    // Nothing to play on: the play ends at the next pass of the event loop.
    QTimer::singleShot(0, this, [this, number] {
        if (m_playing && number == m_playNumber)
            finish(1);
    });
}

int16_t QtSoundPlayer::Mode() const
{
    if (m_playing)
        return ModePlaying;
    return m_open ? ModeStopped : ModeNotOpen;
}

void QtSoundPlayer::onPlayingChanged()
{
    if (m_effect && !m_effect->isPlaying() && m_playing)
        finish(1);
}

void QtSoundPlayer::finish(int16_t code)
{
    m_playing = false;
    // Notify was copied when the play began, so changing it later affects the next play; clearing
    // the copy keeps a play from being reported twice.
    if (m_notifyPending) {
        m_notifyPending = false;
        postDone(code);
    }
}

} // namespace orvane
