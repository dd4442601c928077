// Plays the run sounds and the sound dialog's test sounds.
#include "uikit/SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::stop()
{
    if (effect_ && effect_->isPlaying())
        effect_->stop();
}

bool SoundPlayer::isPlaying() const
{
    return effect_ && effect_->isPlaying() && effect_->status() != QSoundEffect::Error;
}

bool SoundPlayer::failed() const
{
    return effect_ && effect_->status() == QSoundEffect::Error;
}

void SoundPlayer::play(const QString& file)
{
    stop();
    lastStarted_ = file;
    ++starts_;
    if (file.isEmpty())
        return;
    // A fresh effect per sound: the old one may still be loading its file.
    delete effect_;
    effect_ = new QSoundEffect(this);
    effect_->setSource(QUrl::fromLocalFile(file));
    effect_->setLoopCount(1);
    effect_->play();
}
