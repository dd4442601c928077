#include "mainwindow/SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::stop()
{
    if (effect_ && effect_->isPlaying())
        effect_->stop();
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
