// Plays the run sounds and the sound dialog's test sounds.
#include "uikit/SoundPlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace {

// QSoundEffect plays WAV files only and complains on the terminal about
// anything else; a missing or foreign file plays nothing, silently, as the
// system's sound call does.
bool playableWave(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

} // namespace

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
    if (file.isEmpty() || !playableWave(file))
        return;
    // A fresh effect per sound: the old one may still be loading its file.
    delete effect_;
    effect_ = new QSoundEffect(this);
    effect_->setSource(QUrl::fromLocalFile(file));
    effect_->setLoopCount(1);
    effect_->play();
}
